// The profile file: writing and reading one model's parameters, and reading
// a hostile file (long values, many junk lines) to show the reader's cost
// stays bounded by the file's size.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "ProfileFile.h"

namespace {

using namespace torvix::config;

// The process id keeps parallel runs from sharing a file.
std::string tempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / ("torvix-bench-profile-" + std::to_string(::getpid()) + name))
      .string();
}

// clearConfig runs first, so every field not set here holds its cleared value.
ModuleConfig sample() {
  ModuleConfig r;
  clearConfig(r);
  copyText(r.ssid, "factory-ap");
  r.encry = 6;
  copyText(r.KeyType.key, "secret-key-1");
  r.KeyType.format = 1;
  r.netAddress.mode = 1;
  copyText(r.netAddress.ip, "10.1.2.3");
  copyText(r.netAddress.mask, "255.255.0.0");
  copyText(r.netAddress.gateway, "10.1.0.1");
  copyText(r.netAddress.dns, "10.1.0.2");
  copyText(r.autoLink.host, "server.example");
  r.autoLink.port = 8899;
  r.m_advance.UartType.baud = 115200;
  r.m_advance.channelList = 0x3FFF;
  r.m_advance.escapeTime = 300;
  r.m_advance.frameLength = 512;
  copyText(r.m_advance.systemPassword, "abc123");
  return r;
}

void BM_WriteNewProfile(benchmark::State& state) {
  // The model type comes from Arg, 1 or 8.
  const ModelType type = static_cast<ModelType>(state.range(0));
  const std::string path = tempPath("write.cfg");
  ProfileFile file;
  for (auto _ : state) {
    // Removed before each write, so every pass creates the file anew.
    std::remove(path.c_str());
    benchmark::DoNotOptimize(file.WriteProfile(sample(), type, kEnglish, path));
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_WriteNewProfile)->Arg(1)->Arg(8);

void BM_ReadProfile(benchmark::State& state) {
  const ModelType type = static_cast<ModelType>(state.range(0));
  const std::string path = tempPath("read.cfg");
  ProfileFile file;
  // Written once outside the loop; each pass reads the same file back into record.
  file.WriteProfile(sample(), type, kEnglish, path);
  ModuleConfig record;
  for (auto _ : state) benchmark::DoNotOptimize(file.ReadProfile(record, type, kEnglish, path));
  std::remove(path.c_str());
}
BENCHMARK(BM_ReadProfile)->Arg(1)->Arg(8);

// A type 1 profile after `junk` lines of unknown keys and with a 64 KiB SSID.
void BM_ReadHostileProfile(benchmark::State& state) {
  const std::string path = tempPath("hostile.cfg");
  {
    ProfileFile file;
    file.WriteProfile(sample(), 1, kEnglish, path);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << "[Wireless Set]\r\n";
    // Each line is "Junk", the index, "=", 40 x's and CRLF: 47 bytes for index 0.
    for (long i = 0; i < state.range(0); ++i) out << "Junk" << i << "=" << std::string(40, 'x') << "\r\n";
  }
  std::string text;
  {
    std::ifstream in(path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Relies on WriteProfile having written this 15-character line, which is replaced with "Ssid="
  // plus 65,536 characters.
  const std::size_t at = text.find("Ssid=factory-ap");
  text.replace(at, 15, "Ssid=" + std::string(64 * 1024, 's'));
  // The temporary stream is closed at the end of the statement, before the timed reads.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  ProfileFile file;
  ModuleConfig record;
  for (auto _ : state) benchmark::DoNotOptimize(file.ReadProfile(record, 1, kEnglish, path));
  // Counts the whole rewritten file, junk and long SSID included.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
  std::remove(path.c_str());
}
// Zero, 1,000 and 10,000 junk lines.
BENCHMARK(BM_ReadHostileProfile)->Arg(0)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
