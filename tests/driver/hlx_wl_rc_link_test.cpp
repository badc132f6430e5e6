// The core calls up into rate control: starting the driver gives the
// interface the rate table of the stored mode.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "hlx_param.h"
#include "hlx_wl_core.h"
#include "hlx_wl_core_fakes.h"
#include "hlx_wl_rc.h"
#include "sim.h"

namespace {

const u8 kMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x66};

TEST(RateControlLink, CoreStartUpTakesTheRateTableOfTheStoredMode)
{
    for (u8 bg : {u8(HLX_PARAM_PHY_11B), u8(HLX_PARAM_PHY_11BG_MIXED), u8(HLX_PARAM_PHY_11BGN_MIXED)}) {
        hlx_sim::reset();  // ends every task thread before forking
        std::fflush(stdout);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            hlx_sim::reset();
            hlx_param_wbgr wbgr{bg, 5, {0, 0}};
            bool ok = hlx_param_set(HLX_PARAM_ID_WBGR, &wbgr, 0) == 0;
            struct hlx_wif *wif = hlx_wl_init(nullptr, kMac, 0);
            ok = ok && wif != nullptr && wif->priv->rate_table == &bgn_ratetable;
            hlx_sim::reset();
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "stored mode " << int(bg);
    }
}

}  // namespace
