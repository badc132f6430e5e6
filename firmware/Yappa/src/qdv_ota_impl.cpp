/*
 * Answers OTA commands pushed by a controller, each with a small protobuf reply holding a command
 * and a result. qdv_init_ota must run first: it clears the shared state record, keeps the
 * callbacks and registers ota_push as the sink for OTA pushes. ota_push drops stale pushes,
 * decodes the body and dispatches on the command. An offer stores the sender and the package. An
 * update is accepted only from that sender while the package is still offered.
 */
#include "qdv_ota_impl.h"

#include <string.h>

#include "qdv_basic_info.h"
#include "qdv_log.h"
#include "qdv_msg_center.h"
#include "qdv_records.h"
#include "qdv_sys.h"

namespace {

const char kSvcOta[] = "im_msg.device_report";

struct OtaTemp {
    int state;
    uint64_t sender; /* of the offered package */
    qdv_ota_pkg pkg;
    uint32_t changed_s;
    qdv_ota_callbacks cb;
    uint32_t value;
};

OtaTemp g_ota_temp_info;

// Estimates the server clock in seconds as the server time at the last sync plus the local
// milliseconds elapsed since then. Example: server_time_ms 5,000,000, local_time_ms 2,000 and a
// sysclock of 12,000 give (5,000,000 + 10,000) / 1000 = 5010.
uint32_t server_now_s()
{
    const uint64_t now = qdv_time_get_sysclock();
    return (uint32_t)((g_misc_info.server_time_ms + (now - g_misc_info.local_time_ms)) / 1000u);
}

void set_state(int s)
{
    g_ota_temp_info.state = s;
    g_ota_temp_info.changed_s = (uint32_t)qdv_time_get_local();
}

void on_sent(uint32_t result, uint32_t cookie)
{
    qdv_log(QDV_LOG_INFO, "onSendOtaMsgResult: err_code[%d] cookie[%d]", (int)result, (int)cookie);
}

// Returns 0 without sending when there is no recipient, for example a progress report before any
// offer, or when the two fields do not fit the record body. Otherwise it returns what send_cc_msg
// returns. The static record is reused by every reply.
int send_ota(uint64_t to, uint32_t cmd, uint32_t result)
{
    if (!to)
        return 0;
    static qdv_msg_record record;
    msg_center_prepare(&record, QDV_MSG_SUB_OTA, to);
    pb_ostream_t s = pb_ostream_from_buffer(record.body, sizeof record.body);
    if (!pb_encode_uint32(&s, 1, cmd) || !pb_encode_uint32(&s, 2, result))
        return 0;
    record.body_len = (uint16_t)s.written;
    qdv_log(QDV_LOG_INFO, "qdv_impl_send_ota_msg: cmd[%d]", (int)cmd);
    return send_cc_msg(kSvcOta, &record, on_sent, record.content.seq);
}

// Returns true only when the package stream ends cleanly. A wrong wire type, a text or blob longer
// than its buffer, or a tag with field number 0 fails the whole package. Unknown fields are
// skipped, and a repeated field overwrites the earlier value.
bool decode_pkg(pb_istream_t *s, qdv_ota_pkg *p)
{
    uint32_t wt, field, n;
    int eof = 0;
    while (pb_decode_tag(s, &wt, &field, &eof)) {
        bool ok;
        switch (field) {
        case 2: ok = wt == PB_WT_STRING && pb_decode_text(s, p->name, sizeof p->name); break;
        case 3:
            ok = wt == PB_WT_STRING && pb_decode_bytes(s, p->data, sizeof p->data, &n);
            p->data_len = ok ? (uint16_t)n : 0;
            break;
        case 4: ok = wt == PB_WT_VARINT && pb_decode_uint64(s, &p->size); break;
        case 5: ok = wt == PB_WT_STRING && pb_decode_text(s, p->text1, sizeof p->text1); break;
        case 6: ok = wt == PB_WT_STRING && pb_decode_text(s, p->text2, sizeof p->text2); break;
        case 7: ok = wt == PB_WT_VARINT && pb_decode_uint32(s, &p->value); break;
        default: ok = pb_skip_field(s, wt); break;
        }
        if (!ok)
            return false;
    }
    return eof != 0;
}

// The state turns to offered before the callback runs and falls back to idle when the callback
// rejects the package. The reply carries 1 for a refusal and 0 otherwise. The sender and package
// stay stored even after a refusal.
void on_offer(const qdv_pushed_msg *m, const qdv_ota_msg &o)
{
    g_ota_temp_info.sender = m->from_uin;
    g_ota_temp_info.pkg = o.pkg;
    set_state(QDV_OTA_OFFERED);
    qdv_log(QDV_LOG_INFO, "onReceiveOtaMsg, pkgSize=%llu", (unsigned long long)o.pkg.size);
    uint32_t refused = 0;
    if (g_ota_temp_info.cb.on_new_pkg_come && !g_ota_temp_info.cb.on_new_pkg_come(&o.pkg)) {
        qdv_log(QDV_LOG_WARN, "onReceiveOtaMsg: on_new_pkg_come return false");
        refused = 1;
        set_state(QDV_OTA_IDLE);
    }
    send_ota(m->from_uin, QDV_OTA_CMD_OFFER, refused);
}

void on_update(const qdv_pushed_msg *m)
{
    // Anything but the offered state, or any controller other than the one that offered, gets
    // result 1 and leaves the state unchanged.
    if (g_ota_temp_info.state != QDV_OTA_OFFERED || m->from_uin != g_ota_temp_info.sender) {
        qdv_log(QDV_LOG_WARN, "onReceiveOtaMsg: update refused, state[%d]", g_ota_temp_info.state);
        send_ota(m->from_uin, QDV_OTA_CMD_UPDATE, 1);
        return;
    }
    send_ota(m->from_uin, QDV_OTA_CMD_UPDATE, 0);
    set_state(QDV_OTA_UPDATING);
    // The requester is written to the account store only when it changes, so repeated updates from
    // one controller cost no store write.
    if (g_account_info.ota_requester != m->from_uin) {
        g_account_info.ota_requester = m->from_uin;
        qdv_write_basicAccountInfo();
    }
    if (g_ota_temp_info.cb.on_update)
        g_ota_temp_info.cb.on_update(&g_ota_temp_info.pkg);
}

void ota_push(const qdv_pushed_msg *m)
{
    const uint32_t now = server_now_s();
    // Unsigned wrap makes this a two-sided window. With now at 1000, a stamp of 985 gives 15 and
    // passes. A stamp of 970 gives 30 one way and about 4.29 billion the other; both exceed 20, so
    // the push is dropped.
    if (now - m->time_s > QDV_OTA_MAX_AGE_S && m->time_s - now > QDV_OTA_MAX_AGE_S) {
        qdv_log(QDV_LOG_WARN, "onReceiveOtaMsg, timeout for 20s: curTime[%d] serverTime[%d]", (int)now,
                (int)m->time_s);
        return;
    }
    static qdv_ota_msg o;
    if (!qdv_ota_decode(m->body, m->body_len, &o)) {
        qdv_log(QDV_LOG_ERROR, "onReceiveOtaMsg: decode_OtaMsg failed");
        return;
    }
    qdv_log(QDV_LOG_INFO, "onReceiveOtaMsg: u64SendUIN[%llu] cmd[%d] resultCode[%d]", (unsigned long long)m->from_uin,
            (int)o.cmd, (int)o.result);
    switch (o.cmd) {
    case QDV_OTA_CMD_QUERY:
        send_ota(m->from_uin, QDV_OTA_CMD_QUERY, g_ota_temp_info.state == QDV_OTA_IDLE ? 1 : 0);
        break;
    case QDV_OTA_CMD_OFFER: on_offer(m, o); break;
    case QDV_OTA_CMD_UPDATE: on_update(m); break;
    case QDV_OTA_CMD_STOP:
        if (g_ota_temp_info.cb.on_stop)
            g_ota_temp_info.cb.on_stop();
        set_state(QDV_OTA_IDLE);
        send_ota(m->from_uin, QDV_OTA_CMD_STOP, 0);
        break;
    case QDV_OTA_CMD_RESET:
        set_state(QDV_OTA_IDLE);
        send_ota(m->from_uin, QDV_OTA_CMD_RESET, 0);
        break;
    default: break;
    }
}

} // namespace

extern "C" {

void qdv_init_ota(const qdv_ota_callbacks *cb, uint32_t value)
{
    memset(&g_ota_temp_info, 0, sizeof g_ota_temp_info);
    g_ota_temp_info.cb = cb ? *cb : qdv_ota_callbacks{};
    g_ota_temp_info.value = value;
    set_state(QDV_OTA_IDLE);
    msg_center_reg_svr_msg_push_sink(QDV_MSG_TYPE_DEVICE, QDV_MSG_SUB_OTA, ota_push);
}

int qdv_ota_get_state(void) { return g_ota_temp_info.state; }

int qdv_ack_download_progress(uint32_t progress)
{
    return send_ota(g_ota_temp_info.sender, QDV_OTA_CMD_PROGRESS, progress);
}

// Unlike progress, which goes to the sender held only in memory, the result goes to the requester
// that on_update saved in the account record.
int qdv_ack_ota_result(uint32_t result) { return send_ota(g_account_info.ota_requester, QDV_OTA_CMD_RESULT, result); }

int qdv_ota_decode(const uint8_t *body, uint32_t len, qdv_ota_msg *out)
{
    // Zeroing first means absent fields read as 0, and has_pkg stays 0 unless field 3 decodes. The
    // result is 1 only at a clean end of the body.
    memset(out, 0, sizeof *out);
    pb_istream_t s = pb_istream_from_buffer(body, len);
    uint32_t wt, field;
    int eof = 0;
    while (pb_decode_tag(&s, &wt, &field, &eof)) {
        pb_istream_t sub;
        bool ok;
        switch (field) {
        case 1: ok = wt == PB_WT_VARINT && pb_decode_uint32(&s, &out->cmd); break;
        case 2: ok = wt == PB_WT_VARINT && pb_decode_uint32(&s, &out->result); break;
        case 3:
            ok = wt == PB_WT_STRING && pb_decode_submessage(&s, &sub) && decode_pkg(&sub, &out->pkg);
            out->has_pkg = ok ? 1 : 0;
            break;
        default: ok = pb_skip_field(&s, wt); break;
        }
        if (!ok)
            return 0;
    }
    return eof != 0;
}

}
