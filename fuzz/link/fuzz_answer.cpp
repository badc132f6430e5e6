// Text answers as they arrive from a module, in arbitrary chunks: the
// collector stays bounded and the parser keeps its outputs bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "AtProtocol.h"

using namespace torvix::link;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const Answer whole = ParseTextAnswer(input);
  if (whole.payload.size() > kMaxPayload || whole.leftover.size() > kMaxLeftover) std::abort();
  if (whole.result != kAtOk && !whole.payload.empty()) std::abort();

  // The first byte picks a chunk size; the rest is fed as a stream.
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 64;
  TextAnswerCollector collector;
  for (std::size_t at = 1; at < size && !collector.complete(); at += chunk) {
    collector.add(input.substr(at, chunk));
    if (collector.bytes().size() > kReceiveBuffer) std::abort();
  }
  const Answer streamed = ParseTextAnswer(collector.bytes());
  if (streamed.payload.size() > kMaxPayload) std::abort();
  return 0;
}
