// Address text from outside (configuration, commands) through ipaddr_aton:
// never reads past the terminator, and whatever it accepts prints back as
// the same text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#define HLX_LWIP_COMPAT_SOCKETS 0
#include "hlx_netif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string bytes(reinterpret_cast<const char *>(data), size);
    const std::string text = bytes.c_str();  // the text ends at the first NUL
    ip_addr_t addr{0};
    if (ipaddr_aton(text.c_str(), &addr) == 1 && text != ipaddr_ntoa(&addr)) {
        std::abort();
    }
    return 0;
}
