// The one-shot LSD receiver in the Wi-Fi API's listen callback: multicast
// frames of a phone over a lossy air onto the chip's receive path.
#include <gtest/gtest.h>

#include <string>

#include "data_plane_fixture.h"
#include "listen_receivers.h"
#include "nv_oneshot_lsd.h"
#include "nv_wifi_api.h"
#include "phones.h"

using namespace oneshot_test;

namespace {

// Keeps the highest return code seen, so a lower code from a later frame does not overwrite one
// already reached.
int g_status = LSD_ONESHOT_CONTINUE;

void on_listen_frame(u8 *frame, int len)
{
    // Every frame the listen callback delivers goes to the LSD receiver with its length as given.
    const int rc = hlx_lsd_recv(frame, u32(len));
    if (rc > g_status) {
        g_status = rc;
    }
}

}  // namespace

TEST(ListenLsd, CredentialsFromMulticastFramesHeardInListenMode)
{
    struct Case {
        double loss;
        uint32_t seed;
    } const cases[] = {{0.0, 1}, {0.15, 4}};
    for (const Case &c : cases) {
        // The receiver and g_status are set up again inside each case, since the callback only
        // ever raises g_status.
        dp::in_fresh_process([&] {
            hlx_lsd_init(nullptr);
            g_status = LSD_ONESHOT_CONTINUE;
            listen_rx::start(on_listen_frame);
            LsdMessage m;
            const std::string ssid = "Lab AP";
            const std::string pwd = "multicast-pw";
            m.ssid.assign(ssid.begin(), ssid.end());
            m.pwd.assign(pwd.begin(), pwd.end());
            m.bssid = mac(0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E);
            LsdPhone phone(m, LsdSchedule{}, c.seed);
            Impairments imp;
            imp.loss = c.loss;
            imp.seed = c.seed;
            Air air(imp);
            // At most 8000 heard frames; feeding stops as soon as the status reaches
            // LSD_ONESHOT_COMPLETE.
            const int heard = listen_rx::feed_until([&](std::vector<FrameSpec> *sent) { phone.next(sent); }, air,
                                                    8000, [] { return g_status == LSD_ONESHOT_COMPLETE; });
            ASSERT_GT(heard, 0) << "no result; status " << g_status;
            // The credentials are read from the receiver's global lsd_param, not from a return
            // value.
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(lsd_param.ssid), lsd_param.ssid_len), ssid);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(lsd_param.pwd), lsd_param.pwd_len), pwd);
        });
    }
}
