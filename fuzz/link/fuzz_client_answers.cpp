// Module answers as the command client receives them: arbitrary bytes,
// delivered in chunks of a size taken from the input, decoded by one of the
// parameter queries, the socket receive (its data read after the answer,
// kept up to a small buffer and the rest dropped) or the MAC query's
// synchronous read (chosen by the input too). Nothing may crash, read past
// a buffer or write past a value; a link that runs dry ends the wait at once.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "ReplayTransport.h"
#include "staCom.h"

using namespace torvix::link;

namespace {

int runQuery(staCom& c, int which) {
  switch (which % 14) {
    case 0: { char v[33]; return c.staSetSsid(kParamQuery, v); }
    case 1: { int v; return c.staSetEncry(kParamQuery, &v); }
    case 2: { KeyValue v; return c.staSetKey(kParamQuery, &v); }
    case 3: { NetAddressValue v; return c.staSetNip(kParamQuery, &v); }
    case 4: { AutoLinkValue v; return c.staSetAtrm(kParamQuery, &v); }
    case 5: { BssidValue v; return c.staSetBssid(kParamQuery, &v); }
    case 6: { UART_SQ v; return c.staSetUart(kParamQuery, &v); }
    case 7: { int v; return c.staSetChll(kParamQuery, &v); }
    case 8: { MulticastValue v; return c.staSetIgmpIp(kParamQuery, &v); }
    case 9: { AlwaysOnlineValue v; return c.staSetAolm(kParamQuery, &v); }
    case 10: { DdnsValue v; return c.staSetDdns(kParamQuery, &v); }
    case 11: { char v[7]; return c.staSetPass(kParamQuery, v); }
    case 12: { char v[16]; int got = 0; return c.staSkrcv(1, 8, v, sizeof v, &got); }
    default: { unsigned char mac[6]; return c.staQueryMac(mac); }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int which = data[0];
  const std::size_t chunk = 1 + data[1] % 64 * 64;
  static staCom client;
  client.attachLink(std::make_unique<ReplayTransport>(std::string(reinterpret_cast<const char*>(data + 2), size - 2), chunk),
                    kLinkSerial);
  if (client.staEventOpen() != 0) return 0;
  runQuery(client, which);
  client.staClose();
  return 0;
}
