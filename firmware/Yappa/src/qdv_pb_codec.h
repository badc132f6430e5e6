/* Protobuf wire format for the SDK's message bodies: varints, fixed 32- and
 * 64-bit fields, length-delimited fields and nested messages. A nested
 * message gets a one-byte length placeholder that is widened to two bytes
 * when the message turns out longer than 127 bytes, so a nested message is
 * at most 16,383 bytes. */
#ifndef QDV_PB_CODEC_H
#define QDV_PB_CODEC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PB_WT_VARINT = 0, PB_WT_64BIT = 1, PB_WT_STRING = 2, PB_WT_32BIT = 5 };
enum { PB_SUBMSG_MAX = 16383, PB_VARINT_MAX_BYTES = 10 };

typedef struct pb_ostream {
    uint8_t *buf;
    uint32_t max;
    uint32_t written;
} pb_ostream_t;

typedef struct pb_istream {
    const uint8_t *buf;
    uint32_t left;
} pb_istream_t;

typedef int (*pb_encode_cb)(pb_ostream_t *stream, const void *arg);

pb_ostream_t pb_ostream_from_buffer(uint8_t *buf, uint32_t size);
pb_istream_t pb_istream_from_buffer(const uint8_t *buf, uint32_t size);

int pb_write(pb_ostream_t *s, const uint8_t *data, uint32_t n);
int pb_encode_varint(pb_ostream_t *s, uint64_t v);
int pb_encode_tag(pb_ostream_t *s, uint32_t wire_type, uint32_t field);
int pb_encode_uint32(pb_ostream_t *s, uint32_t field, uint32_t v);
/* Negative values take ten bytes, as the wire format defines for int32. */
int pb_encode_int32(pb_ostream_t *s, uint32_t field, int32_t v);
int pb_encode_uint64(pb_ostream_t *s, uint32_t field, uint64_t v);
int pb_encode_fixed32(pb_ostream_t *s, uint32_t field, uint32_t v);
int pb_encode_fixed64(pb_ostream_t *s, uint32_t field, uint64_t v);
int pb_encode_bytes(pb_ostream_t *s, uint32_t field, const uint8_t *data, uint32_t n);
int pb_encode_string(pb_ostream_t *s, uint32_t field, const char *text);
int pb_encode_submessage(pb_ostream_t *s, uint32_t field, pb_encode_cb encode, const void *arg);

/* data null: skip n bytes. */
int pb_read(pb_istream_t *s, uint8_t *data, uint32_t n);
int pb_readbyte(pb_istream_t *s, uint8_t *byte);
int pb_decode_varint(pb_istream_t *s, uint64_t *v);
/* Fails when the value does not fit 32 bits. */
int pb_decode_varint32(pb_istream_t *s, uint32_t *v);
/* *eof is 1 (and 0 returned) at the clean end of the stream. */
int pb_decode_tag(pb_istream_t *s, uint32_t *wire_type, uint32_t *field, int *eof);
int pb_skip_field(pb_istream_t *s, uint32_t wire_type);
int pb_decode_uint32(pb_istream_t *s, uint32_t *v);
/* Accepts the 32-bit and the sign-extended 64-bit forms. */
int pb_decode_int32(pb_istream_t *s, int32_t *v);
int pb_decode_uint64(pb_istream_t *s, uint64_t *v);
int pb_decode_fixed32(pb_istream_t *s, uint32_t *v);
int pb_decode_fixed64(pb_istream_t *s, uint64_t *v);
/* Copies a length-delimited value into dst (cap bytes). */
int pb_decode_bytes(pb_istream_t *s, uint8_t *dst, uint32_t cap, uint32_t *len);
/* A view of a length-delimited value. */
int pb_decode_bytes_view(pb_istream_t *s, const uint8_t **view, uint32_t *len);
/* A length-delimited value as a terminated text in dst (cap bytes). */
int pb_decode_text(pb_istream_t *s, char *dst, uint32_t cap);
/* The nested message as a stream of its own; the outer stream moves past it. */
int pb_decode_submessage(pb_istream_t *s, pb_istream_t *sub);

#ifdef __cplusplus
}
#endif

#endif
