/*
 * Packs and unpacks big-endian integers and raw byte runs over a caller-owned array, using a
 * cursor struct that is either a writer or a reader. Writers reserve space and readers consume it
 * through two small helpers that compare the request with cap minus pos, so pos never passes cap
 * and a refused call leaves pos as it was. Length-prefixed writes check the prefix and body
 * together before writing anything, and the L32 reader rewinds when its prefix is bad. The get and
 * put helpers work on raw pointers and do no bounds check of their own.
 */
#include "qdv_buffer.h"

#include <string.h>

extern "C" {

uint16_t qdv_get_be16(const uint8_t *p) { return (uint16_t)((p[0] << 8) | p[1]); }

uint32_t qdv_get_be32(const uint8_t *p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

uint64_t qdv_get_be64(const uint8_t *p)
{
    // High word first: the four bytes at p give bits 63 to 32, and the next four give the low
    // word.
    return ((uint64_t)qdv_get_be32(p) << 32) | qdv_get_be32(p + 4);
}

void qdv_put_be16(uint8_t *p, uint16_t v)
{
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}

void qdv_put_be32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

void qdv_put_be64(uint8_t *p, uint64_t v)
{
    qdv_put_be32(p, (uint32_t)(v >> 32));
    qdv_put_be32(p + 4, (uint32_t)v);
}

void qdv_buffer_init_writer(qdv_buffer *b, uint8_t *data, uint32_t cap)
{
    b->wr = data;
    b->rd = data;
    // A null array gives capacity 0, so every later write or read fails instead of touching
    // memory.
    b->cap = data ? cap : 0;
    b->pos = 0;
}

void qdv_buffer_init_reader(qdv_buffer *b, const uint8_t *data, uint32_t len)
{
    b->wr = nullptr;
    b->rd = data;
    b->cap = data ? len : 0;
    b->pos = 0;
}

uint32_t qdv_buffer_left(const qdv_buffer *b) { return b->cap - b->pos; }

static uint8_t *reserve(qdv_buffer *b, uint32_t n)
{
    // Comparing n with the space left, rather than pos + n with cap, cannot wrap, because pos
    // never exceeds cap.
    if (!b->wr || n > b->cap - b->pos)
        return nullptr;
    uint8_t *p = b->wr + b->pos;
    b->pos += n;
    return p;
}

int qdv_buffer_write_uint8(qdv_buffer *b, uint8_t v)
{
    uint8_t *p = reserve(b, 1);
    if (!p)
        return 0;
    *p = v;
    return 1;
}

int qdv_buffer_write_uint16(qdv_buffer *b, uint16_t v)
{
    uint8_t *p = reserve(b, 2);
    if (!p)
        return 0;
    qdv_put_be16(p, v);
    return 1;
}

int qdv_buffer_write_uint32(qdv_buffer *b, uint32_t v)
{
    uint8_t *p = reserve(b, 4);
    if (!p)
        return 0;
    qdv_put_be32(p, v);
    return 1;
}

int qdv_buffer_write_uint64(qdv_buffer *b, uint64_t v)
{
    uint8_t *p = reserve(b, 8);
    if (!p)
        return 0;
    qdv_put_be64(p, v);
    return 1;
}

int qdv_buffer_write_bytes(qdv_buffer *b, const void *data, uint32_t n)
{
    if (n && !data)
        return 0;
    uint8_t *p = reserve(b, n);
    if (!p)
        return n == 0 && b->wr != nullptr;
    // Skipping memcpy for zero bytes lets a null data pointer pass when n is 0.
    if (n)
        memcpy(p, data, n);
    return 1;
}

int qdv_buffer_set_uint16(qdv_buffer *b, uint32_t at, uint16_t v)
{
    // Only bytes already written can be patched: at + 2 must not pass pos. The test is done by
    // subtraction so a huge at cannot wrap. With pos 10, at 8 passes and at 9 fails.
    if (!b->wr || at > b->pos || b->pos - at < 2)
        return 0;
    qdv_put_be16(b->wr + at, v);
    return 1;
}

int qdv_buffer_set_uint32(qdv_buffer *b, uint32_t at, uint32_t v)
{
    if (!b->wr || at > b->pos || b->pos - at < 4)
        return 0;
    qdv_put_be32(b->wr + at, v);
    return 1;
}

/* Length-prefixed writes check the whole field first so that a failure
 * leaves nothing half-written. */
int qdv_buffer_write_l32(qdv_buffer *b, const void *data, uint32_t n)
{
    // The bound keeps n + 4 from wrapping. With n of 6 the prefix written is 10, since it counts
    // its own four bytes. Once this check passes, both writes below are sure to fit.
    if (!b->wr || n > 0xFFFFFFFBu || n + 4 > b->cap - b->pos || (n && !data))
        return 0;
    qdv_buffer_write_uint32(b, n + 4);
    return qdv_buffer_write_bytes(b, data, n);
}

int qdv_buffer_write_l16(qdv_buffer *b, const void *data, uint32_t n)
{
    // n + 2 must fit the 16-bit prefix, so n is at most 65,533.
    if (!b->wr || n > 0xFFFDu || n + 2 > b->cap - b->pos || (n && !data))
        return 0;
    qdv_buffer_write_uint16(b, (uint16_t)(n + 2));
    return qdv_buffer_write_bytes(b, data, n);
}

int qdv_buffer_write_lv16(qdv_buffer *b, const void *data, uint32_t n)
{
    if (!b->wr || n > 0xFFFFu || n + 2 > b->cap - b->pos || (n && !data))
        return 0;
    qdv_buffer_write_uint16(b, (uint16_t)n);
    return qdv_buffer_write_bytes(b, data, n);
}

static const uint8_t *consume(qdv_buffer *b, uint32_t n)
{
    if (!b->rd || n > b->cap - b->pos)
        return nullptr;
    const uint8_t *p = b->rd + b->pos;
    b->pos += n;
    return p;
}

int qdv_buffer_read_uint8(qdv_buffer *b, uint8_t *v)
{
    const uint8_t *p = consume(b, 1);
    if (!p)
        return 0;
    *v = *p;
    return 1;
}

int qdv_buffer_read_uint16(qdv_buffer *b, uint16_t *v)
{
    const uint8_t *p = consume(b, 2);
    if (!p)
        return 0;
    *v = qdv_get_be16(p);
    return 1;
}

int qdv_buffer_read_uint32(qdv_buffer *b, uint32_t *v)
{
    const uint8_t *p = consume(b, 4);
    if (!p)
        return 0;
    *v = qdv_get_be32(p);
    return 1;
}

int qdv_buffer_read_uint64(qdv_buffer *b, uint64_t *v)
{
    const uint8_t *p = consume(b, 8);
    if (!p)
        return 0;
    *v = qdv_get_be64(p);
    return 1;
}

int qdv_buffer_read_bytes(qdv_buffer *b, uint32_t n, const uint8_t **view)
{
    if (!b->rd || n > b->cap - b->pos)
        return 0;
    *view = b->rd + b->pos;
    b->pos += n;
    return 1;
}

int qdv_buffer_read_copy_bytes(qdv_buffer *b, uint32_t n, void *dst, uint32_t dst_cap)
{
    // Both checks come before consume, so a refused copy does not advance the reader.
    if (n > dst_cap || (n && !dst))
        return 0;
    const uint8_t *p = consume(b, n);
    if (!p)
        return 0;
    if (n)
        memcpy(dst, p, n);
    return 1;
}

int qdv_buffer_read_l32(qdv_buffer *b, const uint8_t **view, uint32_t *n)
{
    uint32_t at = b->pos;
    uint32_t len;
    if (!qdv_buffer_read_uint32(b, &len))
        return 0;
    // A prefix under 4 cannot count itself. pos is put back to before the prefix, so the caller
    // sees no partial read. A prefix of 10 followed by six bytes gives n of 6.
    if (len < 4 || len - 4 > qdv_buffer_left(b)) {
        b->pos = at;
        return 0;
    }
    *n = len - 4;
    return qdv_buffer_read_bytes(b, len - 4, view);
}

}
