/*
 * Tracks which accounts own the device. An online event starts a timer; if the device is still
 * online when it fires, the timer requests the owner list. The reply either marks the device
 * bound, erases the device when no owner is listed, or schedules a retry when the reply cannot be
 * read. Pushed messages with op 3 erase the device, and replies to qdv_erase_binders are only
 * logged. qdv_binder_mgr_init must run first, because every timer call uses the timer it creates.
 */
#include "qdv_binder_mgr.h"

#include <stdio.h>
#include <string.h>

#include "qdv_basic_info.h"
#include "qdv_csprocessor.h"
#include "qdv_event.h"
#include "qdv_log.h"
#include "qdv_msg_center.h"
#include "qdv_notify.h"
#include "qdv_state.h"
#include "qdv_timer.h"

namespace {

const char kSvcBindList[] = "im_msg.getdev_bindlist";
const char kSvcErase[] = "OidbSvc_device.0x630";
constexpr uint32_t kEraseCmd = 0x630;

int g_fetch_timer = QDV_TIMER_NONE;

// Persists the bound flag only when it changes, so a repeated confirmation costs no flash write;
// the status is still reported every time.
void set_bound(uint8_t bound)
{
    if (g_account_info.bound != bound) {
        g_account_info.bound = bound;
        qdv_write_basicAccountInfo();
    }
    qdv_internal_on_bind_status(bound);
}

// Reads one owner submessage. Fields 1 to 5 must carry their expected wire types, and unknown
// fields are skipped. Returns true only when the stream ended cleanly, so a truncated owner is
// refused.
bool decode_owner(pb_istream_t *s, qdv_binder *b)
{
    memset(b, 0, sizeof *b);
    uint32_t wt, field;
    int eof = 0;
    while (pb_decode_tag(s, &wt, &field, &eof)) {
        bool ok;
        switch (field) {
        case 1: ok = wt == PB_WT_VARINT && pb_decode_uint64(s, &b->tinyid); break;
        case 2: ok = wt == PB_WT_VARINT && pb_decode_uint64(s, &b->uin); break;
        case 3: ok = wt == PB_WT_STRING && pb_decode_text(s, b->nickname, sizeof b->nickname); break;
        case 4: ok = wt == PB_WT_VARINT && pb_decode_uint32(s, &b->gender); break;
        case 5: ok = wt == PB_WT_STRING && pb_decode_text(s, b->headurl, sizeof b->headurl); break;
        default: ok = pb_skip_field(s, wt); break;
        }
        if (!ok)
            return false;
    }
    return eof != 0;
}

void fetch_on_reply(uint16_t, uint16_t, const uint8_t *body, uint32_t len, void *)
{
    qdv_binder first;
    uint32_t count;
    if (!qdv_binder_decode_list(body, len, &first, &count)) {
        /* An unreadable list says nothing about the owners: ask again later
         * instead of erasing the device. */
        qdv_log(QDV_LOG_ERROR, "binder_mgr decode bind list fail, fetch again");
        qdv_timer_start(g_fetch_timer, QDV_BINDER_RETRY_MS, 0);
        return;
    }
    // Being bound needs at least one owner and a nonzero uin on the first one. An empty list, or a
    // first owner without a uin, erases the device.
    if (count && first.uin) {
        set_bound(1);
        return;
    }
    qdv_erase_device();
}

void fetch_on_timeout(uint16_t, uint16_t, void *) { qdv_log(QDV_LOG_WARN, "fetch bind list timeOut"); }

// Fetches only while online; a timer that fires after the device has gone offline does nothing.
void fetch_fired(void *)
{
    if (qdv_state_is_online())
        qdv_fetch_binder_list();
}

// Field 1 holds the operation, which must be 1 to 4; other fields are skipped. A decode failure or
// an op outside that range drops the push. Only op 3 acts, and the others are just logged.
void binder_push(const qdv_pushed_msg *msg)
{
    pb_istream_t s = pb_istream_from_buffer(msg->body, msg->body_len);
    uint32_t wt, field, op = 0;
    int eof = 0;
    bool ok = true;
    while (ok && pb_decode_tag(&s, &wt, &field, &eof))
        ok = field == 1 && wt == PB_WT_VARINT ? pb_decode_uint32(&s, &op) != 0 : pb_skip_field(&s, wt) != 0;
    if (!ok || !eof || op < 1 || op > 4) {
        qdv_log(QDV_LOG_ERROR, "binder_mgr decode_binder_push_msg fail");
        return;
    }
    // Indexed by op, which is already limited to 1 to 4, so entry 0 is never used.
    static const char *const kNames[] = {"", "binder_push_msg Bind", "binder_push_msg Unbind", "binder_push_msg Erase",
                                         "binder_push_msg BatchBind"};
    qdv_log(QDV_LOG_INFO, "%s", kNames[op]);
    if (op == 3)
        qdv_erase_device();
}

// Reply to the erase-owners request. Fields 1 to 3 are read only for the log, and nothing else
// changes. A field that fails to decode drops the reply without a log line.
void erase_on_reply(uint16_t, uint16_t, const uint8_t *body, uint32_t len, void *)
{
    pb_istream_t s = pb_istream_from_buffer(body, len);
    uint32_t wt, field, cmd = 0, result = 0, uin_num = 0;
    int eof = 0;
    while (pb_decode_tag(&s, &wt, &field, &eof)) {
        uint32_t *dst = field == 1 ? &cmd : field == 2 ? &result : field == 3 ? &uin_num : nullptr;
        if (!(dst && wt == PB_WT_VARINT ? pb_decode_uint32(&s, dst) : pb_skip_field(&s, wt)))
            return;
    }
    qdv_log(QDV_LOG_INFO, "erase binders decoder:cmd[%d],result[%d]", (int)cmd, (int)result);
    qdv_log(QDV_LOG_INFO, "erase_binders_decoder uin_num[%d]", (int)uin_num);
}

// Wraps the request fields in a send request, using a content and routine freshly prepared by the
// message center. record and buf are static, so each call overwrites the bytes of the previous
// request. A request too large for QDV_MSG_SEND_BUF fails at encoding.
bool send_request(const char *svc, const uint8_t *fields, uint32_t n, qdv_reply_cb cb, qdv_timeout_cb to)
{
    static qdv_msg_record record;
    static uint8_t buf[QDV_MSG_SEND_BUF];
    msg_center_prepare(&record, 0, 0);
    msg_pack pack;
    pack.head.content = record.content;
    pack.head.routine = record.routine;
    pack.body = fields;
    pack.body_len = n;
    pb_ostream_t s = pb_ostream_from_buffer(buf, sizeof buf);
    if (!encode_msg_send_request(&s, &pack))
        return false;
    const qdv_cs_request rq = {svc, buf, s.written, 0, 0};
    const qdv_reply_record reply = {cb, to, nullptr};
    return qdv_csprocessor_sendData(&rq, 0, &reply, nullptr) != 0;
}

} // namespace

extern "C" {

// Creates the fetch timer and subscribes to binder pushes; the other functions here use
// g_fetch_timer on the assumption that this has run.
void qdv_binder_mgr_init(void)
{
    g_fetch_timer = qdv_timer_create(fetch_fired, nullptr);
    msg_center_reg_svr_msg_push_sink(QDV_MSG_TYPE_DEVICE, QDV_MSG_SUB_BINDER, binder_push);
}

// Counts every owner but keeps only the first in *first, and logs each one. A nonzero error code,
// a bad submessage or an unclean end returns 0. Example: a reply listing two owners gives count 2
// and the first owner's fields.
int qdv_binder_decode_list(const uint8_t *body, uint32_t len, qdv_binder *first, uint32_t *count)
{
    pb_istream_t s = pb_istream_from_buffer(body, len);
    uint32_t wt, field;
    int eof = 0;
    *count = 0;
    memset(first, 0, sizeof *first);
    while (pb_decode_tag(&s, &wt, &field, &eof)) {
        pb_istream_t sub;
        if (field == 2 && wt == PB_WT_STRING) {
            qdv_binder b;
            if (!pb_decode_submessage(&s, &sub) || !decode_owner(&sub, &b))
                return 0;
            char tiny[24], uin[24];
            snprintf(tiny, sizeof tiny, "%llu", (unsigned long long)b.tinyid);
            snprintf(uin, sizeof uin, "%llu", (unsigned long long)b.uin);
            qdv_log(QDV_LOG_INFO, "owner tinyid[%s] uin[%s] nickname[%s] gender[%d] headurl[%s]", tiny, uin,
                    b.nickname, (int)b.gender, b.headurl);
            if ((*count)++ == 0)
                *first = b;
        } else if (field == 1 && wt == PB_WT_STRING) {
            msg_error_code e;
            if (!pb_decode_submessage(&s, &sub) || !decode_msg_error_code(&sub, &e) || e.code != 0)
                return 0;
        } else if (!pb_skip_field(&s, wt)) {
            return 0;
        }
    }
    return eof != 0;
}

int qdv_fetch_binder_list(void)
{
    uint8_t fields[128];
    pb_ostream_t s = pb_ostream_from_buffer(fields, sizeof fields);
    // Request fields are 1 the account uin, 2 the product id, 3 the a2 bytes from the SSO data and
    // 4 the value 1. Sending stops at the first field that does not fit the 128-byte buffer.
    const bool ok = pb_encode_uint64(&s, 1, g_account_info.uin) && pb_encode_uint32(&s, 2, g_hardwareInfo.product_id) &&
                    pb_encode_bytes(&s, 3, g_SSOData.a2, g_SSOData.a2_len) && pb_encode_uint32(&s, 4, 1) &&
                    send_request(kSvcBindList, fields, s.written, fetch_on_reply, fetch_on_timeout);
    qdv_log(ok ? QDV_LOG_INFO : QDV_LOG_ERROR, ok ? "fetch binderlist send suc" : "fetch binderlist send fail");
    return ok;
}

int qdv_erase_binders(void)
{
    // Without an account uin the request has no account to name, so nothing is sent.
    if (!g_account_info.uin) {
        qdv_log(QDV_LOG_ERROR, "erase_binders din=0");
        return 0;
    }
    uint8_t fields[32];
    pb_ostream_t s = pb_ostream_from_buffer(fields, sizeof fields);
    const bool ok = pb_encode_uint32(&s, 1, kEraseCmd) && pb_encode_uint64(&s, 2, g_account_info.uin) &&
                    send_request(kSvcErase, fields, s.written, erase_on_reply, nullptr);
    qdv_log(ok ? QDV_LOG_INFO : QDV_LOG_ERROR, ok ? "erase all binders send pkg suc" : "erase all binders send pkg fail");
    return ok;
}

// Stops any pending fetch, then clears the stored account and the registered state, reports going
// offline and reports an unbound status.
void qdv_erase_device(void)
{
    qdv_timer_stop(g_fetch_timer);
    qdv_reset_basicAccountInfo();
    qdv_state_clear(QDV_STATE_REGISTERED);
    qdv_event_notify(QDV_EVENT_OFFLINE);
    qdv_internal_on_bind_status(0);
}

// An online event schedules a fetch after QDV_BINDER_FETCH_DELAY_MS, and an offline event cancels
// a pending one. Other events are ignored.
void qdv_binder_handle_notify(int event)
{
    if (event == QDV_EVENT_ONLINE) {
        qdv_log(QDV_LOG_INFO, "5s delay to fetch bindlist");
        qdv_timer_start(g_fetch_timer, QDV_BINDER_FETCH_DELAY_MS, 0);
    } else if (event == QDV_EVENT_OFFLINE) {
        qdv_timer_stop(g_fetch_timer);
    }
}

}
