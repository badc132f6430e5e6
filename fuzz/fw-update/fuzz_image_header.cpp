// Hostile image files: any bytes as a whole file go through the header check;
// an accepted header must describe bytes that lie inside the file. The same
// bytes also go through the block reader and the version text split.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FwImage.h"
#include "SystemInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace torvix::pages;
  const std::size_t head = size < kLongHeaderBytes ? size : kLongHeaderBytes;
  if (const auto h = ParseImageHeader(data, head, size)) {
    if (h->payloadOffset + h->payloadLength != size) std::abort();
    if (h->family != ImageFamily::Third && h->payloadOffset != kShortHeaderBytes) std::abort();
  }
  if (size >= kBlockBytes) {
    if (const auto b = ParseBlock(data, kBlockBytes)) {
      if (Crc32(data, 516) != b->crc) std::abort();
    }
  }
  SystemInfo info;
  SplitVersionText(std::string_view(reinterpret_cast<const char*>(data), size), info);
  if (info.hardwareVersion.size() + info.firmwareVersion.size() + info.releaseTime.size() > size) std::abort();
  return 0;
}
