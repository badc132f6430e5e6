// Search time over eight pseudo-terminals, two with simulated modules and six
// silent, with auto search over the full list of offered baud rates: all
// ports probed in parallel (the search as the tool runs it), the same ports
// one after another, and one silent port's sweep alone (the slowest single
// port, which bounds the parallel search from below).
#include <benchmark/benchmark.h>

#include <pty.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "Discovery.h"
#include "modsim/Module.h"

using namespace torvix::app;

namespace {

class SilentPort {
 public:
  SilentPort() {
    char name[128];
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) == 0) path_ = name;
  }
  ~SilentPort() {
    ::close(slave_);
    ::close(master_);
  }
  const std::string& path() const { return path_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

struct EightPorts {
  EightPorts() {
    modsim::Options a;
    a.baud = 115200;
    a.mac = "ACCF23000001";
    modsim::Options b = a;
    b.mac = "ACCF23000002";
    modules.push_back(std::make_unique<modsim::PtyModule>(a));
    modules.push_back(std::make_unique<modsim::PtyModule>(b));
    for (int i = 0; i < 6; ++i) silent.push_back(std::make_unique<SilentPort>());
    ports = {modules[0]->portPath()};
    for (const auto& s : silent) ports.push_back(s->path());
    ports.insert(ports.begin() + 4, modules[1]->portPath());
  }
  DiscoveryEnvironment environment() const {
    DiscoveryEnvironment env;
    const std::vector<std::string> list = ports;
    env.listSerialPorts = [list] { return list; };
    return env;
  }
  std::vector<std::unique_ptr<modsim::PtyModule>> modules;
  std::vector<std::unique_ptr<SilentPort>> silent;
  std::vector<std::string> ports;
};

std::string allRates() {
  std::string text;
  for (int rate : kBaudRates) text += (text.empty() ? "" : ",") + std::to_string(rate);
  return text;
}

// Auto search over every listed port and every offered rate.
SearchRequest sweep() {
  SearchRequest request;
  request.autoSearch = true;
  request.baudRateRange = allRates();
  return request;
}

// One port's sweep through the rates, as the parallel search runs it per port
// (auto search set, only that port listed).
SearchResult sweepOne(const std::string& port) {
  DiscoveryEnvironment env;
  env.listSerialPorts = [port] { return std::vector<std::string>{port}; };
  Discovery discovery(env);
  return discovery.search(sweep());
}

void BM_SearchParallel(benchmark::State& state) {
  EightPorts bench;
  Discovery discovery(bench.environment());
  for (auto _ : state) {
    const SearchResult result = discovery.search(sweep());
    if (result.rows.size() != 2) state.SkipWithError("the two modules were not found");
  }
}
BENCHMARK(BM_SearchParallel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SearchOneAfterAnother(benchmark::State& state) {
  EightPorts bench;
  for (auto _ : state) {
    std::size_t found = 0;
    for (const std::string& port : bench.ports) found += sweepOne(port).rows.size();
    if (found != 2) state.SkipWithError("the two modules were not found");
  }
}
BENCHMARK(BM_SearchOneAfterAnother)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_SlowestSinglePortSweep(benchmark::State& state) {
  SilentPort port;
  for (auto _ : state) {
    if (!sweepOne(port.path()).rows.empty()) state.SkipWithError("a silent port answered");
  }
}
BENCHMARK(BM_SlowestSinglePortSweep)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ModulePortSweep(benchmark::State& state) {
  modsim::Options options;
  options.baud = 115200;
  modsim::PtyModule module(options);
  for (auto _ : state) {
    if (sweepOne(module.portPath()).rows.size() != 1) state.SkipWithError("the module was not found");
  }
}
BENCHMARK(BM_ModulePortSweep)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
