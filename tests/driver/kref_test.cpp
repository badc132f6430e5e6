// Reference counts: the count changes inside a critical section, release runs
// exactly once, outside it, and a put on a dead count is refused.
//
// The test binary is linked with --wrap for the platform's critical section,
// so every entry and exit passes through the counters below on its way to
// the host kernel.
#include "hlx_os.h"
#include "hlx_wl_util.h"

#include <gtest/gtest.h>

namespace {

int g_depth = 0;
int g_entries = 0;

struct Tracked {
    kref ref;
    int releases = 0;
    int depth_at_release = -1;
};

Tracked *g_tracked = nullptr;

void release(kref *k)
{
    ASSERT_EQ(k, &g_tracked->ref);
    ++g_tracked->releases;
    g_tracked->depth_at_release = g_depth;
}

TEST(Kref, CountsAndReleasesOnce)
{
    Tracked t;
    g_tracked = &t;
    g_entries = 0;
    kref_init(&t.ref);
    EXPECT_EQ(t.ref.refcount, 1);
    kref_get(&t.ref);
    kref_get(&t.ref);
    EXPECT_EQ(t.ref.refcount, 3);
    EXPECT_EQ(kref_put(&t.ref, release), 0);
    EXPECT_EQ(kref_put(&t.ref, release), 0);
    EXPECT_EQ(t.releases, 0);
    EXPECT_EQ(kref_put(&t.ref, release), 1);
    EXPECT_EQ(t.releases, 1);
    EXPECT_EQ(t.depth_at_release, 0) << "release runs outside the critical section";
    EXPECT_EQ(g_entries, 6) << "every change is made inside a critical section";
    EXPECT_EQ(g_depth, 0);

    // One put too many: no second release, no negative count.
    EXPECT_EQ(kref_put(&t.ref, release), 0);
    EXPECT_EQ(t.releases, 1);
    EXPECT_EQ(t.ref.refcount, 0);
}

TEST(Kref, SetAndNullRelease)
{
    Tracked t;
    g_tracked = &t;
    kref_set(&t.ref, 2);
    EXPECT_EQ(kref_put(&t.ref, nullptr), 0);
    EXPECT_EQ(kref_put(&t.ref, nullptr), 1);
}

} // namespace

extern "C" u32 __real_hlx_os_set_critical(void);
extern "C" void __real_hlx_os_release_critical(u32 saved);

extern "C" u32 __wrap_hlx_os_set_critical(void)
{
    ++g_entries;
    ++g_depth;
    return __real_hlx_os_set_critical();
}

extern "C" void __wrap_hlx_os_release_critical(u32 saved)
{
    --g_depth;
    __real_hlx_os_release_critical(saved);
}
