// Cost of the TKIP Michael MIC that the receive and transmit paths compute
// for every TKIP data frame: one MSDU of typical and full size, and the same
// frame fed in receive-buffer pieces.
#include <benchmark/benchmark.h>

#include <vector>

#include "hlx_michael.h"

namespace {

const u8 kKey[MICHAEL_KEY_LEN] = {0xd5, 0x5e, 0x10, 0x05, 0x10, 0x12, 0x89, 0x86};
const u8 kDa[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const u8 kSa[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee};

void BM_MichaelMsdu(benchmark::State &state)
{
    std::vector<u8> body(static_cast<size_t>(state.range(0)), 0xA5);
    u8 mic[MICHAEL_MIC_LEN];
    for (auto _ : state) {
        michael_mic(kKey, kDa, kSa, 0, body.data(), (u32)body.size(), mic);
        benchmark::DoNotOptimize(mic);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MichaelMsdu)->Arg(64)->Arg(1500);

// A 1,500-byte body in odd-sized pieces, so most pieces end mid-block.
void BM_MichaelPieces(benchmark::State &state)
{
    std::vector<u8> body(1500, 0x5A);
    u8 mic[MICHAEL_MIC_LEN];
    for (auto _ : state) {
        michael_mic_ctx ctx;
        michael_init(&ctx, kKey);
        for (size_t off = 0; off < body.size(); off += 301) {
            size_t n = body.size() - off < 301 ? body.size() - off : 301;
            michael_update(&ctx, body.data() + off, (u32)n);
        }
        michael_final(&ctx, mic);
        benchmark::DoNotOptimize(mic);
    }
    state.SetBytesProcessed(state.iterations() * 1500);
}
BENCHMARK(BM_MichaelPieces);

}  // namespace

BENCHMARK_MAIN();
