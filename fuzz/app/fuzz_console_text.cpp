// The console's handling of bytes it does not control: socket data pushed by
// the module (escaped and reported), a network record as the module filled
// it, and typed send data (hexadecimal pairs, limits).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "FunctionTest.h"
#include "SocketInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  using namespace torvix;
  using namespace torvix::pages;

  const std::string report = SocketDataReport(1, size, bytes, kEnglish);
  if (report.size() < size) __builtin_trap();  // every byte is shown

  link::NetworkRecord record{};
  std::memcpy(&record, data, std::min(size, sizeof record));
  (void)NetworkLine(record, true, kChinese);
  (void)NetworkLine(record, false, kEnglish);

  int socket = 0;
  std::string out;
  for (const bool hex : {false, true}) {
    if (CheckSendForm("1", bytes, hex, socket, out) == SocketInputError::None && out.size() > kMaxSocketData)
      __builtin_trap();
  }
  const std::string pairs = HexPairsToBytes(bytes);
  if (pairs.size() > kMaxSocketData + 1) __builtin_trap();
  (void)ReceivedView(bytes, true);
  (void)ReceivedView(bytes, false);
  return 0;
}
