// Cost of the host kernel in real time: a task switch through a semaphore
// hand-off, a simulated day of timers, and the heap.
#include <benchmark/benchmark.h>

#include "hlx_mem.h"
#include "hlx_os.h"
#include "sim.h"

namespace {

// Two tasks hand a baton back and forth through two semaphores; each
// hand-off is one switch to the other task.
void BM_SemaphorePingPong(benchmark::State &state)
{
    const int rounds = static_cast<int>(state.range(0));
    for (auto _ : state) {
        hlx_sim::reset();
        hlx_os_sem_t ping = nullptr, pong = nullptr;
        hlx_os_sem_create(&ping, 0);
        hlx_os_sem_create(&pong, 0);
        hlx_sim::spawn("a", 5, [&] {
            for (int i = 0; i < rounds; ++i) {
                hlx_os_sem_release(ping);
                hlx_os_sem_acquire(pong, 0);
            }
        });
        hlx_sim::spawn("b", 6, [&] {
            for (int i = 0; i < rounds; ++i) {
                hlx_os_sem_acquire(ping, 0);
                hlx_os_sem_release(pong);
            }
        });
        hlx_sim::run_until_idle();
    }
    state.SetItemsProcessed(state.iterations() * rounds * 2);
    hlx_sim::reset();
}
BENCHMARK(BM_SemaphorePingPong)->Arg(1000)->Unit(benchmark::kMillisecond);

// A day of virtual time: an hourly timer and a task waking every 10 s.
void BM_SimulatedDay(benchmark::State &state)
{
    for (auto _ : state) {
        hlx_sim::reset();
        hlx_os_timer_t timer = nullptr;
        hlx_os_timer_create(&timer, [](hlx_os_timer_t, void *) {}, nullptr, 3600 * HLX_OS_TICKS_PER_SEC, 1, "hourly");
        hlx_os_timer_start(timer);
        hlx_sim::spawn("poll", 8, [] {
            for (;;) {
                hlx_os_time_delay(10 * HLX_OS_TICKS_PER_SEC);
            }
        });
        hlx_sim::run_until(24ull * 3600 * 1'000'000);
    }
    hlx_sim::reset();
}
BENCHMARK(BM_SimulatedDay)->Unit(benchmark::kMillisecond);

void BM_HeapAllocFree(benchmark::State &state)
{
    hlx_sim::reset();
    for (auto _ : state) {
        void *p = mem_alloc_debug(128);
        benchmark::DoNotOptimize(p);
        mem_free_debug(p);
    }
}
BENCHMARK(BM_HeapAllocFree);

}  // namespace

BENCHMARK_MAIN();
