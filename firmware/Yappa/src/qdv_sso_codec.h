/* The SSO layer: the outer frame of every request to the cloud service and
 * of every reply from it. The body is enciphered with ku_symmetry_encrypt2. */
#ifndef QDV_SSO_CODEC_H
#define QDV_SSO_CODEC_H

#include <stdint.h>

#include "qdv_buffer.h"
#include "qdv_records.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QDV_SSO_VERSION = 2000,
    QDV_SSO_ENC_SESSION = 1, /* body under the session key */
    QDV_SSO_ENC_LOGIN = 2,   /* body under the fixed login key */
    QDV_SSO_FIXED_BYTE = 20,
    QDV_SSO_APP_ID = 0x20029C2C,
    QDV_SSO_TICKET_MAX = 80,
    QDV_SSO_SVC_CMD_MAX = 49, /* characters, without terminator */
    QDV_SSO_COOKIE_MAX = 8,
    QDV_SSO_RET_TEXT_MAX = 127,
    QDV_SSO_NET_BLOCK_LEN = 16,
    QDV_SSO_DEVICE_TEXT_MAX = 2 * QDV_DEVICE_ID_MAX,
    QDV_SSO_UTF16_BUF = 74, /* base-16 UTF-16 text of the identifier, terminated */
    QDV_SSO_BODY_MAX = 1024,
    QDV_SSO_KEY_MAX = 20
};

/* Values of the SSO header and body of one request (`g_SSOData`). */
typedef struct qdv_sso_data {
    uint32_t version;
    uint8_t enc_type;
    uint8_t d2_len;
    uint8_t d2[QDV_SSO_TICKET_MAX];
    uint8_t uin_text_len;
    char uin_text[QDV_UIN_TEXT_MAX + 1];
    uint32_t seq;
    uint32_t app_id;
    uint8_t net_block[QDV_SSO_NET_BLOCK_LEN];
    uint8_t a2_len;
    uint8_t a2[QDV_SSO_TICKET_MAX];
    uint8_t svc_cmd_len;
    char svc_cmd[QDV_SSO_SVC_CMD_MAX + 1];
    uint8_t cookie_len;
    uint8_t cookie[QDV_SSO_COOKIE_MAX];
    uint8_t device_text_len;
    char device_text[QDV_SSO_DEVICE_TEXT_MAX + 1];
    const uint8_t *body; /* business body, borrowed */
    uint32_t body_len;
} qdv_sso_data;

extern qdv_sso_data g_SSOData;

/* A decoded reply. The business body points into plain[]. */
typedef struct qdv_sso_rsp {
    uint32_t version;
    uint8_t flag;
    uint8_t enc_type;
    char uin_text[QDV_UIN_TEXT_MAX + 1];
    uint32_t seq;
    uint32_t ret_code;
    uint32_t rsp_flag;
    char ret_text[QDV_SSO_RET_TEXT_MAX + 1];
    char svc_cmd[QDV_SSO_SVC_CMD_MAX + 1];
    uint8_t cookie_len;
    uint8_t cookie[QDV_SSO_COOKIE_MAX];
    uint32_t compress;
    const uint8_t *busi;
    uint32_t busi_len;
    uint32_t plain_len;
    uint8_t plain[QDV_SSO_BODY_MAX];
} qdv_sso_rsp;

/* Base-16 text of bytes as UTF-16 code units, terminated; 0 when it does not
 * fit (cap in code units, including the terminator). */
int bi_encode16(const uint8_t *data, uint32_t n, uint16_t *out, uint32_t cap);
/* UTF-16 (terminated) to UTF-8 (terminated); the length written without the
 * terminator, or -1 when it does not fit or the text is malformed. */
int UTF16toUTF8(const uint16_t *in, char *out, uint32_t cap);
/* Device identifier bytes to the SSO device text; 0 when the identifier is
 * longer than 18 bytes. */
int qdv_sso_device_text(const uint8_t *id, uint32_t n, char *out, uint32_t cap, uint8_t *out_len);

/* The fixed login key, assembled when a packet needs it. */
void qdv_sso_login_key(uint8_t key[QDV_KEY_LEN]);

int qdv_sso_packet_encoder(qdv_buffer *buf, const qdv_sso_data *sso, const uint8_t *key);
int qdv_sso_packet_decoder(const uint8_t *data, uint32_t len, qdv_sso_rsp *out, const uint8_t *key, uint32_t key_len);

#ifdef __cplusplus
}
#endif

#endif
