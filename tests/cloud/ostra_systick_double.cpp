// A settable tick for the Ostra protocol tests (the connection tests take
// the virtual kernel's tick from the host platform instead).
#include "ostra_port.h"
#include "ostra_port_double.h"

namespace {
uint32_t g_systick = 0;
}

namespace ostratest {
void set_systick(uint32_t tick) { g_systick = tick; }
}  // namespace ostratest

extern "C" uint32_t platform_get_systick(void) { return g_systick; }
