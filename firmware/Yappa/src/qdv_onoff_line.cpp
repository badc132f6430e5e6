/*
 * Runs the device's online handshake and heartbeat over the status service "im_status.stat_reg".
 * qdv_on_line is polled: from idle it sends an online status and waits in the sent state until
 * qdv_onoff_on_reply or qdv_onoff_on_timeout moves it, returning 1 once after a successful reply.
 * A failed reply parks the state as delayed and arms a one-shot timer with doubling back-off that
 * returns it to idle. A repeating hello timer sends heartbeats while online, and a run of
 * consecutive time-outs raises a disconnect event. g_onoff holds all of this state.
 */
#include "qdv_onoff_line.h"

#include <string.h>

#include "qdv_csprocessor.h"
#include "qdv_datareport.h"
#include "qdv_event.h"
#include "qdv_log.h"
#include "qdv_msg_center.h"
#include "qdv_pb_codec.h"
#include "qdv_records.h"
#include "qdv_state.h"
#include "qdv_sys.h"
#include "qdv_timer.h"

namespace {

constexpr uint32_t kRequestMax = 256;
const char kSvcStatus[] = "im_status.stat_reg";

struct Onoff {
    int state;
    // Back-off delay in seconds, reset to 1 by each successful online reply.
    uint32_t retry_s;
    uint32_t timeouts; /* consecutive */
    uint32_t timestamp; /* of the last reply, sent back */
    int delay_timer;
    int hello_timer;
    // Heartbeat interval in seconds, taken from the last successful reply.
    uint32_t hello_s;
};

Onoff g_onoff;

struct StatusReply {
    uint32_t ret;
    char err[QDV_ONLINE_ERRTEXT_MAX + 1];
    uint64_t server_time_s;
    uint32_t timestamp;
    char addr[QDV_ONLINE_ADDR_MAX + 1];
    uint32_t port;
    uint32_t hello_s;
};

const char *item_name(uint32_t cmd) { return cmd == QDV_STATUS_CMD_OFFLINE ? "Net_OffLine" : "Net_OnLine"; }

// Builds the status request from the hardware info: cmd goes at field 3, the timestamp from the
// last successful reply at field 5, and fixed values elsewhere. identity1 is copied into a
// terminated buffer and sent empty when longer than QDV_IDENTITY_TEXT_MAX. The whole body must fit
// in 256 bytes.
bool encode_status(pb_ostream_t *s, uint32_t cmd)
{
    const qdv_hardware_info &hw = g_hardwareInfo;
    char id1[QDV_IDENTITY_TEXT_MAX + 1];
    memcpy(id1, hw.identity1, hw.identity1_len <= QDV_IDENTITY_TEXT_MAX ? hw.identity1_len : 0);
    id1[hw.identity1_len <= QDV_IDENTITY_TEXT_MAX ? hw.identity1_len : 0] = '\0';
    return pb_encode_uint32(s, 1, 1) && pb_encode_uint32(s, 2, 0) && pb_encode_uint32(s, 3, cmd) &&
           pb_encode_uint32(s, 4, 0) && pb_encode_uint32(s, 5, g_onoff.timestamp) && pb_encode_uint32(s, 6, 1) &&
           pb_encode_bytes(s, 7, hw.device_id, hw.device_id_len) && pb_encode_uint32(s, 8, 2052) &&
           pb_encode_uint32(s, 9, 0) && pb_encode_string(s, 10, id1) && pb_encode_string(s, 12, "1.0") &&
           pb_encode_string(s, 13, "") && pb_encode_string(s, 14, "1.0") && pb_encode_uint32(s, 18, hw.product_id) &&
           pb_encode_int32(s, 21, hw.value3);
}

bool decode_status(const uint8_t *body, uint32_t len, StatusReply *r)
{
    memset(r, 0, sizeof *r);
    pb_istream_t s = pb_istream_from_buffer(body, len);
    uint32_t wt, field;
    int eof = 0;
    // Unknown fields are skipped, but a wrong wire type or a failing read rejects the reply.
    while (pb_decode_tag(&s, &wt, &field, &eof)) {
        bool ok;
        switch (field) {
        case 1: ok = wt == PB_WT_VARINT && pb_decode_uint32(&s, &r->ret); break;
        case 2: ok = wt == PB_WT_STRING && pb_decode_text(&s, r->err, sizeof r->err); break;
        case 3: ok = wt == PB_WT_VARINT && pb_decode_uint64(&s, &r->server_time_s); break;
        case 5: ok = wt == PB_WT_VARINT && pb_decode_uint32(&s, &r->timestamp); break;
        case 6: ok = wt == PB_WT_STRING && pb_decode_text(&s, r->addr, sizeof r->addr); break;
        case 7: ok = wt == PB_WT_VARINT && pb_decode_uint32(&s, &r->port); break;
        case 8: ok = wt == PB_WT_VARINT && pb_decode_uint32(&s, &r->hello_s); break;
        default: ok = pb_skip_field(&s, wt); break;
        }
        if (!ok)
            return false;
    }
    // Success requires the tag loop to have stopped at the end of the stream, not on a tag error.
    return eof != 0;
}

void delay_fired(void *)
{
    // Only a delayed state returns to idle, so a timer that fires after the state moved on leaves
    // it alone.
    if (g_onoff.state == QDV_ONLINE_DELAYED)
        g_onoff.state = QDV_ONLINE_IDLE;
}

void hello_fired(void *)
{
    if (!qdv_state_is_online())
        return;
    qdv_onoff_send_status(QDV_STATUS_CMD_HELLO);
}

void online_failed(const StatusReply &r)
{
    // The back-off doubles on each failure and is capped. From the initial 1 s the delays run 2,
    // 4, 8 s and so on, up to QDV_ONLINE_BACKOFF_MAX_S.
    g_onoff.retry_s = g_onoff.retry_s * 2 > QDV_ONLINE_BACKOFF_MAX_S ? (uint32_t)QDV_ONLINE_BACKOFF_MAX_S : g_onoff.retry_s * 2;
    qdv_log(QDV_LOG_WARN, "onoffline,Failed:%s, delay start[%d]s", r.err, (int)g_onoff.retry_s);
    g_onoff.state = QDV_ONLINE_DELAYED;
    qdv_log(QDV_LOG_INFO, "onoffline,delay Time[%ds]", (int)g_onoff.retry_s);
    qdv_timer_start(g_onoff.delay_timer, g_onoff.retry_s * 1000u, 0);
}

void online_ok(const StatusReply &r)
{
    g_onoff.retry_s = 1;
    /* A zero interval would make the heartbeat fire on every pass. */
    g_onoff.hello_s = r.hello_s ? r.hello_s : (uint32_t)QDV_HELLO_DEFAULT_S;
    g_onoff.timestamp = r.timestamp;
    g_onoff.state = QDV_ONLINE_DONE;
    // These two marks let server_time_s estimate server time from local elapsed time.
    g_misc_info.server_time_ms = r.server_time_s * 1000ull;
    g_misc_info.local_time_ms = qdv_time_get_sysclock();
    g_misc_info.hello_interval = g_onoff.hello_s;
    qdv_log(QDV_LOG_INFO,
            "onoffline,reply: RetCode[%d], ErrMsg[%s], ServerTime[%d], ClientIP[%s], ClientPort[%d], HelloInterval[%d]",
            (int)r.ret, r.err, (int)r.server_time_s, r.addr, (int)r.port, (int)r.hello_s);
    // Sync starts only after the state and time base are updated.
    msg_center_init_sync();
    msg_center_send_sync_msg(1);
}

} // namespace

extern "C" {

void qdv_onoff_init(void)
{
    memset(&g_onoff, 0, sizeof g_onoff);
    g_onoff.retry_s = 1;
    g_onoff.hello_s = QDV_HELLO_DEFAULT_S;
    g_onoff.delay_timer = qdv_timer_create(delay_fired, nullptr);
    g_onoff.hello_timer = qdv_timer_create(hello_fired, nullptr);
}

int qdv_onoff_get_state(void) { return g_onoff.state; }
uint32_t qdv_onoff_retry_delay_s(void) { return g_onoff.retry_s; }
uint32_t qdv_onoff_timeout_count(void) { return g_onoff.timeouts; }
uint32_t qdv_heart_beat_interval_s(void) { return g_onoff.hello_s; }

int qdv_onoff_send_status(uint32_t cmd)
{
    uint8_t body[kRequestMax];
    pb_ostream_t s = pb_ostream_from_buffer(body, sizeof body);
    if (!encode_status(&s, cmd)) {
        qdv_log(QDV_LOG_ERROR, "onoffline,send failed");
        return 0;
    }
    const qdv_cs_request rq = {kSvcStatus, body, s.written, 0, 0};
    const qdv_reply_record reply = {qdv_onoff_on_reply, qdv_onoff_on_timeout, nullptr};
    // cmd also serves as the request's 16-bit command. It comes back to the reply and time-out
    // handlers, which tell online, offline and hello apart by it.
    if (!qdv_csprocessor_sendData(&rq, (uint16_t)cmd, &reply, nullptr)) {
        qdv_log(QDV_LOG_ERROR, "onoffline,send failed");
        qdv_report_item(item_name(cmd), QDV_CODE_SEND_FAILED);
        return 0;
    }
    qdv_log(QDV_LOG_INFO, "onoffline,send succ");
    return 1;
}

int qdv_on_line(void)
{
    // Each call does at most one step and sleeps to pace the poll loop: 100 ms after a send
    // failure or while delayed, 20 ms while awaiting a reply.
    switch (g_onoff.state) {
    case QDV_ONLINE_IDLE:
        if (qdv_onoff_send_status(QDV_STATUS_CMD_ONLINE))
            g_onoff.state = QDV_ONLINE_SENT;
        else
            qdv_sleep(100);
        return 0;
    case QDV_ONLINE_SENT:
        qdv_sleep(20);
        return 0;
    case QDV_ONLINE_DONE:
        // Returning to idle means the next call sends a new online request, so 1 is returned once
        // per success.
        g_onoff.state = QDV_ONLINE_IDLE;
        return 1;
    default:
        qdv_sleep(100);
        return 0;
    }
}

void qdv_start_heart_beat(void) { qdv_timer_start(g_onoff.hello_timer, g_onoff.hello_s * 1000u, 1); }

void qdv_onoff_on_reply(uint16_t cmd, uint16_t, const uint8_t *body, uint32_t len, void *)
{
    // Any reply, hello included, resets the time-out run and cancels a pending back-off. Only an
    // unbroken run of time-outs therefore leads to a disconnect.
    g_onoff.timeouts = 0;
    qdv_timer_stop(g_onoff.delay_timer);
    if (cmd == QDV_STATUS_CMD_OFFLINE) {
        qdv_report_item("Net_OffLine", 0);
        qdv_event_notify(QDV_EVENT_OFFLINE_REPLY);
        return;
    }
    if (cmd != QDV_STATUS_CMD_ONLINE)
        return; /* a hello reply: only the time-out count matters */
    StatusReply r;
    if (!decode_status(body, len, &r)) {
        qdv_log(QDV_LOG_ERROR, "onoffline,reply decode failed");
        // An undecodable reply counts as a failure with ret 1, so it follows the back-off path.
        r.ret = 1;
        strcpy(r.err, "undecodable reply");
    }
    qdv_report_item("Net_OnLine", r.ret);
    if (r.ret != 0)
        online_failed(r);
    else
        online_ok(r);
}

void qdv_onoff_on_timeout(uint16_t cmd, uint16_t, void *)
{
    // A hello time-out keeps the current state, while any other time-out returns the state to idle
    // for a new attempt.
    if (cmd != QDV_STATUS_CMD_HELLO)
        g_onoff.state = QDV_ONLINE_IDLE;
    qdv_report_item(item_name(cmd), QDV_CODE_TIMEOUT);
    // Reaching QDV_ONLINE_TIMEOUTS_MAX consecutive time-outs raises one disconnect and starts the
    // count again.
    if (++g_onoff.timeouts < QDV_ONLINE_TIMEOUTS_MAX)
        return;
    g_onoff.timeouts = 0;
    qdv_log(QDV_LOG_WARN, "onoffline,TimeoutCount[%d],disconnect", QDV_ONLINE_TIMEOUTS_MAX);
    qdv_event_notify(QDV_EVENT_DISCONNECT);
}

void qdv_onoff_handle_notify(int event)
{
    if (event == QDV_EVENT_SOCKET_CLOSED || event == QDV_EVENT_OFFLINE || event == QDV_EVENT_OFFLINE_REPLY) {
        g_onoff.state = QDV_ONLINE_IDLE;
        qdv_timer_stop(g_onoff.delay_timer);
    }
    // The heartbeat uses the interval taken from the last successful reply.
    if (event == QDV_EVENT_ONLINE)
        qdv_timer_start(g_onoff.hello_timer, g_onoff.hello_s * 1000u, 1);
    // Only a closed socket stops heartbeats. After an offline event the hello timer keeps running,
    // and hello_fired skips sending while not online.
    if (event == QDV_EVENT_SOCKET_CLOSED)
        qdv_timer_stop(g_onoff.hello_timer);
}

}
