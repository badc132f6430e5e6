// Cost of the AT codec on the receive path: parsing answers, collecting an
// answer that arrives byte by byte, scanning bridge frames, cutting fields,
// building requests.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "AtProtocol.h"

using namespace torvix::link;

namespace {

// A short quoted answer with its double terminator, the common case per query.
void BM_ParseTypicalAnswer(benchmark::State& state) {
  const std::string answer = "+OK=\"my-network-name\"\r\n\r\n";
  for (auto _ : state) benchmark::DoNotOptimize(ParseTextAnswer(answer));
}
BENCHMARK(BM_ParseTypicalAnswer);

void BM_ParseLargestAnswer(benchmark::State& state) {
  // The text before the first terminator is exactly kMaxPayload bytes ("+OK=" plus kMaxPayload - 4
  // fillers). It is followed by 1024 more bytes after the terminator.
  const std::string answer = "+OK=" + std::string(kMaxPayload - 4, 's') + "\r\n\r\n" + std::string(1024, 'l');
  for (auto _ : state) benchmark::DoNotOptimize(ParseTextAnswer(answer));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(answer.size()));
}
BENCHMARK(BM_ParseLargestAnswer);

// The worst arrival: one byte per read, no terminator until the collector
// forces completion.
void BM_CollectByteByByte(benchmark::State& state) {
  // One byte more than kForcedCompleteBytes and no terminator. add returns true on completion, and
  // the loop then stops early, but the byte count below still charges the whole string.
  const std::string junk(kForcedCompleteBytes + 1, 'x');
  for (auto _ : state) {
    TextAnswerCollector collector;
    for (char c : junk) {
      if (collector.add(std::string_view(&c, 1))) break;
    }
    benchmark::DoNotOptimize(collector.bytes().size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(junk.size()));
}
BENCHMARK(BM_CollectByteByByte);

void BM_ScanBridgeStream(benchmark::State& state) {
  std::string stream;
  // There are 64 frames, each preceded by four junk bytes, with the loop index as the frame's last
  // argument, so each frame differs.
  for (int i = 0; i < 64; ++i) {
    stream += "junk";
    stream += BuildBridgeFrame(BridgeFrameType::Text, "+OK=" + std::string(100, 'p') + "\r\n\r\n",
                               static_cast<std::uint8_t>(i));
  }
  for (auto _ : state) {
    std::string_view rest = stream;
    int frames = 0;
    // The consumed bytes are dropped before the status is checked, so the loop ends at the first
    // result other than Frame with those bytes already removed.
    while (true) {
      const BridgeScan scan = ScanBridgeFrame(rest);
      rest.remove_prefix(scan.consumed);
      if (scan.status != BridgeScanStatus::Frame) break;
      ++frames;
    }
    benchmark::DoNotOptimize(frames);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_ScanBridgeStream);

void BM_CutQuotedField(benchmark::State& state) {
  const std::string payload = "\"my-network-name\"\r\n\r\n";
  // The buffer is sized by kSsidCapacity and its size is passed along, so CutField is told the
  // capacity limit.
  char ssid[kSsidCapacity];
  for (auto _ : state) benchmark::DoNotOptimize(CutField(payload, ssid, sizeof ssid));
}
BENCHMARK(BM_CutQuotedField);

void BM_BuildTextRequest(benchmark::State& state) {
  // A request with a long, many-field parameter text. The same output string is passed on every
  // iteration.
  const Command command{0x88, "1,\"192.168.1.20\",\"255.255.255.0\",\"192.168.1.1\",\"192.168.1.1\"", false};
  std::string request;
  for (auto _ : state) benchmark::DoNotOptimize(BuildRequest(command, FrameMode::Text, request));
}
BENCHMARK(BM_BuildTextRequest);

}  // namespace
BENCHMARK_MAIN();
