/*
 * Sends data points and text messages through the task queue and dispatches received data points.
 * Outgoing points are encoded into a static record and queued for the "im_msg.device_report"
 * service, and the cookie is later handed to on_send_result. A destination uin of 0 reports to the
 * service; any other uin targets that uin. Incoming pushes are decoded into a stack array: text
 * points (id 9999) are parsed as JSON and passed to on_receive_text, and the rest go to
 * on_receive_datapoint. init_datapoint installs the callbacks in g_cb, and both paths read them.
 */
#include "qdv_msg_datapoint.h"

#include <stdio.h>
#include <string.h>

#include "qdv_json.h"
#include "qdv_log.h"
#include "qdv_records.h"
#include "qdv_state.h"
#include "qdv_sys.h"

namespace {

const char kSvcReport[] = "im_msg.device_report";
qdv_datapoint_callbacks g_cb;

void on_result(uint32_t result, uint32_t cookie)
{
    if (g_cb.on_send_result)
        g_cb.on_send_result(cookie, result);
}

int queue_points(uint64_t to_uin, const qdv_datapoint *points, uint32_t count, uint32_t cookie, const char *who)
{
    if (!points || !count)
        return QDV_ERR_PARAM;
    // The record is static, so it outlives the call, and each call reuses and overwrites it.
    static qdv_msg_record record;
    msg_center_prepare(&record, QDV_MSG_SUB_DATAPOINT, to_uin);
    pb_ostream_t s = pb_ostream_from_buffer(record.body, sizeof record.body);
    // Encodes with an empty target and uses count as capacity. The const_cast is needed only
    // because the list type holds a non-const pointer.
    const msg_datapoint_list list = {nullptr, 0, const_cast<msg_datapoint *>(points), count, count};
    if (!encode_msg_datapoint(&s, &list)) {
        qdv_log(QDV_LOG_ERROR, "[datapoint]%s:encode_msg_datapoint failed", who);
        return QDV_ERR_TOO_LONG;
    }
    record.body_len = (uint16_t)s.written;
    if (!qdv_taskqueue_push(kSvcReport, &record, on_result, cookie)) {
        qdv_log(QDV_LOG_ERROR, "[datapoint]%s:%s failed", who, to_uin ? "send_cc_msg" : "send_cs_msg");
        return QDV_ERR_QUEUE_FULL;
    }
    return 0;
}

// Estimates server time in seconds from the server time recorded at the last online reply plus the
// local time elapsed since then. Example: server 1,000,000 ms, local mark 5,000 ms and now 8,500
// ms give (1,000,000 + 3,500) / 1000 = 1003.
uint32_t server_time_s()
{
    const uint64_t now = qdv_time_get_sysclock();
    return (uint32_t)((g_misc_info.server_time_ms + (now - g_misc_info.local_time_ms)) / 1000u);
}

void on_text(uint64_t from, const qdv_datapoint &p)
{
    char json[QDV_DP_JSON_BUF + 1];
    // Values longer than 480 bytes are cut to 480, so the copy plus the terminator fits json.
    const uint32_t n = p.value_len < QDV_DP_JSON_BUF ? p.value_len : (uint32_t)QDV_DP_JSON_BUF;
    memcpy(json, p.value, n);
    json[n] = '\0';
    qdv_log(QDV_LOG_INFO, "on_recv_datapoint_for_text_msg: [%s]", json);
    char text[QDV_DP_JSON_BUF + 1];
    uint32_t time_s = 0;
    if (!qdv_parse_text_msg(json, n, text, sizeof text, &time_s))
        return;
    if (g_cb.on_receive_text)
        g_cb.on_receive_text(from, text, time_s);
}

void datapoint_push(const qdv_pushed_msg *msg)
{
    qdv_datapoint points[QDV_DP_RECV_MAX];
    // At most QDV_DP_RECV_MAX (16) points are accepted. A push with more fails to decode, and
    // nothing is delivered.
    msg_datapoint_list list = {nullptr, 0, points, 0, QDV_DP_RECV_MAX};
    pb_istream_t s = pb_istream_from_buffer(msg->body, msg->body_len);
    if (!decode_msg_datapoint(&s, &list)) {
        qdv_log(QDV_LOG_ERROR, "[datapoint]on_datapoint_push_msg:decode_msg_datapoint failed");
        return;
    }
    uint32_t plain = 0;
    // Text points are handled one by one while the others are compacted to the front in order. For
    // example, ids 5, 9999, 7 give one text callback and leave points 5, 7 with plain = 2. Their
    // values still point into msg->body.
    for (uint32_t i = 0; i < list.count; ++i) {
        if (points[i].id == QDV_DP_TEXT_ID)
            on_text(msg->from_uin, points[i]);
        else
            points[plain++] = points[i];
    }
    if (plain && g_cb.on_receive_datapoint)
        g_cb.on_receive_datapoint(msg->from_uin, points, plain);
}

/* Appends c escaped as JSON requires; false when the limit is reached. */
bool put_escaped(char *out, uint32_t *at, uint32_t limit, unsigned char c)
{
    char esc[8];
    const char *s = esc;
    switch (c) {
    case '"': s = "\\\""; break;
    case '\\': s = "\\\\"; break;
    case '\b': s = "\\b"; break;
    case '\f': s = "\\f"; break;
    case '\n': s = "\\n"; break;
    case '\r': s = "\\r"; break;
    case '\t': s = "\\t"; break;
    default:
        if (c < 0x20)
            snprintf(esc, sizeof esc, "\\u%04x", c);
        else {
            esc[0] = (char)c;
            esc[1] = '\0';
        }
    }
    const uint32_t n = (uint32_t)strlen(s);
    // Using >= keeps the end of the appended text strictly below limit, so at least one byte stays
    // free.
    if (*at + n >= limit)
        return false;
    memcpy(out + *at, s, n);
    *at += n;
    return true;
}

} // namespace

extern "C" {

void init_datapoint(const qdv_datapoint_callbacks *cb)
{
    // A null table clears every callback. Because each init entry point registers the push sink,
    // the three are interchangeable.
    g_cb = cb ? *cb : qdv_datapoint_callbacks{};
    msg_center_reg_svr_msg_push_sink(QDV_MSG_TYPE_DEVICE, QDV_MSG_SUB_DATAPOINT, datapoint_push);
}

void init_datapoint_for_file_msg(const qdv_datapoint_callbacks *cb) { init_datapoint(cb); }
void qdv_init_text_msg(const qdv_datapoint_callbacks *cb) { init_datapoint(cb); }

int report_datapoint(const qdv_datapoint *points, uint32_t count, uint32_t cookie)
{
    return queue_points(0, points, count, cookie, "report_datapoint");
}

int send_cc_datapoint(uint64_t to_uin, const qdv_datapoint *points, uint32_t count, uint32_t cookie)
{
    if (!to_uin)
        return QDV_ERR_PARAM;
    return queue_points(to_uin, points, count, cookie, "send_cc_datapoint");
}

int format_datapoint_2_json(const char *text, int32_t value, uint32_t time_s, char *out, uint32_t cap)
{
    // The JSON is capped at 478 bytes even when cap is larger. For example, text "hi", value 1 and
    // time 100 give {"value":1,"appear_time":100,"msg_time":100,"text":"hi"}, where time_s fills
    // both time keys.
    const uint32_t limit = cap < QDV_DP_JSON_LIMIT ? cap : (uint32_t)QDV_DP_JSON_LIMIT;
    int head = snprintf(out, cap, "{\"value\":%d,\"appear_time\":%u,\"msg_time\":%u,\"text\":\"", (int)value,
                        (unsigned)time_s, (unsigned)time_s);
    if (head < 0 || (uint32_t)head >= limit)
        return -1;
    uint32_t at = (uint32_t)head;
    for (const char *p = text; *p; ++p)
        if (!put_escaped(out, &at, limit, (unsigned char)*p))
            return -1;
    // The two closing characters plus the terminator must fit, so at + 2 must stay below limit.
    // The returned length excludes the terminator.
    if (at + 2 >= limit)
        return -1;
    out[at++] = '"';
    out[at++] = '}';
    out[at] = '\0';
    return (int)at;
}

int send_text_msg(const char *text, uint32_t cookie, int32_t value)
{
    // Text over 400 characters is rejected before escaping can make it longer.
    if (!text || strlen(text) > QDV_DP_TEXT_MAX)
        return QDV_ERR_PARAM;
    char json[QDV_DP_JSON_BUF];
    const int n = format_datapoint_2_json(text, value, server_time_s(), json, sizeof json);
    if (n < 0) {
        qdv_log(QDV_LOG_ERROR, "[datapoint]send_text_msg failed, format_datapoint_2_json failed");
        return QDV_ERR_TOO_LONG;
    }
    qdv_log(QDV_LOG_INFO, "[msg-json]format_datapoint_2_json,json is:%s\n", json);
    // The cookie doubles as the point's seq, and ret_code is 0.
    const qdv_datapoint point = {QDV_DP_TEXT_ID, (const uint8_t *)json, (uint32_t)n, cookie, 0};
    return queue_points(0, &point, 1, cookie, "send_text_msg");
}

int qdv_parse_text_msg(const char *json, size_t len, char *text, uint32_t cap, uint32_t *time_s)
{
    qdv_json_value v;
    if (!qdv_json_parse_object(json, len, "text", &v) || v.kind != QDV_JSON_STRING) {
        qdv_log(QDV_LOG_ERROR, "on_recv_datapoint_for_text_msg -- qdv_json_parse_object failed: ep[%s]",
                qdv_json_get_ep());
        return 0;
    }
    const int n = qdv_json_unescape(v.start, v.len, text, cap);
    if (n < 0) {
        qdv_log(QDV_LOG_ERROR, "on_recv_datapoint_for_text_msg: rollback escaping failed");
        return 0;
    }
    qdv_json_value t;
    // msg_time wins, and time is tried only when msg_time is not found. *time_s keeps its prior
    // value unless the key found holds a number.
    if ((qdv_json_parse_object(json, len, "msg_time", &t) || qdv_json_parse_object(json, len, "time", &t)) &&
        t.kind == QDV_JSON_NUMBER)
        *time_s = (uint32_t)t.number;
    return 1;
}

}
