// The session's decoders called directly on any bytes: a whole packet from
// the service (SSO, CS and push dispatch), the server-list push, the login
// reply, the online reply, a detect reply and the registration query push.
// The first byte picks the decoder.
#include "qdv_csprocessor.h"
#include "qdv_login.h"
#include "qdv_log.h"
#include "qdv_msg_center.h"
#include "qdv_onoff_line.h"
#include "qdv_sdk.h"
#include "qdv_simcard_dev_reg.h"
#include "qdv_timer.h"
#include "sim.h"

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <vector>

static void quiet(int, const char *) {}

static void setup()
{
    hlx_sim::reset();
    // A last reset removes the storage folder the run wrote to.
    std::atexit([] { hlx_sim::reset(); });
    qdv_sdk_forget_platform();
    memset(g_hardwareInfo.device_key, 0x11, 16);
    memset(g_account_info.key, 0x22, 16);
    g_hardwareInfo.product_id = 4242;
    qdv_timer_reset();
    qdv_csprocessor_init();
    msg_center_init();
    qdv_login_init();
    qdv_onoff_init();
    static const uint8_t session[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    qdv_cscodec_set_sso_param(nullptr, 0, nullptr, 0, session, 16);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qdv_log_set_sink(quiet);
    static bool ready = false;
    if (!ready) {
        setup();
        ready = true;
    }
    if (size < 1)
        return 0;
    std::vector<uint8_t> in(data + 1, data + size);
    const uint32_t n = uint32_t(in.size());
    switch (data[0] % 7) {
    case 0: qdv_csprocessor_onRecvData(in.data(), n); break;
    case 1: qdv_svrlist_on_push(in.data(), n); break;
    case 2: qdv_login_on_reply(QDV_LOGIN_CMD, 1, in.data(), n, nullptr); break;
    case 3: qdv_onoff_on_reply(QDV_STATUS_CMD_ONLINE, 1, in.data(), n, nullptr); break;
    case 4: qdv_simreg_detect_reply_decode(in.data(), n); break;
    case 5: qdv_simreg_query_push_matches(in.data(), n); break;
    default: qdv_simreg_on_reply(1 + (n & 1), in.data(), n); break;
    }
    return 0;
}
