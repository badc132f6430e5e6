/* Byte-buffer writer/reader used by every packet layer of the cloud SDK.
 * All multi-byte integers are big-endian (network order). Every operation
 * checks the capacity first and returns 1 on success, 0 when it does not fit;
 * a failed operation leaves the buffer unchanged. */
#ifndef QDV_BUFFER_H
#define QDV_BUFFER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qdv_buffer {
    uint8_t *wr;       /* destination of a writer, null for a reader */
    const uint8_t *rd; /* bytes a reader consumes (a writer reads its own) */
    uint32_t cap;      /* writer: capacity; reader: length of the input */
    uint32_t pos;      /* bytes written or consumed so far */
} qdv_buffer;

void qdv_buffer_init_writer(qdv_buffer *b, uint8_t *data, uint32_t cap);
void qdv_buffer_init_reader(qdv_buffer *b, const uint8_t *data, uint32_t len);
uint32_t qdv_buffer_left(const qdv_buffer *b);

int qdv_buffer_write_uint8(qdv_buffer *b, uint8_t v);
int qdv_buffer_write_uint16(qdv_buffer *b, uint16_t v);
int qdv_buffer_write_uint32(qdv_buffer *b, uint32_t v);
int qdv_buffer_write_uint64(qdv_buffer *b, uint64_t v);
int qdv_buffer_write_bytes(qdv_buffer *b, const void *data, uint32_t n);
/* Patch a value at an earlier position (which must already be written). */
int qdv_buffer_set_uint16(qdv_buffer *b, uint32_t at, uint16_t v);
int qdv_buffer_set_uint32(qdv_buffer *b, uint32_t at, uint32_t v);
/* L32: u32 (n + 4) then the n bytes; L16: u16 (n + 2) then the bytes. */
int qdv_buffer_write_l32(qdv_buffer *b, const void *data, uint32_t n);
int qdv_buffer_write_l16(qdv_buffer *b, const void *data, uint32_t n);
/* u16 length then the bytes (a length that does not count itself). */
int qdv_buffer_write_lv16(qdv_buffer *b, const void *data, uint32_t n);

int qdv_buffer_read_uint8(qdv_buffer *b, uint8_t *v);
int qdv_buffer_read_uint16(qdv_buffer *b, uint16_t *v);
int qdv_buffer_read_uint32(qdv_buffer *b, uint32_t *v);
int qdv_buffer_read_uint64(qdv_buffer *b, uint64_t *v);
/* A view of the next n bytes (no copy). */
int qdv_buffer_read_bytes(qdv_buffer *b, uint32_t n, const uint8_t **view);
/* Copy the next n bytes; fails when n exceeds dst_cap or what remains. */
int qdv_buffer_read_copy_bytes(qdv_buffer *b, uint32_t n, void *dst, uint32_t dst_cap);
/* L32 field: the length must be at least 4 and its body must lie within
 * what remains; gives a view of the body and its length. */
int qdv_buffer_read_l32(qdv_buffer *b, const uint8_t **view, uint32_t *n);

uint16_t qdv_get_be16(const uint8_t *p);
uint32_t qdv_get_be32(const uint8_t *p);
uint64_t qdv_get_be64(const uint8_t *p);
void qdv_put_be16(uint8_t *p, uint16_t v);
void qdv_put_be32(uint8_t *p, uint32_t v);
void qdv_put_be64(uint8_t *p, uint64_t v);

#ifdef __cplusplus
}
#endif

#endif
