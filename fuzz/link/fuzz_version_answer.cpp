// Version, MAC, link status and socket status answers: bounded outputs,
// zero-terminated texts, model types and family codes within their ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "AtProtocol.h"
#include "staActions.h"

using namespace torvix::link;

// The low bit of the first byte chooses the binary or the text form for every decoder below, and
// the remaining bytes are the payload each of them reads.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool binary = data[0] & 1;
  const std::string_view payload(reinterpret_cast<const char*>(data + 1), size - 1);

  char version[kVersionCapacity];
  // A zero return means a version was decoded. It must then end within its buffer, and the model
  // type and family code derived from it must fall in 1..10 and 0..3.
  if (DecodeVersionPayload(payload, binary, version, sizeof version) == 0) {
    if (strnlen(version, sizeof version) == sizeof version) std::abort();
    const int model = ModelTypeForFirmware(FirmwarePart(version));
    const int family = FamilyCodeForVersion(version);
    if (model < 1 || model > 10 || family < 0 || family > 3) std::abort();
  }
  // The raw payload goes to the model lookup as well, so any bytes, and not only decoded versions,
  // must still map into 1..10.
  const int model = ModelTypeForFirmware(payload);
  if (model < 1 || model > 10) std::abort();

  unsigned char mac[6] = {};
  // A decoded MAC with all six bytes zero counts as a failure.
  if (DecodeMacPayload(payload, binary, mac) && std::memcmp(mac, "\0\0\0\0\0\0", 6) == 0) std::abort();

  LinkStatusRecord status;
  if (DecodeLinkStatusPayload(payload, binary, status)) {
    for (const char* text : {status.address, status.mask, status.gateway, status.dns}) {
      if (strnlen(text, kAddressCapacity) == kAddressCapacity) std::abort();
    }
  }
  SocketStatusRecord sockets[kMaxSocketStatusRecords];
  // The decoder may fill at most the array's size, and its count must lie in
  // 0..kMaxSocketStatusRecords.
  const int n = DecodeSocketStatusPayload(payload, binary, sockets, kMaxSocketStatusRecords);
  if (n < 0 || n > kMaxSocketStatusRecords) std::abort();

  unsigned char ip[4];
  // Only the absence of a crash or an overread is checked here.
  ParseIpv4(payload, ip);
  return 0;
}
