// The message services' decoders called directly on any bytes: pushes and
// notifications, sync replies, owner lists, OTA messages, pushed data points
// through the sinks, and the text-message JSON reader. The first byte picks
// the decoder.
#include "qdv_binder_mgr.h"
#include "qdv_json.h"
#include "qdv_log.h"
#include "qdv_msg_center.h"
#include "qdv_msg_datapoint.h"
#include "qdv_ota_impl.h"
#include "qdv_sdk.h"
#include "qdv_timer.h"
#include "sim.h"

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <vector>

static void quiet(int, const char *) {}
static int accept_pkg(const qdv_ota_pkg *) { return 1; }

static void setup()
{
    hlx_sim::reset();
    // A last reset removes the storage folder the run wrote to.
    std::atexit([] { hlx_sim::reset(); });
    qdv_sdk_forget_platform();
    qdv_timer_reset();
    msg_center_init();
    qdv_binder_mgr_init();
    static const qdv_datapoint_callbacks dp = {};
    init_datapoint(&dp);
    static const qdv_ota_callbacks ota = {accept_pkg, nullptr, nullptr};
    qdv_init_ota(&ota, 0);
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
    switch (data[0] % 8) {
    case 0: msg_center_on_push(in.data(), n); break;
    case 1: msg_center_on_notify(in.data(), n); break;
    case 2: msg_center_sync_on_reply(in.data(), n); break;
    case 3: {
        qdv_binder first;
        uint32_t count;
        qdv_binder_decode_list(in.data(), n, &first, &count);
        break;
    }
    case 4: {
        static qdv_ota_msg m;
        qdv_ota_decode(in.data(), n, &m);
        break;
    }
    case 5: {
        // A pushed message body for each sink: data points, owners, OTA.
        for (uint32_t sub : {QDV_MSG_SUB_DATAPOINT, QDV_MSG_SUB_BINDER, QDV_MSG_SUB_OTA}) {
            msg_pack p{};
            p.head.content.msg_type = QDV_MSG_TYPE_DEVICE;
            p.head.content.sub_type = sub;
            p.head.content.seq = n + sub;
            p.body = in.data();
            p.body_len = n;
            msg_center_on_svr_push_msg(&p);
        }
        break;
    }
    case 6: {
        std::vector<char> text(in.begin(), in.end());
        char out[64];
        uint32_t t;
        qdv_parse_text_msg(text.data(), text.size(), out, sizeof out, &t);
        break;
    }
    default: {
        std::vector<char> text(in.begin(), in.end());
        char out[64];
        qdv_json_unescape(text.data(), text.size(), out, sizeof out);
        qdv_json_value v;
        qdv_json_parse_object(text.data(), text.size(), "text", &v);
        break;
    }
    }
    return 0;
}
