// Host stand-ins for what the Ostra protocol objects take from outside:
// protobuf helpers, AES-128-CBC (zero initial vector, PKCS#7 padding), the
// body glue, the tick. Test-facing controls live here.
#pragma once

#include <cstdint>

namespace ostratest {

// The tick platform_get_systick returns.
void set_systick(uint32_t tick);

}  // namespace ostratest
