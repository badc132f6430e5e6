/* The request processor: sends requests through the CS and SSO layers, keeps
 * a table of the requests that await a reply (15 entries, 10 s deadline),
 * matches replies by sequence and hands server pushes to the handler
 * registered for their service command. SDK thread only. */
#ifndef QDV_CSPROCESSOR_H
#define QDV_CSPROCESSOR_H

#include <stdint.h>

#include "qdv_cscodec.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QDV_CSP_ENTRIES = 15,
    QDV_CSP_DEADLINE_S = 10,
    QDV_CSP_TIMER_MS = 10000,
    QDV_CSP_DETECT_MAX = 33, /* shorter packets go to the detect callback first */
    QDV_CSP_PUSH_HANDLERS = 8
};

/* body stays valid only during the call. */
typedef void (*qdv_reply_cb)(uint16_t cmd, uint16_t seq, const uint8_t *body, uint32_t len, void *user);
typedef void (*qdv_timeout_cb)(uint16_t cmd, uint16_t seq, void *user);
/* A push: the business body of the server's packet. */
typedef void (*qdv_push_cb)(const uint8_t *body, uint32_t len);
/* 1 when the short packet was the reply it waited for. */
typedef int (*qdv_detect_cb)(const uint8_t *packet, uint32_t len);

typedef struct qdv_reply_record {
    qdv_reply_cb on_reply;
    qdv_timeout_cb on_timeout;
    void *user;
} qdv_reply_record;

void qdv_csprocessor_init(void);
/* Sends req as command cmd; reply null: no reply awaited. The sequence
 * used is returned through seq_out when not null. 1 sent, 0 not. */
int qdv_csprocessor_sendData(const qdv_cs_request *req, uint16_t cmd, const qdv_reply_record *reply, uint16_t *seq_out);
/* Sends bytes as they are on the stream and keeps cb for short replies. */
int qdv_csprocessor_sendDetectPkg(const uint8_t *data, uint32_t len, qdv_detect_cb cb);
void qdv_csprocessor_onRecvData(const uint8_t *packet, uint32_t len);
/* 1, or 0 when the table of push handlers is full. */
int qdv_csprocessor_reg_push(const char *svc_cmd, qdv_push_cb cb);
/* Entries in use. */
uint32_t qdv_csprocessor_pending(void);
void qdv_csprocessor_handle_notify(int event);

/* The server-list push ("ConfigPushSvc.PushReq"): applied and stored only
 * when the whole push is well formed. 1 applied. */
int qdv_svrlist_on_push(const uint8_t *body, uint32_t len);

#ifdef __cplusplus
}
#endif

#endif
