/*
 * Brings a simulated driver up in listen mode and then feeds a phone's frames through a lossy air
 * into the chip's receive path, one heard frame at a time, until the caller's test is met. start
 * must come first, because feed_until only injects frames and relies on the callback registered
 * there to see them.
 */
#include "listen_receivers.h"

#include <gtest/gtest.h>

#include "chip_sim.h"
#include "data_plane_fixture.h"
#include "hlx_wl_hw.h"
#include "nv_wifi_api.h"
#include "sim.h"

namespace listen_rx {

void start(void (*callback)(u8 *frame, int len))
{
    struct hlx_wif *w = hlx_wl_init(nullptr, dp::kOwn, 0);
    ASSERT_NE(w, nullptr);
    // The work queued by init runs to completion before the hardware is woken and the filters and
    // listen mode are set.
    hlx_sim::run_until_idle();
    hlx_wl_hw_wake_up(w->priv);
    hlx_wifi_restore_bcast_mac_filter();
    hlx_wifi_data_recv_cb_register(callback);
    hlx_wifi_set_listen_mode(1);
    hlx_sim::run_until_idle();
}

int feed_until(const std::function<void(std::vector<oneshot_test::FrameSpec> *)> &next, oneshot_test::Air &air,
               int budget, const std::function<bool()> &done)
{
    std::vector<oneshot_test::FrameSpec> sent;
    std::vector<oneshot_test::FrameSpec> heard;
    int seen = 0;
    // The budget counts heard frames, not sent ones, so frames lost on the air do not use it up.
    while (seen < budget) {
        sent.clear();
        next(&sent);
        for (const oneshot_test::FrameSpec &f : sent) {
            heard.clear();
            air.transmit(f, &heard);
            for (const oneshot_test::FrameSpec &h : heard) {
                ++seen;
                const oneshot_test::Bytes bytes = oneshot_test::build_frame(h);
                EXPECT_EQ(hlx_chip_sim::inject_rx(bytes), hlx_chip_sim::RxResult::Filled);
                // 2 ms of simulated time per frame lets the receive task pass it to the callback
                // before done() is checked.
                hlx_sim::run_for(2000);
                if (done()) {
                    return seen;
                }
            }
        }
    }
    return -1;
}

}  // namespace listen_rx
