// The packet-length receiver (each of its four builds links this test) in
// the Wi-Fi API's listen callback: a phone's frames go over a lossy air onto
// the chip's receive path, and the credentials come out of the receiver.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "data_plane_fixture.h"
#include "listen_receivers.h"
#include "nv_wifi_api.h"
#include "phones.h"
#include "skylace.h"

using namespace oneshot_test;

namespace {

skylace_context_t g_ctx;
int g_last = SKYLACE_CONTINUE;
int g_frames = 0;
const skylace_config_t kConfig = {memset, memcpy, memcmp, nullptr};

void on_listen_frame(u8 *frame, int len)
{
    ++g_frames;
    const int rc = skylace_recv(&g_ctx, frame, u32(len));
    if (rc > g_last || rc < 0) {
        g_last = rc;
    }
}

}  // namespace

TEST(ListenSkylace, CredentialsFromFramesHeardInListenMode)
{
    struct Case {
        SkylacePath path;
        double loss;
        uint32_t seed;
    } const cases[] = {{SkylacePath::ToAp, 0.0, 1}, {SkylacePath::FromAp, 0.1, 2}, {SkylacePath::Both, 0.2, 3}};
    for (const Case &c : cases) {
        dp::in_fresh_process([&] {
            ASSERT_EQ(skylace_init(&g_ctx, &kConfig), 0);
            g_last = SKYLACE_CONTINUE;
            g_frames = 0;
            listen_rx::start(on_listen_frame);
            ASSERT_EQ(hlx_wifi_get_listen_mode(), 1);
            SkylaceMessage m;
            const std::string ssid = "Office-2.4G";
            const std::string pwd = "listen-pass";
            m.ssid.assign(ssid.begin(), ssid.end());
#ifdef SKYLACE_WITH_AES
            // The decrypting builds get the password enciphered, as openssl
            // writes it: AES-128-CBC, IV = key, PKCS#7 padding.
            const u8 key[16] = {'l', 'i', 's', 't', 'e', 'n', '-', 'k', 'e', 'y', '-', '0', '1', '2', '3', '!'};
            ASSERT_EQ(skylace_set_key(&g_ctx, key, 16), 0);
            m.pwd = {0xd4, 0x38, 0x1e, 0xca, 0x3f, 0x23, 0x3a, 0xc0, 0xcc, 0xb2, 0xb0, 0x14, 0x3e, 0xc6, 0xde, 0xfd};
#else
            m.pwd.assign(pwd.begin(), pwd.end());
#endif
            m.random = 0x33;
            SkylacePhone phone(m, SkylaceSchedule{}, c.path, c.seed);
            Impairments imp;
            imp.loss = c.loss;
            imp.seed = c.seed;
            Air air(imp);
            const int heard = listen_rx::feed_until([&](std::vector<FrameSpec> *sent) { phone.next(sent); }, air,
                                                    6000, [] { return g_last == SKYLACE_COMPLETE; });
            ASSERT_GT(heard, 0) << "no result; last code " << g_last;
            EXPECT_EQ(g_frames, heard) << "every frame heard reached the listen callback";
            skylace_result_t r;
            ASSERT_EQ(skylace_get_result(&g_ctx, &r), 0);
            EXPECT_EQ(std::string(r.ssid, r.ssid_len), ssid);
            EXPECT_EQ(std::string(r.pwd, r.pwd_len), pwd);
            EXPECT_EQ(r.random, 0x33);
        });
    }
}
