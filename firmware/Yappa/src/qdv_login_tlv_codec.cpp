/*
 * Encodes and decodes the TLVs of the login, each a u16 tag, a u16 value length and the value. An
 * encoder writes the tag and a zero length through begin, then appends its fields. finish then
 * patches the real length, or rewinds the buffer to the tag on any failure, so a caller's && chain
 * leaves no partial item. Raw byte items go through tlv_bytes_encode and tlv_bytes_decode, which
 * bound each value by its tag's capacity in kCapacities, by 0xFFFF and by the caller's buffer.
 * tlv_read and tlv_find walk a received list.
 */
#include "qdv_login_tlv_codec.h"

#include "qdv_log.h"
#include "qdv_records.h"

#include <string.h>

namespace {

// A tag and the most value bytes it may carry.
struct TagCapacity {
    uint16_t tag;
    uint16_t cap;
};

/* One capacity per tag, in both directions. */
const TagCapacity kCapacities[] = {
    {0x16E, QDV_IDENTITY_TEXT_MAX}, {0x145, QDV_DEVICE_ID_MAX}, {0x160, 256}, {0x144, 200},
    {0x500, QDV_TOKEN_MAX},         {0x501, 100},               {0x104, 256}, {0x172, TLV_SIG_ROLLBACK_MAX},
    {0x119, 800},                   {0x161, 2 + TLV_0x161_DATA_MAX}, {0x10A, 80}, {0x10C, QDV_KEY_LEN},
    {0x10D, 100},                   {0x143, 80},                {0x305, 20},
};

/* Starts a TLV; the value length is patched by finish(). */
bool begin(qdv_buffer *b, uint16_t tag, uint32_t *start)
{
    *start = b->pos;
    // The 0 length is a placeholder that finish overwrites.
    return qdv_buffer_write_uint16(b, tag) && qdv_buffer_write_uint16(b, 0);
}

int finish(qdv_buffer *b, uint32_t start, bool ok)
{
    // The value length leaves out the 4 header bytes. Example: TLV 0x100 writes a u16 and five
    // u32, so len is 22 and the whole item is 26 bytes.
    const uint32_t len = b->pos - start - 4;
    if (!ok || len > 0xFFFF) {
        // Rewinding to start drops the partial item, and 0 tells the caller it failed.
        b->pos = start;
        return 0;
    }
    return qdv_buffer_set_uint16(b, start + 2, (uint16_t)len);
}

bool text(qdv_buffer *b, tlv_text t) { return qdv_buffer_write_lv16(b, t.data, t.len); }

} // namespace

extern "C" {

uint32_t qdv_tlv_capacity(uint16_t tag)
{
    // Linear search of the table. 0 means the tag is not listed, which the byte coders read as no
    // per-tag limit.
    for (const TagCapacity &c : kCapacities)
        if (c.tag == tag)
            return c.cap;
    return 0;
}

int tlv_0x100_encode(qdv_buffer *b, uint16_t v0, uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5)
{
    uint32_t s;
    bool ok = begin(b, 0x100, &s) && qdv_buffer_write_uint16(b, v0) && qdv_buffer_write_uint32(b, v1) &&
              qdv_buffer_write_uint32(b, v2) && qdv_buffer_write_uint32(b, v3) && qdv_buffer_write_uint32(b, v4) &&
              qdv_buffer_write_uint32(b, v5);
    return finish(b, s, ok);
}

int tlv_0x116_encode(qdv_buffer *b, uint8_t v0, uint32_t v1, uint32_t v2, uint8_t count, const uint32_t *list)
{
    uint32_t s;
    // A count without a list is refused before begin, so s is never read unset. Each list entry is
    // a u32 after the count byte.
    bool ok = (count == 0 || list) && begin(b, 0x116, &s) && qdv_buffer_write_uint8(b, v0) &&
              qdv_buffer_write_uint32(b, v1) && qdv_buffer_write_uint32(b, v2) && qdv_buffer_write_uint8(b, count);
    for (uint8_t i = 0; ok && i < count; ++i)
        ok = qdv_buffer_write_uint32(b, list[i]);
    // The same test decides whether finish may run: when it fails, no item was started.
    return (count == 0 || list) ? finish(b, s, ok) : 0;
}

int tlv_0x142_encode(qdv_buffer *b, uint16_t v0, tlv_text t)
{
    uint32_t s;
    // The text is held to QDV_IDENTITY_TEXT_MAX before anything is written, and the ternary below
    // keeps finish from seeing an unset s.
    bool ok = t.len <= QDV_IDENTITY_TEXT_MAX && begin(b, 0x142, &s) && qdv_buffer_write_uint16(b, v0) && text(b, t);
    return t.len <= QDV_IDENTITY_TEXT_MAX ? finish(b, s, ok) : 0;
}

int tlv_0x145_encode(qdv_buffer *b, const uint8_t *guid, uint16_t n) { return tlv_bytes_encode(b, 0x145, guid, n); }

int tlv_0x08_encode(qdv_buffer *b, uint16_t v0, uint32_t v1, uint16_t v2)
{
    uint32_t s;
    // Value: u16, u32, u16, 8 bytes in all.
    bool ok = begin(b, 0x08, &s) && qdv_buffer_write_uint16(b, v0) && qdv_buffer_write_uint32(b, v1) &&
              qdv_buffer_write_uint16(b, v2);
    return finish(b, s, ok);
}

int tlv_0x177_encode(qdv_buffer *b, uint8_t v0, uint32_t v1, tlv_text t)
{
    uint32_t s;
    // Example: v0, v1 and the text "001" give 1 + 4 + 2 + 3 = 10 value bytes.
    bool ok = begin(b, 0x177, &s) && qdv_buffer_write_uint8(b, v0) && qdv_buffer_write_uint32(b, v1) && text(b, t);
    return finish(b, s, ok);
}

int tlv_0x124_encode(qdv_buffer *b, const tlv_0x124_value *v)
{
    if (!v)
        return 0;
    uint32_t s;
    // Five texts, each with a u16 length prefix, with the network type as a u16 after the first
    // two.
    bool ok = begin(b, 0x124, &s) && text(b, v->os) && text(b, v->os_ver) && qdv_buffer_write_uint16(b, v->net_type) &&
              text(b, v->apn) && text(b, v->region) && text(b, v->extra);
    return finish(b, s, ok);
}

int tlv_0x128_encode(qdv_buffer *b, uint16_t v0, const uint8_t seven[7], tlv_text t1, tlv_text t2, tlv_text t3)
{
    if (!seven)
        return 0;
    uint32_t s;
    // seven is written as exactly 7 bytes with no length, between v0 and the three texts.
    bool ok = begin(b, 0x128, &s) && qdv_buffer_write_uint16(b, v0) && qdv_buffer_write_bytes(b, seven, 7) &&
              text(b, t1) && text(b, t2) && text(b, t3);
    return finish(b, s, ok);
}

int tlv_0x147_encode(qdv_buffer *b, uint32_t v0, tlv_text t1, tlv_text t2, uint32_t v1)
{
    uint32_t s;
    bool ok = begin(b, 0x147, &s) && qdv_buffer_write_uint32(b, v0) && text(b, t1) && text(b, t2) &&
              qdv_buffer_write_uint32(b, v1);
    return finish(b, s, ok);
}

int tlv_0x154_encode(qdv_buffer *b, uint32_t v)
{
    uint32_t s;
    bool ok = begin(b, 0x154, &s) && qdv_buffer_write_uint32(b, v);
    return finish(b, s, ok);
}

int tlv_bytes_encode(qdv_buffer *b, uint16_t tag, const void *data, uint32_t n)
{
    const uint32_t cap = qdv_tlv_capacity(tag);
    // n must fit the tag's capacity when one is listed and fit the u16 length field, and data must
    // be given unless n is 0.
    if ((cap && n > cap) || n > 0xFFFF || (n && !data)) {
        qdv_log(QDV_LOG_ERROR, "tlv 0x%x value too long[%u]", tag, (unsigned)n);
        return 0;
    }
    uint32_t s;
    bool ok = begin(b, tag, &s) && qdv_buffer_write_bytes(b, data, n);
    return finish(b, s, ok);
}

// Each generated encoder writes its tag's value as raw bytes through tlv_bytes_encode, so the
// capacity table applies.
#define QDV_RAW_TLV_ENCODER(tag, name) \
    int name(qdv_buffer *b, const void *data, uint32_t n) { return tlv_bytes_encode(b, tag, data, n); }
QDV_RAW_TLV_ENCODER(0x16E, tlv_0x16e_encode)
QDV_RAW_TLV_ENCODER(0x160, tlv_0x160_encode)
QDV_RAW_TLV_ENCODER(0x144, tlv_0x144_encode)
QDV_RAW_TLV_ENCODER(0x500, tlv_0x500_encode)
QDV_RAW_TLV_ENCODER(0x501, tlv_0x501_encode)
QDV_RAW_TLV_ENCODER(0x104, tlv_0x104_encode)
QDV_RAW_TLV_ENCODER(0x172, tlv_0x172_encode)

#define QDV_BYTES_TLV_DECODER(tag, name)                                                         \
    int name(const uint8_t *value, uint32_t n, uint8_t *dst, uint32_t dst_cap, uint32_t *out_len) \
    {                                                                                            \
        return tlv_bytes_decode(tag, value, n, dst, dst_cap, out_len);                           \
    }
QDV_BYTES_TLV_DECODER(0x500, tlv_0x500_decode)
QDV_BYTES_TLV_DECODER(0x119, tlv_0x119_decode)
QDV_BYTES_TLV_DECODER(0x10A, tlv_0x10a_decode)
QDV_BYTES_TLV_DECODER(0x10C, tlv_0x10c_decode)
QDV_BYTES_TLV_DECODER(0x10D, tlv_0x10d_decode)
QDV_BYTES_TLV_DECODER(0x143, tlv_0x143_decode)
QDV_BYTES_TLV_DECODER(0x305, tlv_0x305_decode)
QDV_BYTES_TLV_DECODER(0x172, tlv_0x172_decode)

int tlv_read(qdv_buffer *b, uint16_t *tag, const uint8_t **value, uint16_t *len)
{
    // The position is saved so that a truncated item leaves the reader where it was.
    const uint32_t at = b->pos;
    if (qdv_buffer_read_uint16(b, tag) && qdv_buffer_read_uint16(b, len) && qdv_buffer_read_bytes(b, *len, value))
        return 1;
    b->pos = at;
    return 0;
}

int tlv_bytes_decode(uint16_t tag, const uint8_t *value, uint32_t n, uint8_t *dst, uint32_t dst_cap, uint32_t *out_len)
{
    const uint32_t cap = qdv_tlv_capacity(tag);
    // n must fit both the tag's capacity and dst_cap. A zero length copies nothing and sets
    // out_len to 0, even with null pointers.
    if ((cap && n > cap) || n > dst_cap || (n && (!value || !dst))) {
        qdv_log(QDV_LOG_ERROR, "tlv 0x%x need more buf:now[%u]<need[%u]", tag, (unsigned)(cap ? cap : dst_cap),
                (unsigned)n);
        return 0;
    }
    if (n)
        memcpy(dst, value, n);
    *out_len = n;
    return 1;
}

int tlv_0x161_decode(const uint8_t *value, uint32_t n, uint16_t *head, const uint8_t **data, uint32_t *data_len)
{
    // The value is a u16 head read by qdv_get_be16, then the list bytes, at most
    // TLV_0x161_DATA_MAX of them. read_rollback uses the head as the list's TLV count.
    if (!value || n < 2 || n - 2 > TLV_0x161_DATA_MAX)
        return 0;
    *head = qdv_get_be16(value);
    *data = value + 2;
    *data_len = n - 2;
    return 1;
}

int tlv_0x0a_decode(const uint8_t *value, uint32_t n, tlv_0x0a_value *out)
{
    qdv_buffer r;
    qdv_buffer_init_reader(&r, value, n);
    uint16_t len;
    memset(out, 0, sizeof *out);
    // Two u16 codes come first, then a text with a u16 length, copied with TLV_0x0A_TEXT_MAX as
    // its bound. out was zeroed first, so a failed decode leaves no stale fields.
    if (!qdv_buffer_read_uint16(&r, &out->code1) || !qdv_buffer_read_uint16(&r, &out->code2) ||
        !qdv_buffer_read_uint16(&r, &len) || !qdv_buffer_read_copy_bytes(&r, len, out->text, TLV_0x0A_TEXT_MAX)) {
        qdv_log(QDV_LOG_ERROR, "tlv 0x0a decode err[%u]", (unsigned)n);
        return 0;
    }
    out->text[len] = '\0';
    return 1;
}

int tlv_find(const uint8_t *list, uint32_t n, uint32_t count, uint16_t tag, const uint8_t **value, uint16_t *len)
{
    qdv_buffer r;
    qdv_buffer_init_reader(&r, list, n);
    // Walks at most count items and stops at the first with the tag, leaving value and len set to
    // it. A list shorter than count ends the search with 0.
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t t;
        if (!tlv_read(&r, &t, value, len))
            return 0;
        if (t == tag)
            return 1;
    }
    return 0;
}

}
