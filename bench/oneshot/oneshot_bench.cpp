// Cost per sniffed frame of both receivers on a noisy stream (20% loss, 30
// other stations): the work done for every frame in monitor mode.
#include "streams.h"

#include <benchmark/benchmark.h>

using namespace oneshot_bench;

static void BM_SkylaceRecvNoisyStream(benchmark::State &state)
{
    const std::vector<Bytes> stream = skylace_stream(20000, 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(feed_skylace(stream));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_SkylaceRecvNoisyStream)->Unit(benchmark::kMicrosecond);

static void BM_LsdRecvNoisyStream(benchmark::State &state)
{
    const std::vector<Bytes> stream = lsd_stream(20000, 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(feed_lsd(stream));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_LsdRecvNoisyStream)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
