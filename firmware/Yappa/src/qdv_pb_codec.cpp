/*
 * Encodes and decodes the protobuf wire format on caller-owned buffers. An output stream counts
 * written bytes against a fixed capacity and rejects any write that would pass it. An input stream
 * is a pointer and a remaining count that every read advances. Decoders return 1 or 0 and log the
 * cause of a failure. pb_decode_tag reports the clean end of a stream through eof, which message
 * loops check to tell a finished message from a broken one.
 */
#include "qdv_pb_codec.h"

#include "qdv_log.h"

#include <string.h>

namespace {

/* Reads a varint; logs under the caller's name when it fails. */
int read_varint(pb_istream_t *s, uint64_t *v)
{
    uint64_t result = 0;
    for (int i = 0; i < PB_VARINT_MAX_BYTES; ++i) {
        uint8_t byte;
        if (!pb_readbyte(s, &byte))
            return 0;
        /* The tenth byte may carry only the top bit of a 64-bit value. */
        if (i == PB_VARINT_MAX_BYTES - 1 && byte > 1) {
            qdv_log(QDV_LOG_ERROR, "pb error:varint overflow");
            return 0;
        }
        // Each byte carries 7 bits, least significant group first, with bit 7 set on every byte
        // but the last: 0xAC 0x02 gives 0x2C | (0x02 << 7) = 300.
        result |= (uint64_t)(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80)) {
            *v = result;
            return 1;
        }
    }
    qdv_log(QDV_LOG_ERROR, "pb error:varint overflow");
    return 0;
}

} // namespace

extern "C" {

pb_ostream_t pb_ostream_from_buffer(uint8_t *buf, uint32_t size)
{
    // A null buffer gets capacity 0, so every write on it fails.
    pb_ostream_t s = {buf, buf ? size : 0, 0};
    return s;
}

pb_istream_t pb_istream_from_buffer(const uint8_t *buf, uint32_t size)
{
    pb_istream_t s = {buf, buf ? size : 0};
    return s;
}

int pb_write(pb_ostream_t *s, const uint8_t *data, uint32_t n)
{
    // Comparing n with the room left, instead of adding n to written, keeps the check free of
    // overflow. A zero-length write with null data succeeds.
    if (!s || !s->buf || n > s->max - s->written || (n && !data))
        return 0;
    if (n)
        memcpy(s->buf + s->written, data, n);
    s->written += n;
    return 1;
}

int pb_encode_varint(pb_ostream_t *s, uint64_t v)
{
    uint8_t tmp[PB_VARINT_MAX_BYTES];
    uint32_t n = 0;
    // The do-while emits one byte even for 0. 300 becomes 0xAC 0x02, and a value with bit 63 set
    // takes ten bytes.
    do {
        uint8_t byte = (uint8_t)(v & 0x7F);
        v >>= 7;
        tmp[n++] = (uint8_t)(byte | (v ? 0x80 : 0));
    } while (v);
    return pb_write(s, tmp, n);
}

int pb_encode_tag(pb_ostream_t *s, uint32_t wire_type, uint32_t field)
{
    // Field numbers stop at 2^29-1 so that the tag, field << 3 with the wire type in the low three
    // bits, fits the 32 bits pb_decode_tag accepts. Field 3 with wire type 2 gives 0x1A.
    if (field == 0 || field > 0x1FFFFFFF)
        return 0;
    return pb_encode_varint(s, ((uint64_t)field << 3) | wire_type);
}

int pb_encode_uint32(pb_ostream_t *s, uint32_t field, uint32_t v)
{
    return pb_encode_tag(s, PB_WT_VARINT, field) && pb_encode_varint(s, v);
}

int pb_encode_int32(pb_ostream_t *s, uint32_t field, int32_t v)
{
    return pb_encode_tag(s, PB_WT_VARINT, field) && pb_encode_varint(s, (uint64_t)(int64_t)v);
}

int pb_encode_uint64(pb_ostream_t *s, uint32_t field, uint64_t v)
{
    return pb_encode_tag(s, PB_WT_VARINT, field) && pb_encode_varint(s, v);
}

int pb_encode_fixed32(pb_ostream_t *s, uint32_t field, uint32_t v)
{
    uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    return pb_encode_tag(s, PB_WT_32BIT, field) && pb_write(s, b, 4);
}

int pb_encode_fixed64(pb_ostream_t *s, uint32_t field, uint64_t v)
{
    uint8_t b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = (uint8_t)(v >> (8 * i));
    return pb_encode_tag(s, PB_WT_64BIT, field) && pb_write(s, b, 8);
}

int pb_encode_bytes(pb_ostream_t *s, uint32_t field, const uint8_t *data, uint32_t n)
{
    return pb_encode_tag(s, PB_WT_STRING, field) && pb_encode_varint(s, n) && pb_write(s, data, n);
}

int pb_encode_string(pb_ostream_t *s, uint32_t field, const char *text)
{
    const char *t = text ? text : "";
    return pb_encode_bytes(s, field, (const uint8_t *)t, (uint32_t)strlen(t));
}

int pb_encode_submessage(pb_ostream_t *s, uint32_t field, pb_encode_cb encode, const void *arg)
{
    if (!s || !s->buf || !encode)
        return 0;
    // The tag is written first, then one byte is left free for the length, which is why written
    // must stay below max. The nested message is encoded straight after that byte. Any failure
    // rewinds written to start and so removes the tag as well.
    const uint32_t start = s->written;
    if (!pb_encode_tag(s, PB_WT_STRING, field) || s->written >= s->max) {
        s->written = start;
        return 0;
    }
    const uint32_t len_at = s->written;
    pb_ostream_t sub = pb_ostream_from_buffer(s->buf + len_at + 1, s->max - len_at - 1);
    if (!encode(&sub, arg)) {
        s->written = start;
        return 0;
    }
    const uint32_t n = sub.written;
    if (n <= 0x7F) {
        s->buf[len_at] = (uint8_t)n;
        s->written = len_at + 1 + n;
        return 1;
    }
    // Two length bytes hold up to 16,383. The body moves up one byte to make room, so a body that
    // already reached the end of the buffer fails here. Example: n = 200 gives 0xC8 then 0x01.
    if (n > PB_SUBMSG_MAX || s->max - len_at < n + 2) {
        qdv_log(QDV_LOG_ERROR, "pb_encode_submessage:no room for length, size:%u", (unsigned)n);
        s->written = start;
        return 0;
    }
    memmove(s->buf + len_at + 2, s->buf + len_at + 1, n);
    s->buf[len_at] = (uint8_t)(0x80 | (n & 0x7F));
    s->buf[len_at + 1] = (uint8_t)(n >> 7);
    s->written = len_at + 2 + n;
    return 1;
}

int pb_read(pb_istream_t *s, uint8_t *data, uint32_t n)
{
    // A null data pointer only advances past n bytes, which is how fields are skipped.
    if (!s || n > s->left)
        return 0;
    if (data && n)
        memcpy(data, s->buf, n);
    s->buf += n;
    s->left -= n;
    return 1;
}

int pb_readbyte(pb_istream_t *s, uint8_t *byte)
{
    if (!s || s->left == 0)
        return 0;
    *byte = *s->buf++;
    --s->left;
    return 1;
}

int pb_decode_varint(pb_istream_t *s, uint64_t *v)
{
    if (!s || !v) {
        qdv_log(QDV_LOG_ERROR, "pb_decode_varint:stream is null");
        return 0;
    }
    if (s->left == 0) {
        qdv_log(QDV_LOG_ERROR, "pb_decode_varint:invalid data len");
        return 0;
    }
    if (!read_varint(s, v)) {
        qdv_log(QDV_LOG_ERROR, "pb_decode_varint:decode varint failed");
        return 0;
    }
    return 1;
}

int pb_decode_varint32(pb_istream_t *s, uint32_t *v)
{
    uint64_t wide;
    if (!pb_decode_varint(s, &wide))
        return 0;
    if (wide > 0xFFFFFFFFu) {
        qdv_log(QDV_LOG_ERROR, "pb error:varint overflow");
        return 0;
    }
    *v = (uint32_t)wide;
    return 1;
}

int pb_decode_tag(pb_istream_t *s, uint32_t *wire_type, uint32_t *field, int *eof)
{
    *eof = 0;
    // End of stream counts only at a tag boundary. A null stream falls through to the varint
    // decoder, which logs and fails with eof still 0.
    if (s && s->left == 0) {
        *eof = 1;
        return 0;
    }
    uint32_t tag;
    if (!pb_decode_varint32(s, &tag))
        return 0;
    *wire_type = tag & 7;
    *field = tag >> 3;
    // Field number 0 returns 0 with eof still 0, so message loops treat it as an error. Example:
    // 0x1A gives wire type 2, field 3.
    return *field != 0;
}

int pb_skip_field(pb_istream_t *s, uint32_t wire_type)
{
    uint64_t v;
    // The group wire types 3 and 4, like any other unlisted type, fail here.
    switch (wire_type) {
    case PB_WT_VARINT:
        return pb_decode_varint(s, &v);
    case PB_WT_64BIT:
        return pb_read(s, nullptr, 8);
    case PB_WT_STRING: {
        const uint8_t *view;
        uint32_t n;
        return pb_decode_bytes_view(s, &view, &n);
    }
    case PB_WT_32BIT:
        return pb_read(s, nullptr, 4);
    default:
        qdv_log(QDV_LOG_ERROR, "pb_skip_field:invalid wire_type");
        return 0;
    }
}

int pb_decode_uint32(pb_istream_t *s, uint32_t *v) { return pb_decode_varint32(s, v); }

int pb_decode_int32(pb_istream_t *s, int32_t *v)
{
    uint64_t wide;
    if (!pb_decode_varint(s, &wide))
        return 0;
    // Two ranges pass. Plain 32-bit values pass, and those above 0x7FFFFFFF wrap to negative in
    // the cast. Ten-byte sign-extended negatives also pass: -1 arrives with all 64 bits set, and
    // its low 32 bits give -1.
    if (wide > 0xFFFFFFFFu && wide < 0xFFFFFFFF80000000ull) {
        qdv_log(QDV_LOG_ERROR, "pb error:varint overflow");
        return 0;
    }
    *v = (int32_t)(uint32_t)wide;
    return 1;
}

int pb_decode_uint64(pb_istream_t *s, uint64_t *v) { return pb_decode_varint(s, v); }

int pb_decode_fixed32(pb_istream_t *s, uint32_t *v)
{
    uint8_t b[4];
    if (!pb_read(s, b, 4))
        return 0;
    *v = (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
    return 1;
}

int pb_decode_fixed64(pb_istream_t *s, uint64_t *v)
{
    uint8_t b[8];
    if (!pb_read(s, b, 8))
        return 0;
    *v = 0;
    // Bytes are assembled from the last one down, so b[0] ends up least significant.
    for (int i = 7; i >= 0; --i)
        *v = (*v << 8) | b[i];
    return 1;
}

int pb_decode_bytes_view(pb_istream_t *s, const uint8_t **view, uint32_t *len)
{
    if (!s || !view || !len) {
        qdv_log(QDV_LOG_ERROR, "pb_decode_bytes:stream or sub_msg_stream is null");
        return 0;
    }
    uint32_t n;
    if (!pb_decode_varint32(s, &n)) {
        qdv_log(QDV_LOG_ERROR, "pb_decode_bytes:decode varint failed");
        return 0;
    }
    if (n > s->left) {
        qdv_log(QDV_LOG_ERROR, "pb_decode_bytes:bytes overflow:%u", (unsigned)n);
        return 0;
    }
    *view = s->buf;
    *len = n;
    return pb_read(s, nullptr, n);
}

int pb_decode_bytes(pb_istream_t *s, uint8_t *dst, uint32_t cap, uint32_t *len)
{
    const uint8_t *view;
    uint32_t n;
    if (!pb_decode_bytes_view(s, &view, &n))
        return 0;
    // The stream has already moved past the value here, so a failure for lack of space still
    // consumes it.
    if (n > cap || (n && !dst)) {
        qdv_log(QDV_LOG_ERROR, "pb_decode_bytes:buffer is too small, buffer size:%u, need size:%u", (unsigned)cap,
                (unsigned)n);
        return 0;
    }
    if (n)
        memcpy(dst, view, n);
    *len = n;
    return 1;
}

int pb_decode_text(pb_istream_t *s, char *dst, uint32_t cap)
{
    uint32_t n = 0;
    // One byte of cap is kept for the terminator, so a 33-byte buffer takes at most 32 bytes of
    // text.
    if (!dst || cap == 0 || !pb_decode_bytes(s, (uint8_t *)dst, cap - 1, &n))
        return 0;
    dst[n] = '\0';
    return 1;
}

int pb_decode_submessage(pb_istream_t *s, pb_istream_t *sub)
{
    if (!s || !sub) {
        qdv_log(QDV_LOG_ERROR, "pb_decode_submessage:stream or sub_msg_stream is null");
        return 0;
    }
    uint32_t n;
    if (!pb_decode_varint32(s, &n)) {
        qdv_log(QDV_LOG_ERROR, "pb_decode_submessage:decode varint failed");
        return 0;
    }
    if (n > s->left) {
        qdv_log(QDV_LOG_ERROR, "pb_decode_submessage:stream is too short");
        return 0;
    }
    // The nested stream shares the outer buffer, while the outer stream skips its n bytes, so the
    // two are read independently.
    sub->buf = s->buf;
    sub->left = n;
    return pb_read(s, nullptr, n);
}

}
