// Cost of walking stored infrared codes (done twice per send: once to check
// the whole code, once to send it) and of simulating a learn on the host.
#include <benchmark/benchmark.h>

#include <vector>

#include "gpio_sim.h"
#include "ir_code.h"
#include "ir_remote.h"
#include "sim.h"

namespace {

void count_piece(void *ctx, u32, u32)
{
    ++*static_cast<u32 *>(ctx);
}

// A pulse-table code of 16 pairs and 1024 symbols (the largest count).
std::vector<u8> pulse_table_code()
{
    std::vector<u8> code = {0x40 | (15 << 2) | 3, 0xFF, 0, 0, 64};
    for (int i = 0; i < 32; ++i) {
        code.push_back(u8(0x80 | (i + 1)));
        code.push_back(1);
    }
    for (int i = 0; i < 512; ++i) {
        code.push_back(u8(i * 37));
    }
    return code;
}

void BM_WalkPulseTable(benchmark::State &state)
{
    std::vector<u8> code = pulse_table_code();
    u16 table[16][2];
    for (auto _ : state) {
        u32 pieces = 0;
        benchmark::DoNotOptimize(ir_code_walk(code.data(), u32(code.size()), table, count_piece, &pieces));
        benchmark::DoNotOptimize(pieces);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_WalkPulseTable);

void BM_WalkDurations(benchmark::State &state)
{
    std::vector<u8> code = {3, 0xE7, 0, 0};  // count 1000
    for (int i = 0; i < 1000; ++i) {
        code.push_back(u8(1 + i % 127));
    }
    u16 table[16][2];
    for (auto _ : state) {
        u32 pieces = 0;
        benchmark::DoNotOptimize(ir_code_walk(code.data(), u32(code.size()), table, count_piece, &pieces));
        benchmark::DoNotOptimize(pieces);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_WalkDurations);

// Host simulation of learning a 100 ms burst of short pulses, ended by the
// 130 ms idle time-out: what a test pays per simulated delay-timer tick.
void BM_SimulatedLearnPerTick(benchmark::State &state)
{
    u8 header[IR_LEARN_HEADER_SIZE];
    static u8 encoded[IR_ENCODED_SIZE(IR_CAPTURE_MAX)];
    uint64_t ticks = 0;
    for (auto _ : state) {
        hlx_sim::reset();
        std::vector<hlx_gpio_sim::Level> edges;
        for (uint64_t t = 64; t < 100'000; t += 1120) {
            edges.push_back({t, false});
            edges.push_back({t + 560, true});
        }
        hlx_gpio_sim::drive_input(IR_RX_PIN, true, edges);
        benchmark::DoNotOptimize(IR_Learn_Start(header, encoded));
        ticks += hlx_gpio_sim::delay_ticks();
    }
    state.SetItemsProcessed(int64_t(ticks));
}
BENCHMARK(BM_SimulatedLearnPerTick)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

extern "C" {
// The host stands in for the outside codec with a plain copy.
void In_Code(u16 encoded_length, u16 capture_length, u8 *encoded, const u8 *capture)
{
    for (u32 i = 0; i < encoded_length; ++i) {
        encoded[i] = i < capture_length ? capture[i] : 0;
    }
}
void Decode(u16, u16 decoded_length, const u8 *encoded, u8 *decoded)
{
    for (u32 i = 0; i < decoded_length; ++i) {
        decoded[i] = encoded[i];
    }
}
}
