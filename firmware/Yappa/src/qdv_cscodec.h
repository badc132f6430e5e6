/* The CS layer: the business frame of device-to-cloud commands, wrapped in
 * the SSO layer. One packet buffer (`g_cscodecData`) holds the last packet
 * built or the last body decoded. Used from the SDK thread only. */
#ifndef QDV_CSCODEC_H
#define QDV_CSCODEC_H

#include <stdint.h>

#include "qdv_buffer.h"
#include "qdv_sso_codec.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QDV_CS_STX = 0x02,
    QDV_CS_ETX = 0x03,
    QDV_CS_VERSION = 8002,
    QDV_CS_PACKET_MAX = 1024,
    QDV_CS_DEVICE_HEAD_LEN = 32, /* STX to the reserved word */
    QDV_CS_SERVER_HEAD_LEN = 9,  /* STX, length, version, command, sequence */
    QDV_CS_SERVER_EXT_LEN = 8,   /* the account id */
    QDV_CS_SERVER_MIN_LEN = QDV_CS_SERVER_HEAD_LEN + QDV_CS_SERVER_EXT_LEN + 1
};

typedef struct qdv_cscodec_data {
    uint8_t buf[QDV_CS_PACKET_MAX];
    uint16_t len;
    uint8_t sso_key[QDV_SSO_KEY_MAX];
    uint8_t sso_key_len;
} qdv_cscodec_data;

extern qdv_cscodec_data g_cscodecData;

/* One request to encode. */
typedef struct qdv_cs_request {
    const char *svc_cmd;
    const uint8_t *body;
    uint32_t body_len;
    uint8_t ready; /* 1: the body goes into the SSO layer as it is */
    uint8_t login; /* 1: a login command, SSO type 2 under the login key */
} qdv_cs_request;

/* Sizes of the server's CS head and of its extension. */
uint32_t qdv_csprotocol_get_svrpkghead_len(void);
uint32_t qdv_csprotocol_get_svrpkgext2_len(void);

void qdv_cscodec_init(void);
/* Tickets (at most 80 bytes each) and the session key (at most 20 bytes, at
 * least 16 are used). */
int qdv_cscodec_set_sso_param(const uint8_t *d2, uint32_t d2_len, const uint8_t *a2, uint32_t a2_len,
                              const uint8_t *key, uint32_t key_len);
/* Fixed parts from the hardware info; 0 when the device identifier is too
 * long for its text. */
int qdv_cscodec_InitOptionAndDeviceParam(void);
int qdv_cscodec_set_cookie(const uint8_t *cookie, uint32_t len);

/* The CS packet for (cmd, seq, body) into buf. */
int qdv_cscodec_EncodePacketEx(qdv_buffer *buf, uint16_t cmd, uint16_t seq, const uint8_t *body, uint32_t body_len);
/* The whole request (CS inside SSO) into g_cscodecData. */
int qdv_cscodec_EncodeDataWithZslogin(const qdv_cs_request *req, uint16_t cmd, uint16_t seq);
/* is_cs 0: the bytes are taken as they are. Else the CS packet is checked and
 * its body copied into g_cscodecData; *mismatch is 1 when it carries another
 * account id than the device's. */
int qdv_cscodec_DecodePacketEx(const uint8_t *src, uint32_t len, uint16_t *cmd, uint16_t *seq, uint8_t *mismatch,
                               int is_cs);
int qdv_cscodec_GetPacketBuf(const uint8_t **data, uint32_t *len);
/* The SSO layer of a reply, under the stored session key. */
int qdv_cscodec_decoder_sso_head(const uint8_t *data, uint32_t len, qdv_sso_rsp *out);

#ifdef __cplusplus
}
#endif

#endif
