// Throughput of the software AES: key setup and CBC over message sizes the
// firmware sees (one block to a full 1.5 KB frame), for every key size.
#include "aes_matrix.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Thirty-two bytes so that every key size (16, 24 or 32) reads a prefix of the same key.
const unsigned char kKey[32] = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe,
                                0x2b, 0x73, 0xae, 0xf0, 0x85, 0x7d, 0x77, 0x81,
                                0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61, 0x08, 0xd7,
                                0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4};
const unsigned char kIv[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

void BM_InitKey(benchmark::State &state)
{
    psAesKey_t skey;
    // The key size in bytes comes from the Arg list below: 16, 24 or 32.
    const int32_t keylen = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        psAesInitKey(kKey, keylen, &skey);
        // Reading one word of the schedule keeps the key setup from being optimised away.
        benchmark::DoNotOptimize(skey.dK[0]);
    }
}
BENCHMARK(BM_InitKey)->Arg(16)->Arg(24)->Arg(32);

template <bool Decrypt>
void BM_Cbc(benchmark::State &state)
{
    const int32_t keylen = static_cast<int32_t>(state.range(0));
    const int32_t len = static_cast<int32_t>(state.range(1));
    std::vector<unsigned char> buf(static_cast<size_t>(len), 0x5a);
    psCipherContext_t ctx;
    // Key setup runs once, outside the timed loop, so only the cipher calls are measured.
    psAesInit(&ctx, kIv, kKey, keylen);
    for (auto _ : state) {
        // The buffer is processed in place, so each pass works on the previous pass's output.
        const int32_t n = Decrypt ? psAesDecrypt(&ctx, buf.data(), buf.data(), len)
                                  : psAesEncrypt(&ctx, buf.data(), buf.data(), len);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    // Counts message bytes: at 1536 bytes, 1,000 iterations report 1,536,000 bytes.
    state.SetBytesProcessed(state.iterations() * len);
}
// Three key sizes by three lengths gives nine cases per direction.
BENCHMARK_TEMPLATE(BM_Cbc, false)->ArgsProduct({{16, 24, 32}, {16, 256, 1536}});
BENCHMARK_TEMPLATE(BM_Cbc, true)->ArgsProduct({{16, 24, 32}, {16, 256, 1536}});

} // namespace

BENCHMARK_MAIN();
