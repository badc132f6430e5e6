/* SIM-card registration packets: a cloud head (14 bytes), a database head
 * (28 bytes) and TLVs (u16 tag, u16 length) 33 to 39. The upload-info and
 * query-info requests carry their TLVs in tag order; replies are decoded in
 * the same order, each tag at most once, unknown tags skipped. */
#ifndef QDV_SIMCARD_DEV_REG_CODEC_H
#define QDV_SIMCARD_DEV_REG_CODEC_H

#include <stdint.h>

#include "qdv_buffer.h"
#include "qdv_login_tlv_codec.h"
#include "qdv_records.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    SIMREG_TLV_SIM_BLOB = 33,
    SIMREG_TLV_U64 = 34,
    SIMREG_TLV_TEXT1 = 35,
    SIMREG_TLV_TEXT2 = 36,
    SIMREG_TLV_REQUEST = 37,
    SIMREG_TLV_TEXT3 = 38,
    SIMREG_TLV_RESULT = 39,
    SIMREG_TEXT_MAX = 64,
    SIMREG_REQUEST_MAX = 64,
    SIMREG_RESULT_MAX = 512,
    SIMREG_QRSIG_MAX = 30,
    DB_PKG_HEAD_LEN = 28,
    CLD_PKG_HEAD_LEN = 14,
    CLD_PKG_HEAD_DEFAULT = 50,
    DB_PKG_HEAD_DEFAULT_B2 = 4
};

typedef struct db_pkg_pair {
    uint16_t key;
    uint32_t value;
} db_pkg_pair;

typedef struct db_pkg_head {
    uint16_t w1;
    uint16_t w2;
    db_pkg_pair pairs[3];
    uint16_t w3;
    uint8_t b1;
    uint8_t b2; /* 4 by default */
    uint16_t w4;
} db_pkg_head;

typedef struct cld_pkg_head {
    uint16_t version; /* 50 by default */
    uint32_t word;
    uint64_t uin;
} cld_pkg_head;

typedef struct simcard_text {
    const char *data;
    uint16_t len;
} simcard_text;

typedef struct simcard_upload_rq {
    cld_pkg_head cld;
    db_pkg_head db;
    uint64_t id;           /* TLV 34 */
    simcard_text text1;    /* TLV 35 */
    simcard_text text2;    /* TLV 36 */
    const uint8_t *request; /* TLV 37: the 16-byte random value */
    uint16_t request_len;
    simcard_text text3;    /* TLV 38 */
} simcard_upload_rq;

typedef struct simcard_query_rq {
    cld_pkg_head cld;
    db_pkg_head db;
    uint64_t id;            /* TLV 34 */
    const uint8_t *qrsig;   /* TLV 37: the query signature */
    uint16_t qrsig_len;
} simcard_query_rq;

/* A decoded reply: the heads and a view of each TLV 33-39 (null if absent). */
typedef struct simcard_rsp {
    cld_pkg_head cld;
    db_pkg_head db;
    const uint8_t *tlv[7];
    uint16_t tlv_len[7];
} simcard_rsp;

/* TLV 39 of an upload reply: u32 result, u16 + signature, u32 expire time,
 * u32 query time (seconds). */
typedef struct simcard_upload_result {
    uint32_t result;
    uint8_t qrsig_len;
    uint8_t qrsig[SIMREG_QRSIG_MAX];
    uint32_t expire_s;
    uint32_t query_s;
} simcard_upload_result;

/* TLV 39 of a query reply: u32 status, u64 account id, then u16-length
 * SIM-registration data, login token and account key. */
typedef struct simcard_query_result {
    uint32_t status;
    uint64_t uin;
    uint16_t sim_reg_len;
    uint8_t sim_reg[QDV_SIM_REG_DATA_MAX];
    uint16_t token_len;
    uint8_t token[QDV_TOKEN_MAX];
    uint16_t key_len;
    uint8_t key[QDV_KEY_LEN];
} simcard_query_result;

void db_pkg_head_init(db_pkg_head *h);
int db_pkg_head_encode(qdv_buffer *b, const db_pkg_head *h);
int db_pkg_head_decode(qdv_buffer *b, db_pkg_head *h);
void cld_pkg_head_init(cld_pkg_head *h);
int cld_pkg_head_encode(qdv_buffer *b, const cld_pkg_head *h);
int cld_pkg_head_decode(qdv_buffer *b, cld_pkg_head *h);

int simcard_dev_reg_tlv33_encode(qdv_buffer *b, const uint8_t *blob, uint16_t n);
int simcard_dev_reg_tlv34_encode(qdv_buffer *b, uint64_t v);
int simcard_dev_reg_tlv34_decode(const uint8_t *value, uint16_t n, uint64_t *v);
int simcard_dev_reg_text_encode(qdv_buffer *b, uint16_t tag, simcard_text t); /* 35, 36, 38 */
int simcard_dev_reg_tlv35_encode(qdv_buffer *b, simcard_text t);
int simcard_dev_reg_tlv36_encode(qdv_buffer *b, simcard_text t);
int simcard_dev_reg_tlv38_encode(qdv_buffer *b, simcard_text t);
int simcard_dev_reg_tlv37_encode(qdv_buffer *b, const uint8_t *data, uint16_t n);
int simcard_dev_reg_tlv39_upload_decode(const uint8_t *value, uint16_t n, simcard_upload_result *out);
int simcard_dev_reg_tlv39_query_decode(const uint8_t *value, uint16_t n, simcard_query_result *out);

int qdv_simcard_dev_reg_upload_info_encoder(qdv_buffer *b, const simcard_upload_rq *rq);
int qdv_simcard_dev_reg_query_info_encoder(qdv_buffer *b, const simcard_query_rq *rq);
int qdv_simcard_dev_reg_rsp_decoder(const uint8_t *data, uint32_t len, simcard_rsp *out);

#ifdef __cplusplus
}
#endif

#endif
