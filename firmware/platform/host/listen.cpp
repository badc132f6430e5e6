// Listen-mode hook of the host platform: counts the frames it is shown.
#include "hlx_listen.h"

#include "kernel_internal.h"
#include "sim.h"

namespace {
size_t g_seen;
struct Registration {
    Registration() { hlx_sim::reset_hooks().push_back([] { g_seen = 0; }); }
} registration;
}  // namespace

namespace hlx_sim {
size_t listen_hook_frames()
{
    return g_seen;
}
}  // namespace hlx_sim

extern "C" void hlx_wifi_pbreq_recv(u8 *frame, u32 len)
{
    (void)frame;
    (void)len;
    ++g_seen;
}
