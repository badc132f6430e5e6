// Speed of what a download does per byte and per block: the two CRCs over an
// image of the transition image's size and building one block.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "FwImage.h"

namespace {

std::vector<unsigned char> image(std::size_t n) {
  std::vector<unsigned char> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 31 + (i >> 7));
  return v;
}

void BM_Crc8Payload(benchmark::State& state) {
  const auto data = image(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(torvix::pages::Crc8(data.data(), data.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc8Payload)->Arg(274756);

void BM_Crc32Payload(benchmark::State& state) {
  const auto data = image(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(torvix::pages::Crc32(data.data(), data.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32Payload)->Arg(274756);

void BM_BuildBlock(benchmark::State& state) {
  const auto data = image(512);
  std::array<unsigned char, torvix::pages::kBlockBytes> block{};
  for (auto _ : state) {
    torvix::pages::BuildBlock(block, 7, 537, data.data(), data.size());
    benchmark::DoNotOptimize(block.data());
  }
}
BENCHMARK(BM_BuildBlock);

}  // namespace
BENCHMARK_MAIN();
