/*
 * Encodes and decodes the SDK's message bodies field by field over the pb stream helpers. Encoders
 * nest through pb_encode_submessage callbacks: a SendRequest wraps a pack, the pack wraps a head
 * and a body, and the head wraps a content head and a routine head. Each layer logs its own
 * failure, so one bad field yields a log line for every enclosing level. Each decoder runs
 * for_each_field with a lambda that fills a zeroed output struct and returns 2 for fields it
 * ignores. These lambdas must stay capture-free so they convert to field_handler.
 */
#include "qdv_msg_codec.h"

#include "qdv_log.h"
#include "qdv_records.h"

#include <stdio.h>
#include <string.h>

namespace {

// Handler contract: return 1 when the field was consumed, 0 to abort the whole message, or 2 to
// have for_each_field skip a field the handler does not handle.
typedef int (*field_handler)(pb_istream_t *s, uint32_t field, uint32_t wire_type, void *out);

/* Runs the handler for every field of a message; a handler returns 2 for a
 * field it does not know, which is then skipped. */
int for_each_field(pb_istream_t *s, field_handler handle, void *out)
{
    // The loop ends only at the first tag read that does not succeed, and the result is whatever
    // eof the tag reader reported there. Success therefore depends on the stream having ended, not
    // on a tag error.
    for (;;) {
        uint32_t wt, field;
        int eof;
        if (!pb_decode_tag(s, &wt, &field, &eof))
            return eof;
        int r = handle(s, field, wt, out);
        // A 2 from the handler means the field is unknown. Skipping it keeps the stream aligned on
        // the next tag, and a failed skip then aborts like a handler failure.
        if (r == 2)
            r = pb_skip_field(s, wt);
        if (!r)
            return 0;
    }
}

// Each helper checks the wire type before reading, so a field with the expected number but another
// wire type fails the message instead of being misread.
int varint32_field(pb_istream_t *s, uint32_t wt, uint32_t *v) { return wt == PB_WT_VARINT && pb_decode_uint32(s, v); }
int varint64_field(pb_istream_t *s, uint32_t wt, uint64_t *v) { return wt == PB_WT_VARINT && pb_decode_uint64(s, v); }
int bytes_field(pb_istream_t *s, uint32_t wt, const uint8_t **v, uint32_t *n)
{
    return wt == PB_WT_STRING && pb_decode_bytes_view(s, v, n);
}
// Opens sub over the submessage so a nested decoder can read it with its own for_each_field loop.
int sub_field(pb_istream_t *s, uint32_t wt, pb_istream_t *sub) { return wt == PB_WT_STRING && pb_decode_submessage(s, sub); }

// Passes ok through unchanged so it can wrap any && chain, and logs text at error level only on
// failure.
int logged(int ok, const char *text)
{
    if (!ok)
        qdv_log(QDV_LOG_ERROR, "%s", text);
    return ok;
}

// Writes one data point as fields 1 to 5. Field 2 is omitted when the value is empty, field 3 is
// always the literal "string", and the sequence number travels as decimal text in field 4.
int encode_datapoint_item(pb_ostream_t *s, const void *arg)
{
    const msg_datapoint *p = (const msg_datapoint *)arg;
    // Eleven bytes hold the longest uint32 in decimal, 4294967295 (ten digits), plus the
    // terminator.
    char seq[MSG_DP_SEQ_TEXT_MAX + 1];
    snprintf(seq, sizeof seq, "%u", (unsigned)p->seq);
    return pb_encode_uint32(s, 1, p->id) && (p->value_len == 0 || pb_encode_bytes(s, 2, p->value, p->value_len)) &&
           pb_encode_string(s, 3, "string") && pb_encode_string(s, 4, seq) && pb_encode_int32(s, 5, p->ret_code);
}

// An acknowledgement is an error-code submessage with code 0 and empty text, followed by the
// cookie echoed back at field 2.
int encode_ack(pb_ostream_t *s, const uint8_t *cookie, uint32_t cookie_len)
{
    const msg_error_code ok = {0, {0}};
    return pb_encode_submessage(s, 1, encode_msg_error_code, &ok) && pb_encode_bytes(s, 2, cookie, cookie_len);
}

// Accepts one to ten ASCII digits only, so signs, spaces and empty text fail. The 64-bit
// accumulator cannot overflow for ten digits (at most 9999999999), which lets the range check
// below reject values such as "4294967296".
int parse_decimal(const uint8_t *text, uint32_t n, uint32_t *v)
{
    if (n == 0 || n > MSG_DP_SEQ_TEXT_MAX)
        return 0;
    uint64_t acc = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        acc = acc * 10 + (uint32_t)(text[i] - '0');
    }
    if (acc > 0xFFFFFFFFu)
        return 0;
    *v = (uint32_t)acc;
    return 1;
}

int decode_datapoint_item(pb_istream_t *s, msg_datapoint *p)
{
    // Zeroing first makes absent fields read as 0 and an absent value a null view of length 0.
    memset(p, 0, sizeof *p);
    return for_each_field(s, [](pb_istream_t *s, uint32_t f, uint32_t wt, void *o) -> int {
        msg_datapoint *p = (msg_datapoint *)o;
        const uint8_t *v;
        uint32_t n;
        switch (f) {
        case 1: return varint32_field(s, wt, &p->id);
        case 2: return bytes_field(s, wt, &p->value, &p->value_len);
        // Field 3 is read and dropped, but it must still be length-delimited or the point fails.
        case 3: return bytes_field(s, wt, &v, &n);
        // The text sequence must parse as a decimal uint32, otherwise the whole point fails.
        case 4: return bytes_field(s, wt, &v, &n) && parse_decimal(v, n, &p->seq);
        case 5: return wt == PB_WT_VARINT && pb_decode_int32(s, &p->ret_code);
        default: return 2;
        }
    }, p);
}

} // namespace

extern "C" {

// Writes InstInfo from the global hardware info. An over-long device id fails the message before
// any field is written. Fields 2 and 6 both carry MSG_APP_ID, and field 3 is always 0.
int encode_msg_instinfo(pb_ostream_t *s, const void *)
{
    const qdv_hardware_info &hw = g_hardwareInfo;
    const uint32_t id_len = hw.device_id_len <= QDV_DEVICE_ID_MAX ? hw.device_id_len : 0;
    return logged(hw.device_id_len <= QDV_DEVICE_ID_MAX && pb_encode_uint32(s, 1, MSG_INSTINFO_F1) &&
                      pb_encode_uint32(s, 2, MSG_APP_ID) && pb_encode_uint32(s, 3, 0) &&
                      pb_encode_uint32(s, 4, hw.value2) && pb_encode_uint32(s, 5, hw.product_id) &&
                      pb_encode_uint32(s, 6, MSG_APP_ID) && pb_encode_bytes(s, 7, hw.device_id, id_len),
                  "encode_msg_instinfo failed");
}

int encode_msg_instctrl(pb_ostream_t *s, const void *)
{
    // InstCtrl holds only the InstInfo, at field 3.
    return logged(pb_encode_submessage(s, 3, encode_msg_instinfo, nullptr), "encode_msg_instctrl failed");
}

int encode_msg_c2cinfo(pb_ostream_t *s, const void *arg)
{
    const msg_c2c_info *c = (const msg_c2c_info *)arg;
    return logged(pb_encode_uint64(s, 1, c->from_uin) && pb_encode_uint64(s, 2, c->to_uin) &&
                      pb_encode_uint32(s, 5, c->f5) && pb_encode_uint32(s, 6, c->f6),
                  "encode_msg_c2cinfo failed");
}

int encode_msg_c2sinfo(pb_ostream_t *s, const void *arg)
{
    const msg_c2s_info *c = (const msg_c2s_info *)arg;
    return logged(pb_encode_uint64(s, 1, c->from_uin) && pb_encode_uint32(s, 2, c->f2) && pb_encode_uint32(s, 3, c->f3),
                  "encode_msg_c2sinfo failed");
}

int encode_msg_contenthead(pb_ostream_t *s, const void *arg)
{
    const msg_content_head *c = (const msg_content_head *)arg;
    return logged(pb_encode_uint32(s, 1, c->msg_type) && pb_encode_uint32(s, 2, c->sub_type) &&
                      pb_encode_uint32(s, 3, c->seq) && pb_encode_uint32(s, 4, c->f4) && pb_encode_uint32(s, 5, 0) &&
                      pb_encode_uint32(s, 6, c->f6) && pb_encode_uint32(s, 7, c->f7),
                  "encode_msg_contenthead failed");
}

// Always writes the InstCtrl at field 3 first, then exactly one route submessage: C2C info at
// field 2 or C2S info at field 6. Any other route_type fails, so callers must set it before
// encoding.
int encode_msg_routinehead(pb_ostream_t *s, const void *arg)
{
    const msg_routine_head *r = (const msg_routine_head *)arg;
    int ok = pb_encode_submessage(s, 3, encode_msg_instctrl, nullptr);
    if (r->route_type == MSG_ROUTE_C2C)
        ok = ok && pb_encode_submessage(s, 2, encode_msg_c2cinfo, &r->c2c);
    else if (r->route_type == MSG_ROUTE_C2S)
        ok = ok && pb_encode_submessage(s, 6, encode_msg_c2sinfo, &r->c2s);
    else
        ok = 0;
    return logged(ok, "encode_msg_routinehead failed");
}

int encode_msg_head(pb_ostream_t *s, const void *arg)
{
    const msg_head *h = (const msg_head *)arg;
    return logged(pb_encode_submessage(s, 1, encode_msg_contenthead, &h->content) &&
                      pb_encode_submessage(s, 2, encode_msg_routinehead, &h->routine),
                  "encode_msg_head failed");
}

int encode_msg_body(pb_ostream_t *s, const void *arg)
{
    const msg_pack *p = (const msg_pack *)arg;
    return logged(pb_encode_bytes(s, 2, p->body, p->body_len), "encode_msg_body failed");
}

// Field 2 of the pack is a submessage whose own field 2 holds the body bytes, so the body is
// nested twice on the wire.
int encode_msg_pack(pb_ostream_t *s, const void *arg)
{
    const msg_pack *p = (const msg_pack *)arg;
    return logged(pb_encode_submessage(s, 1, encode_msg_head, &p->head) &&
                      pb_encode_submessage(s, 2, encode_msg_body, p),
                  "encode_msg_pack failed");
}

int encode_msg_send_request(pb_ostream_t *s, const msg_pack *pack)
{
    // A null pack fails and is logged instead of being dereferenced.
    return logged(pack && pb_encode_submessage(s, 1, encode_msg_pack, pack), "encode_msg_send_request failed");
}

// The cookie is always written, even when empty, while the session is left out at length 0. Fields
// 5 and 6 are the fixed MSG_SYNC_F5 and MSG_SYNC_F6.
int encode_msg_sync(pb_ostream_t *s, const msg_sync *m)
{
    return logged(m && pb_encode_bytes(s, 1, m->cookie, m->cookie_len) && pb_encode_uint32(s, 2, m->sync_flag) &&
                      (m->session_len == 0 || pb_encode_bytes(s, 3, m->session, m->session_len)) &&
                      pb_encode_uint32(s, 4, m->online_sync) && pb_encode_uint32(s, 5, MSG_SYNC_F5) &&
                      pb_encode_uint32(s, 6, MSG_SYNC_F6),
                  "encode_msg_sync failed");
}

int encode_msg_error_code(pb_ostream_t *s, const void *arg)
{
    const msg_error_code *e = (const msg_error_code *)arg;
    return logged(pb_encode_uint32(s, 1, e->code), "encode_msg_error_code failed");
}

int encode_msg_push_ack(pb_ostream_t *s, const uint8_t *cookie, uint32_t cookie_len)
{
    return logged(encode_ack(s, cookie, cookie_len), "encode_msg_push_ack:encode_msg_error_code failed");
}

int encode_msg_notify_ack(pb_ostream_t *s, const uint8_t *cookie, uint32_t cookie_len)
{
    return logged(encode_ack(s, cookie, cookie_len), "encode_msg_notify_ack:encode_msg_error_code failed");
}

// points may be null only when count is 0. The target is always written at field 1. Each point
// then becomes its own repeated field-2 submessage in array order, and the first failure stops the
// loop.
int encode_msg_datapoint(pb_ostream_t *s, const msg_datapoint_list *list)
{
    int ok = list && (list->count == 0 || list->points) && pb_encode_bytes(s, 1, list->target, list->target_len);
    for (uint32_t i = 0; ok && i < list->count; ++i)
        ok = pb_encode_submessage(s, 2, encode_datapoint_item, &list->points[i]);
    return logged(ok, "encode_msg_datapoint failed");
}

int decode_msg_c2cinfo(pb_istream_t *s, msg_c2c_info *out)
{
    memset(out, 0, sizeof *out);
    return logged(for_each_field(s, [](pb_istream_t *s, uint32_t f, uint32_t wt, void *o) -> int {
        msg_c2c_info *c = (msg_c2c_info *)o;
        switch (f) {
        case 1: return varint64_field(s, wt, &c->from_uin);
        case 2: return varint64_field(s, wt, &c->to_uin);
        case 5: return varint32_field(s, wt, &c->f5);
        case 6: return varint32_field(s, wt, &c->f6);
        default: return 2;
        }
    }, out), "decode_msg_c2cinfo failed");
}

int decode_msg_c2sinfo(pb_istream_t *s, msg_c2s_info *out)
{
    memset(out, 0, sizeof *out);
    return logged(for_each_field(s, [](pb_istream_t *s, uint32_t f, uint32_t wt, void *o) -> int {
        msg_c2s_info *c = (msg_c2s_info *)o;
        switch (f) {
        case 1: return varint64_field(s, wt, &c->from_uin);
        case 2: return varint32_field(s, wt, &c->f2);
        case 3: return varint32_field(s, wt, &c->f3);
        default: return 2;
        }
    }, out), "decode_msg_c2sinfo failed");
}

int decode_msg_contenthead(pb_istream_t *s, msg_content_head *out)
{
    memset(out, 0, sizeof *out);
    return logged(for_each_field(s, [](pb_istream_t *s, uint32_t f, uint32_t wt, void *o) -> int {
        msg_content_head *c = (msg_content_head *)o;
        uint32_t ignored;
        switch (f) {
        case 1: return varint32_field(s, wt, &c->msg_type);
        case 2: return varint32_field(s, wt, &c->sub_type);
        case 3: return varint32_field(s, wt, &c->seq);
        case 4: return varint32_field(s, wt, &c->f4);
        // Field 5 is read but discarded, matching the encoder, which always writes 0 there.
        case 5: return varint32_field(s, wt, &ignored);
        case 6: return varint32_field(s, wt, &c->f6);
        case 7: return varint32_field(s, wt, &c->f7);
        default: return 2;
        }
    }, out), "decode_msg_contenthead failed");
}

int decode_msg_routinehead(pb_istream_t *s, msg_routine_head *out)
{
    memset(out, 0, sizeof *out);
    return logged(for_each_field(s, [](pb_istream_t *s, uint32_t f, uint32_t wt, void *o) -> int {
        msg_routine_head *r = (msg_routine_head *)o;
        pb_istream_t sub;
        switch (f) {
        // route_type follows the last route field seen. If both 2 and 6 arrive, both structs are
        // filled and the later field decides route_type. It is set before the nested decode, so it
        // stays set even when that decode fails the message.
        case 2:
            r->route_type = MSG_ROUTE_C2C;
            return sub_field(s, wt, &sub) && decode_msg_c2cinfo(&sub, &r->c2c);
        case 6:
            r->route_type = MSG_ROUTE_C2S;
            return sub_field(s, wt, &sub) && decode_msg_c2sinfo(&sub, &r->c2s);
        default: return 2;
        }
    }, out), "decode_msg_routinehead failed");
}

int decode_msg_head(pb_istream_t *s, msg_head *out)
{
    memset(out, 0, sizeof *out);
    return logged(for_each_field(s, [](pb_istream_t *s, uint32_t f, uint32_t wt, void *o) -> int {
        msg_head *h = (msg_head *)o;
        pb_istream_t sub;
        switch (f) {
        case 1: return sub_field(s, wt, &sub) && decode_msg_contenthead(&sub, &h->content);
        case 2: return sub_field(s, wt, &sub) && decode_msg_routinehead(&sub, &h->routine);
        default: return 2;
        }
    }, out), "decode_msg_head failed");
}

int decode_msg_body(pb_istream_t *s, msg_pack *out)
{
    // Only the body view is reset, not the whole pack, because decode_msg_pack calls this after
    // the head may already be decoded into the same struct.
    out->body = nullptr;
    out->body_len = 0;
    return logged(for_each_field(s, [](pb_istream_t *s, uint32_t f, uint32_t wt, void *o) -> int {
        msg_pack *p = (msg_pack *)o;
        if (f != 2)
            return 2;
        return logged(bytes_field(s, wt, &p->body, &p->body_len), "decode_msg_body:pb_decode_bytes failed");
    }, out), "decode_msg_body failed");
}

int decode_msg_pack(pb_istream_t *s, msg_pack *out)
{
    memset(out, 0, sizeof *out);
    return logged(for_each_field(s, [](pb_istream_t *s, uint32_t f, uint32_t wt, void *o) -> int {
        msg_pack *p = (msg_pack *)o;
        pb_istream_t sub;
        switch (f) {
        case 1: return sub_field(s, wt, &sub) && decode_msg_head(&sub, &p->head);
        case 2: return sub_field(s, wt, &sub) && decode_msg_body(&sub, p);
        default: return 2;
        }
    }, out), "decode_msg_pack failed");
}

// Unlike most decoders, this one is not wrapped in logged. On success it logs the code and text at
// info level instead.
int decode_msg_error_code(pb_istream_t *s, msg_error_code *out)
{
    memset(out, 0, sizeof *out);
    int ok = for_each_field(s, [](pb_istream_t *s, uint32_t f, uint32_t wt, void *o) -> int {
        msg_error_code *e = (msg_error_code *)o;
        switch (f) {
        case 1: return varint32_field(s, wt, &e->code);
        // The text is limited to the buffer size passed here, MSG_ERROR_TEXT_MAX plus one bytes.
        case 2: return wt == PB_WT_STRING && pb_decode_text(s, e->text, sizeof e->text);
        default: return 2;
        }
    }, out);
    if (ok)
        qdv_log(QDV_LOG_INFO, "decode_msg_error_code,errcode:%u, errmsg is:%s", (unsigned)out->code, out->text);
    return ok;
}

int decode_msg_send_response(pb_istream_t *s, msg_error_code *out)
{
    memset(out, 0, sizeof *out);
    return for_each_field(s, [](pb_istream_t *s, uint32_t f, uint32_t wt, void *o) -> int {
        pb_istream_t sub;
        if (f != 1)
            return 2;
        // The response's error code sits at field 1 as a submessage, and other fields are skipped.
        return logged(sub_field(s, wt, &sub) && decode_msg_error_code(&sub, (msg_error_code *)o),
                      "decode_msg_send_response:decode_msg_error_code failed");
    }, out);
}

int decode_msg_push(pb_istream_t *s, msg_push *out)
{
    memset(out, 0, sizeof *out);
    return for_each_field(s, [](pb_istream_t *s, uint32_t f, uint32_t wt, void *o) -> int {
        msg_push *p = (msg_push *)o;
        pb_istream_t sub;
        switch (f) {
        case 1:
            // has_pack is set as soon as field 1 is seen, before its decode. A failing pack fails
            // the whole push in any case.
            p->has_pack = 1;
            return sub_field(s, wt, &sub) && decode_msg_pack(&sub, &p->pack);
        case 2:
            // Cookies longer than MSG_COOKIE_MAX (40 bytes) are rejected after reading, so an
            // over-long cookie fails the push.
            return logged(bytes_field(s, wt, &p->cookie, &p->cookie_len) && p->cookie_len <= MSG_COOKIE_MAX,
                          "decode_msg_push:pb_decode_bytes failed");
        case 3: return logged(varint32_field(s, wt, &p->need_sync), "decode_msg_push:pb_decode_uint32 failed");
        default: return 2;
        }
    }, out);
}

int decode_msg_notify(pb_istream_t *s, msg_notify *out)
{
    memset(out, 0, sizeof *out);
    return for_each_field(s, [](pb_istream_t *s, uint32_t f, uint32_t wt, void *o) -> int {
        msg_notify *n = (msg_notify *)o;
        switch (f) {
        case 1:
            // Same 40-byte cookie limit as the push.
            return logged(bytes_field(s, wt, &n->cookie, &n->cookie_len) && n->cookie_len <= MSG_COOKIE_MAX,
                          "decode_msg_notify:pb_decode_bytes failed");
        case 2: return varint32_field(s, wt, &n->need_sync);
        default: return 2;
        }
    }, out);
}

int decode_msg_datapoint(pb_istream_t *s, msg_datapoint_list *out)
{
    // Only target and count are reset. points and capacity come from the caller and must be set
    // before the call.
    out->target = nullptr;
    out->target_len = 0;
    out->count = 0;
    return for_each_field(s, [](pb_istream_t *s, uint32_t f, uint32_t wt, void *o) -> int {
        msg_datapoint_list *l = (msg_datapoint_list *)o;
        pb_istream_t sub;
        switch (f) {
        case 1: return bytes_field(s, wt, &l->target, &l->target_len);
        case 2:
            // Each field-2 point is decoded into the next free slot. A null array, a full array
            // (count equal to capacity) or a bad point fails the whole list. With capacity 16, for
            // example, a 17th point aborts decoding although 16 were stored.
            if (!l->points || l->count >= l->capacity || !sub_field(s, wt, &sub) ||
                !decode_datapoint_item(&sub, &l->points[l->count])) {
                qdv_log(QDV_LOG_ERROR, "decode_msg_datapoint:pb_decode_submessage failed");
                return 0;
            }
            // count grows only after a point decoded fully, so it counts complete entries only.
            ++l->count;
            return 1;
        default: return 2;
        }
    }, out);
}

}
