/* The message centre: messages to the service with a retrying cache (5
 * entries, each sent at most 4 times), pushed messages with a memory of the
 * last 100 received (a message pushed twice is acknowledged twice and
 * delivered once), push sinks by message type, and message synchronisation.
 * Messages cached when the connection drops are sent again once the device
 * is back online; every callback fires exactly once. */
#ifndef QDV_MSG_CENTER_H
#define QDV_MSG_CENTER_H

#include <stdint.h>

#include "qdv_msg_codec.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QDV_MSG_CACHE_MAX = 5,
    QDV_MSG_SVC_MAX = 30,
    QDV_MSG_RECORD_MAX = 880,
    QDV_MSG_BODY_MAX = 780,
    QDV_MSG_SEND_BUF = 1024,
    QDV_MSG_RETRIES_MAX = 3,  /* sends after the first */
    QDV_MSG_RECVED_MAX = 100,
    QDV_MSG_SINKS_MAX = 10,
    QDV_MSG_SYNC_COOKIE_MAX = 40,
    QDV_MSG_SYNC_CHAIN_MAX = 16, /* follow-up syncs of one start */
    QDV_MSG_TYPE_DEVICE = 561,
    QDV_MSG_SUB_DATAPOINT = 9,
    QDV_MSG_SUB_BINDER = 18,
    QDV_MSG_SUB_OTA = 24
};

/* The input of the SendRequest encoder. */
typedef struct qdv_msg_record {
    msg_content_head content;
    msg_routine_head routine;
    uint16_t body_len;
    uint8_t body[QDV_MSG_BODY_MAX];
} qdv_msg_record;

/* result: the service's error code, or 0x20002 when no reply came. */
typedef void (*qdv_msg_cb)(uint32_t result, uint32_t cookie);

/* A pushed message as a sink sees it. */
typedef struct qdv_pushed_msg {
    uint64_t from_uin;
    uint32_t msg_type;
    uint32_t sub_type;
    uint32_t seq;
    uint32_t time_s; /* ContentHead field 4 */
    const uint8_t *body;
    uint32_t body_len;
} qdv_pushed_msg;
typedef void (*qdv_push_sink)(const qdv_pushed_msg *msg);

void msg_center_init(void);
/* Sends a cached message (the record of the entry with that cookie). */
int msg_center_send_msg(const char *svc_cmd, uint32_t len, const qdv_msg_record *record, qdv_msg_cb cb,
                        uint32_t cookie);
/* 1 stored, 0 full. */
int msg_center_push_msg_to_cache(const char *svc_cmd, const qdv_msg_record *record, qdv_msg_cb cb, uint32_t cookie);
uint32_t msg_center_cached(void);
int msg_center_reg_svr_msg_push_sink(uint32_t msg_type, uint32_t sub_type, qdv_push_sink sink);
int msg_center_send_sync_msg(uint32_t online_sync);
void msg_center_init_sync(void);
uint32_t msg_center_get_next_seq(void);
/* Fills the content head (type, sub-type, a new sequence) and the route. */
void msg_center_prepare(qdv_msg_record *record, uint32_t sub_type, uint64_t to_uin);
/* The pushed-message entry points (service commands im_push.msg_push and
 * im_push.msg_notify). */
void msg_center_on_push(const uint8_t *body, uint32_t len);
void msg_center_on_notify(const uint8_t *body, uint32_t len);
/* Decoded push to the sinks, unless it was received before. 1 delivered. */
int msg_center_on_svr_push_msg(const msg_pack *pack);
void msg_center_handle_notify(int event);
/* A sync reply: 1 ErrorCode, 2 server time, 3 sync flag (1 or 2: more to
 * fetch), 4 cookie (at most 40 bytes), 5 Pack for each message. */
void msg_center_sync_on_reply(const uint8_t *body, uint32_t len);
void msg_center_forget_platform(void);

/* Puts a message into the cache and sends it (SDK thread). */
int send_cs_msg(const char *svc_cmd, qdv_msg_record *record, qdv_msg_cb cb, uint32_t cookie);
int send_cc_msg(const char *svc_cmd, qdv_msg_record *record, qdv_msg_cb cb, uint32_t cookie);
int send_sync_msg(uint32_t online_sync);
int reg_svr_msg_push_sink(uint32_t msg_type, uint32_t sub_type, qdv_push_sink sink);
void init_sync_msg(void);

/* The application's queue: messages built by application tasks, sent by the
 * SDK thread while online. Guarded by its own lock. */
enum { QDV_TASKQUEUE_MAX = 4 };
/* 1 queued, 0 full. */
int qdv_taskqueue_push(const char *svc_cmd, const qdv_msg_record *record, qdv_msg_cb cb, uint32_t cookie);
/* Moves one queued message into the cache and sends it; 1 when one went. */
int qdv_taskqueue_send_msg_packet(void);
uint32_t qdv_taskqueue_count(void);
void qdv_taskqueue_init(void);
void qdv_taskqueue_forget_platform(void);

#ifdef __cplusplus
}
#endif

#endif
