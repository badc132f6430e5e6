/* Login TLVs: u16 tag, u16 length of the value, value (big-endian). Each
 * tag has one capacity, shared by encoder, decoder and the records; a value
 * longer than its capacity is refused. */
#ifndef QDV_LOGIN_TLV_CODEC_H
#define QDV_LOGIN_TLV_CODEC_H

#include <stdint.h>

#include "qdv_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    TLV_0x161_DATA_MAX = 500, /* after its leading u16 */
    TLV_0x0A_TEXT_MAX = 100,
    TLV_SIG_ROLLBACK_MAX = 30 /* tag 0x172 */
};

typedef struct tlv_text {
    const void *data;
    uint16_t len;
} tlv_text;

typedef struct tlv_0x124_value {
    tlv_text os;      /* "RTOS" */
    tlv_text os_ver;  /* "1.0" */
    uint16_t net_type;
    tlv_text apn;     /* empty */
    tlv_text region;  /* "China" */
    tlv_text extra;   /* empty */
} tlv_0x124_value;

typedef struct tlv_0x0a_value {
    uint16_t code1;
    uint16_t code2;
    char text[TLV_0x0A_TEXT_MAX + 1];
} tlv_0x0a_value;

/* The capacity of a tag's value; 0 for a tag without one. */
uint32_t qdv_tlv_capacity(uint16_t tag);

int tlv_0x100_encode(qdv_buffer *b, uint16_t v0, uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5);
int tlv_0x116_encode(qdv_buffer *b, uint8_t v0, uint32_t v1, uint32_t v2, uint8_t count, const uint32_t *list);
int tlv_0x142_encode(qdv_buffer *b, uint16_t v0, tlv_text text);
int tlv_0x145_encode(qdv_buffer *b, const uint8_t *guid, uint16_t n);
int tlv_0x08_encode(qdv_buffer *b, uint16_t v0, uint32_t v1, uint16_t v2);
int tlv_0x177_encode(qdv_buffer *b, uint8_t v0, uint32_t v1, tlv_text text);
int tlv_0x124_encode(qdv_buffer *b, const tlv_0x124_value *v);
int tlv_0x128_encode(qdv_buffer *b, uint16_t v0, const uint8_t seven[7], tlv_text t1, tlv_text t2, tlv_text t3);
int tlv_0x147_encode(qdv_buffer *b, uint32_t v0, tlv_text t1, tlv_text t2, uint32_t v1);
int tlv_0x154_encode(qdv_buffer *b, uint32_t v);
/* Raw-byte TLVs (0x16E, 0x160, 0x144, 0x500, 0x501, 0x104, 0x172, ...). */
int tlv_bytes_encode(qdv_buffer *b, uint16_t tag, const void *data, uint32_t n);

/* The raw-byte request TLVs by name. */
int tlv_0x16e_encode(qdv_buffer *b, const void *data, uint32_t n);
int tlv_0x160_encode(qdv_buffer *b, const void *data, uint32_t n);
int tlv_0x144_encode(qdv_buffer *b, const void *data, uint32_t n);
int tlv_0x500_encode(qdv_buffer *b, const void *data, uint32_t n);
int tlv_0x501_encode(qdv_buffer *b, const void *data, uint32_t n);
int tlv_0x104_encode(qdv_buffer *b, const void *data, uint32_t n);
int tlv_0x172_encode(qdv_buffer *b, const void *data, uint32_t n);

/* The next TLV of a list; the value must lie within what remains. */
int tlv_read(qdv_buffer *b, uint16_t *tag, const uint8_t **value, uint16_t *len);
/* Copies a received value into dst, refusing one above the tag's capacity. */
int tlv_bytes_decode(uint16_t tag, const uint8_t *value, uint32_t n, uint8_t *dst, uint32_t dst_cap, uint32_t *out_len);
/* The byte-valued reply TLVs by name, each refusing a value above its
 * capacity (0x500 250, 0x119 800, 0x10A 80, 0x10C 16, 0x10D 100, 0x143 80,
 * 0x305 20, 0x172 30). */
int tlv_0x500_decode(const uint8_t *value, uint32_t n, uint8_t *dst, uint32_t dst_cap, uint32_t *out_len);
int tlv_0x119_decode(const uint8_t *value, uint32_t n, uint8_t *dst, uint32_t dst_cap, uint32_t *out_len);
int tlv_0x10a_decode(const uint8_t *value, uint32_t n, uint8_t *dst, uint32_t dst_cap, uint32_t *out_len);
int tlv_0x10c_decode(const uint8_t *value, uint32_t n, uint8_t *dst, uint32_t dst_cap, uint32_t *out_len);
int tlv_0x10d_decode(const uint8_t *value, uint32_t n, uint8_t *dst, uint32_t dst_cap, uint32_t *out_len);
int tlv_0x143_decode(const uint8_t *value, uint32_t n, uint8_t *dst, uint32_t dst_cap, uint32_t *out_len);
int tlv_0x305_decode(const uint8_t *value, uint32_t n, uint8_t *dst, uint32_t dst_cap, uint32_t *out_len);
int tlv_0x172_decode(const uint8_t *value, uint32_t n, uint8_t *dst, uint32_t dst_cap, uint32_t *out_len);
/* 0x161: u16 then at most 500 bytes. */
int tlv_0x161_decode(const uint8_t *value, uint32_t n, uint16_t *head, const uint8_t **data, uint32_t *data_len);
/* 0x0A: u16, u16, u16 length, at most 100 bytes of text (terminated). */
int tlv_0x0a_decode(const uint8_t *value, uint32_t n, tlv_0x0a_value *out);
/* Looks up a tag in a list of count TLVs; 1 and a view when found. */
int tlv_find(const uint8_t *list, uint32_t n, uint32_t count, uint16_t tag, const uint8_t **value, uint16_t *len);

#ifdef __cplusplus
}
#endif

#endif
