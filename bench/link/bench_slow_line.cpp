// The search's synchronous exchanges over a paced serial line against an
// echoing module in transparent mode: escape, presence test (which switches
// echo off) and MAC query, back to back, as the time a port of a found module
// costs before its model is read. A fresh module per iteration.
#include <benchmark/benchmark.h>

#include <memory>

#include "modsim/Module.h"
#include "staCom.h"

using namespace torvix::link;

namespace {

void BM_EscapeProbeMac(benchmark::State& state) {
  const auto baud = static_cast<unsigned>(state.range(0));
  int failures = 0;
  for (auto _ : state) {
    state.PauseTiming();
    modsim::Options options;
    options.baud = baud;
    options.echo = true;
    options.transparent = true;
    auto module = std::make_unique<modsim::PtyModule>(options);
    staCom client;
    if (client.staComOpen(module->portPath(), comm_param{static_cast<int>(baud), 0, 0, 0}) != 0) {
      state.SkipWithError("port not opened");
      return;
    }
    state.ResumeTiming();
    unsigned char mac[6];
    const bool found = client.staExitTransparent(2) == 0 && client.staProbe() == 0 && client.staQueryMac(mac) == 0;
    if (!found) ++failures;
    state.PauseTiming();
    client.staClose();
    module.reset();
    state.ResumeTiming();
  }
  state.counters["failures"] = failures;
}
BENCHMARK(BM_EscapeProbeMac)->Arg(9600)->Arg(2400)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
