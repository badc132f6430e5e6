/*
 * Counts entries into a fake critical section and tracks its nesting depth; each release restores
 * the depth returned by its matching set call.
 */
#include "fake_critical_section.h"

#include "hlx_os.h"

namespace {
int g_depth = 0;
int g_entries = 0;
} // namespace

namespace fake_critical {
int depth() { return g_depth; }
int entries() { return g_entries; }
void reset() { g_depth = 0; g_entries = 0; }
} // namespace fake_critical

extern "C" u32 hlx_os_set_critical(void)
{
    ++g_entries;
    return static_cast<u32>(g_depth++);
}

extern "C" void hlx_os_release_critical(u32 saved)
{
    g_depth = static_cast<int>(saved);
}
