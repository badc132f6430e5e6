// Scan and join answers from a module, text and binary: at most 50 records,
// each SSID within its 33 bytes and zero-terminated, no read past the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "staActions.h"

using namespace torvix::link;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool binary = data[0] & 1;
  const std::string_view payload(reinterpret_cast<const char*>(data + 1), size - 1);
  NetworkRecord records[kMaxScanRecords + 1];
  std::memset(records, 0x5A, sizeof records);
  const int count = DecodeScanPayload(payload, binary, records, kMaxScanRecords);
  if (count < 0 || count > kMaxScanRecords) std::abort();
  // The slot after the last one is never written.
  const unsigned char* guard = reinterpret_cast<const unsigned char*>(&records[kMaxScanRecords]);
  for (std::size_t i = 0; i < sizeof(NetworkRecord); ++i) {
    if (guard[i] != 0x5A) std::abort();
  }
  for (int i = 0; i < count; ++i) {
    if (strnlen(records[i].ssid, sizeof records[i].ssid) == sizeof records[i].ssid) std::abort();
  }
  NetworkRecord one;
  std::size_t used = 0;
  if (DecodeNetworkBinary(payload, one, used) && used > payload.size()) std::abort();
  DecodeNetworkText(payload, one);
  if (strnlen(one.ssid, sizeof one.ssid) == sizeof one.ssid) std::abort();
  return 0;
}
