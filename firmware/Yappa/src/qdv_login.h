/* Login of the device: the login request with its TLVs, the reply with the
 * session tickets and keys, and the delayed retries with a back-off that
 * doubles from 1 s up to 300 s. Called by the SDK's state step. */
#ifndef QDV_LOGIN_H
#define QDV_LOGIN_H

#include <stdint.h>

#include "qdv_login_tlv_codec.h"
#include "qdv_records.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QDV_LOGIN_IDLE = 0,
    QDV_LOGIN_SENT = 1,
    QDV_LOGIN_DONE = 2,
    QDV_LOGIN_REFUSED = 3,
    QDV_LOGIN_REPLY = 4,
    QDV_LOGIN_DELAYED = 5,
    QDV_LOGIN_RELOGIN = 6
};

enum {
    QDV_LOGIN_CMD = 929,
    QDV_LOGIN_MAGIC = 258,
    QDV_LOGIN_TLV_MAX = 600,
    QDV_LOGIN_DEVBLOCK_MAX = 200,
    QDV_LOGIN_0x501_MAX = 100,
    QDV_LOGIN_BACKOFF_MAX_S = 300,
    QDV_LOGIN_TICKET_MAX = 800
};

/* The fixed key of TLV 0x501 (a deployment value shared with the service). */
#define QDV_LOGIN_DIN_KEY "yappa-din-key-16"

/* One step: 1 logged in, 0 in progress, -1 refused (a delayed retry starts). */
int qdv_login(void);
int qdv_login_get_state(void);
uint32_t qdv_login_backoff_s(void);
/* Sends the login request (re-login when relogin is set); 1 sent. */
int qdv_login_internalLogin(int relogin);
/* The login packet around an enciphered TLV body into buf; its length or 0. */
uint32_t qdv_login_rq_encoder(uint8_t kind, const uint8_t random_key[QDV_KEY_LEN], const uint8_t *tlv_body,
                              uint32_t tlv_len, uint8_t *buf, uint32_t cap);
void qdv_login_on_reply(uint16_t cmd, uint16_t seq, const uint8_t *body, uint32_t len, void *user);
void qdv_login_on_timeout(uint16_t cmd, uint16_t seq, void *user);
void qdv_login_init(void);
void qdv_login_handle_notify(int event);

#ifdef __cplusplus
}
#endif

#endif
