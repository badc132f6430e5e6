/* The login packet layer: a clear part (version, kind, the random key and,
 * for kind 1, the registration blob) followed by a part enciphered with
 * ku_symmetry_encrypt2 (kind 1 under the device key, kind 2 under the random
 * key sent in front). Replies are deciphered with the device key and, when
 * that fails, with the random key. */
#ifndef QDV_ZSLOGIN_CODEC_H
#define QDV_ZSLOGIN_CODEC_H

#include <stdint.h>

#include "qdv_buffer.h"
#include "qdv_login_tlv_codec.h"
#include "qdv_records.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ZSLOGIN_VERSION = 1,
    ZSLOGIN_KIND_BLOB = 1,     /* carries the registration blob */
    ZSLOGIN_KIND_ROLLBACK = 2, /* carries the rollback value as TLV 0x172 */
    ZSLOGIN_MAGIC = 0x0102,
    ZSLOGIN_TRAN_HEAD_LEN = 14,
    ZSLOGIN_TAG_ERROR = 10,
    ZSLOGIN_TAG_KEPT = 353,
    ZSLOGIN_TAG_ROLLBACK = 370,
    ZSLOGIN_BODY_MAX = 800,
    ZSLOGIN_PLAIN_MAX = 1024
};

/* Transfer head: u16 50, u32 product id, u64 account id. */
typedef struct zslogin_tran_cld_head {
    uint16_t version;
    uint32_t product_id;
    uint64_t uin;
} zslogin_tran_cld_head;

typedef struct zslogin_pkg_rq {
    uint8_t kind;
    uint8_t cmd;
    uint32_t head1; /* the product id for SIM-card registration */
    uint32_t head2; /* 29963 for SIM-card registration */
    uint16_t head3;
    zslogin_tran_cld_head tran;
    uint8_t flag;
    uint8_t sig_len; /* kind 2: the rollback value */
    uint8_t sig[TLV_SIG_ROLLBACK_MAX];
    uint32_t body_word;
    const uint8_t *body;
    uint32_t body_len;
} zslogin_pkg_rq;

typedef struct zslogin_pkg_rs {
    uint8_t version;
    uint8_t cmd;
    uint16_t head_word;
    uint8_t result;
    uint16_t tlv_count;
    uint8_t has_error;
    tlv_0x0a_value error;
    uint16_t kept_len; /* TLV 353 */
    uint8_t kept[2 + TLV_0x161_DATA_MAX];
    uint8_t sig_len;   /* tag 370 inside TLV 353 */
    uint8_t sig[TLV_SIG_ROLLBACK_MAX];
    const uint8_t *body; /* into plain[] */
    uint32_t body_len;
    uint8_t plain[ZSLOGIN_PLAIN_MAX];
} zslogin_pkg_rs;

void zslogin_tran_cld_head_init(zslogin_tran_cld_head *head);
void zslogin_pkg_rq_init(zslogin_pkg_rq *rq, uint8_t kind, uint8_t cmd);
int zslogin_pkg_rq_encoder(qdv_buffer *buf, const zslogin_pkg_rq *rq);
void zslogin_pkg_rs_init(zslogin_pkg_rs *rs);
int zslogin_pkg_rs_decoder(const uint8_t *data, uint32_t len, zslogin_pkg_rs *rs);
int zslogin_tlv_0xa_decoder(const uint8_t *value, uint32_t n, tlv_0x0a_value *out);

#ifdef __cplusplus
}
#endif

#endif
