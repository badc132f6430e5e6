/* Message bodies of the SDK in the protobuf wire format: the SendRequest
 * with its head and routing, synchronisation, acknowledgements, error codes
 * and data points. Decoded byte fields are views into the input. */
#ifndef QDV_MSG_CODEC_H
#define QDV_MSG_CODEC_H

#include <stdint.h>

#include "qdv_pb_codec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Limits and fixed wire values shared by the codec. MSG_INSTINFO_F1 and MSG_APP_ID go into
   InstInfo, and MSG_SYNC_F5 and MSG_SYNC_F6 go into the sync message. MSG_DP_SEQ_TEXT_MAX, ten
   digits, covers any uint32 in decimal. */
enum {
    MSG_ROUTE_C2C = 1,
    MSG_ROUTE_C2S = 2,
    MSG_INSTINFO_F1 = 1020,
    MSG_APP_ID = 0x20029C2C,
    MSG_SYNC_F5 = 1,
    MSG_SYNC_F6 = 800,
    /* The error text holds at most 127 characters, and the struct reserves one more byte for the
       terminator. */
    MSG_ERROR_TEXT_MAX = 127,
    /* Cookies longer than this are rejected by the push and notify decoders. */
    MSG_COOKIE_MAX = 40,
    MSG_DP_SEQ_TEXT_MAX = 10
};

/* Holds content head fields 1 to 4, 6 and 7. Field 5 has no member because it is always written as
   0 and dropped on decode. */
typedef struct msg_content_head {
    uint32_t msg_type;
    uint32_t sub_type;
    uint32_t seq;
    uint32_t f4;
    uint32_t f6;
    uint32_t f7;
} msg_content_head;

typedef struct msg_c2c_info {
    uint64_t from_uin;
    uint64_t to_uin;
    uint32_t f5;
    uint32_t f6;
} msg_c2c_info;

typedef struct msg_c2s_info {
    uint64_t from_uin;
    uint32_t f2;
    uint32_t f3;
} msg_c2s_info;

/* Both route structs are present, but only the one named by route_type is encoded. A decoded head
   without any route field keeps route_type 0. */
typedef struct msg_routine_head {
    uint32_t route_type; /* MSG_ROUTE_C2C or MSG_ROUTE_C2S */
    msg_c2c_info c2c;
    msg_c2s_info c2s;
} msg_routine_head;

typedef struct msg_head {
    msg_content_head content;
    msg_routine_head routine;
} msg_head;

/* body is a byte view. On decode it points into the input buffer, and on encode it must stay valid
   until encoding ends. */
typedef struct msg_pack {
    msg_head head;
    const uint8_t *body;
    uint32_t body_len;
} msg_pack;

typedef struct msg_error_code {
    uint32_t code;
    char text[MSG_ERROR_TEXT_MAX + 1];
} msg_error_code;

/* cookie and session are borrowed views, and a session_len of 0 omits the session field. */
typedef struct msg_sync {
    const uint8_t *cookie;
    uint32_t cookie_len;
    uint32_t sync_flag;
    const uint8_t *session;
    uint32_t session_len;
    uint32_t online_sync;
} msg_sync;

/* has_pack tells whether field 1 was present; without it, pack stays zeroed. */
typedef struct msg_push {
    uint8_t has_pack;
    msg_pack pack;
    const uint8_t *cookie;
    uint32_t cookie_len;
    uint32_t need_sync;
} msg_push;

typedef struct msg_notify {
    const uint8_t *cookie;
    uint32_t cookie_len;
    uint32_t need_sync;
} msg_notify;

/* seq goes on the wire as decimal text, not as a varint. */
typedef struct msg_datapoint {
    uint32_t id;
    const uint8_t *value;
    uint32_t value_len;
    uint32_t seq;
    int32_t ret_code;
} msg_datapoint;

/* When encoding, points must hold count entries and capacity is unused. When decoding, count is
   reset and filled up to capacity. */
typedef struct msg_datapoint_list {
    const uint8_t *target;
    uint32_t target_len;
    msg_datapoint *points; /* caller's array */
    uint32_t count;
    uint32_t capacity;     /* decoding: room in points */
} msg_datapoint_list;

/* InstInfo takes its values from the hardware info. */
int encode_msg_instinfo(pb_ostream_t *s, const void *unused);
int encode_msg_instctrl(pb_ostream_t *s, const void *unused);
int encode_msg_c2cinfo(pb_ostream_t *s, const void *c2c);
int encode_msg_c2sinfo(pb_ostream_t *s, const void *c2s);
int encode_msg_contenthead(pb_ostream_t *s, const void *content);
int encode_msg_routinehead(pb_ostream_t *s, const void *routine);
int encode_msg_head(pb_ostream_t *s, const void *head);
/* Takes the whole pack although it encodes only the body view. */
int encode_msg_body(pb_ostream_t *s, const void *pack);
int encode_msg_pack(pb_ostream_t *s, const void *pack);
int encode_msg_send_request(pb_ostream_t *s, const msg_pack *pack);
int encode_msg_sync(pb_ostream_t *s, const msg_sync *sync);
int encode_msg_error_code(pb_ostream_t *s, const void *code);
int encode_msg_push_ack(pb_ostream_t *s, const uint8_t *cookie, uint32_t cookie_len);
int encode_msg_notify_ack(pb_ostream_t *s, const uint8_t *cookie, uint32_t cookie_len);
int encode_msg_datapoint(pb_ostream_t *s, const msg_datapoint_list *list);

int decode_msg_c2cinfo(pb_istream_t *s, msg_c2c_info *out);
int decode_msg_c2sinfo(pb_istream_t *s, msg_c2s_info *out);
int decode_msg_contenthead(pb_istream_t *s, msg_content_head *out);
int decode_msg_routinehead(pb_istream_t *s, msg_routine_head *out);
int decode_msg_head(pb_istream_t *s, msg_head *out);
int decode_msg_body(pb_istream_t *s, msg_pack *out);
int decode_msg_pack(pb_istream_t *s, msg_pack *out);
int decode_msg_error_code(pb_istream_t *s, msg_error_code *out);
int decode_msg_send_response(pb_istream_t *s, msg_error_code *out);
int decode_msg_push(pb_istream_t *s, msg_push *out);
int decode_msg_notify(pb_istream_t *s, msg_notify *out);
int decode_msg_datapoint(pb_istream_t *s, msg_datapoint_list *out);

#ifdef __cplusplus
}
#endif

#endif
