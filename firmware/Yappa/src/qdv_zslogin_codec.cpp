/*
 * Builds login request packets and parses login replies. The encoder writes the clear header
 * straight into the caller's buffer, while write_secret_part fills a local stack buffer. That
 * buffer is enciphered with the key chosen by kind and appended after the header, and on failure
 * the caller's buffer position is put back. The decoder deciphers a reply into the response's own
 * plain buffer, trying the device key and then the random key. decode_plain then walks the header
 * and TLVs, keeps the error and tag-353 values, points body into that buffer and finally takes the
 * rollback value out of the kept TLV.
 */
#include "qdv_zslogin_codec.h"

#include "qdv_log.h"
#include "qdv_tea.h"

#include <stddef.h>
#include <string.h>

namespace {

// Written as the first u16 of every transfer head by zslogin_tran_cld_head_init.
constexpr uint16_t kTranHeadVersion = 50;

int write_tran_head(qdv_buffer *b, const zslogin_tran_cld_head *h)
{
    return qdv_buffer_write_uint16(b, h->version) && qdv_buffer_write_uint32(b, h->product_id) &&
           qdv_buffer_write_uint64(b, h->uin);
}

int write_secret_part(qdv_buffer *b, const zslogin_pkg_rq *rq)
{
    // Checking body_len before the u16 length keeps body_len + 4 from wrapping; the length counts
    // the 4-byte body_word plus the body, e.g. a 100-byte body gives 104. Kind 2 writes a TLV
    // count of 1 followed by the tag-370 TLV; any other kind writes a count of 0 and no TLV.
    return qdv_buffer_write_uint8(b, rq->cmd) && rq->body_len <= 0xFFFF - 4 &&
           qdv_buffer_write_uint16(b, (uint16_t)(rq->body_len + 4)) && qdv_buffer_write_uint32(b, rq->head1) &&
           qdv_buffer_write_uint32(b, rq->head2) && qdv_buffer_write_uint16(b, rq->head3) &&
           write_tran_head(b, &rq->tran) && qdv_buffer_write_uint8(b, rq->flag) &&
           qdv_buffer_write_uint16(b, rq->kind == ZSLOGIN_KIND_ROLLBACK ? 1 : 0) &&
           (rq->kind != ZSLOGIN_KIND_ROLLBACK || tlv_bytes_encode(b, ZSLOGIN_TAG_ROLLBACK, rq->sig, rq->sig_len)) &&
           qdv_buffer_write_uint32(b, rq->body_word) && qdv_buffer_write_bytes(b, rq->body, rq->body_len);
}

/* The kept TLV 353 holds a u16 count and a TLV list; tag 370 is the value
 * to send with the next login. */
int take_rollback(zslogin_pkg_rs *rs)
{
    // Fewer than 2 kept bytes means there is no TLV count. This case and a missing tag both
    // succeed with sig_len left at the 0 set by zslogin_pkg_rs_init.
    if (rs->kept_len < 2)
        return 1;
    const uint8_t *v;
    uint16_t n;
    // The first two kept bytes give the TLV count, big-endian, and the list starts right after
    // them.
    if (!tlv_find(rs->kept + 2, rs->kept_len - 2u, qdv_get_be16(rs->kept), ZSLOGIN_TAG_ROLLBACK, &v, &n))
        return 1;
    uint32_t len;
    // Only a tag that is present but whose value cannot be decoded fails the whole reply.
    if (!tlv_bytes_decode(0x172, v, n, rs->sig, sizeof rs->sig, &len))
        return 0;
    rs->sig_len = (uint8_t)len;
    return 1;
}

int decode_plain(zslogin_pkg_rs *rs, uint32_t plain_len)
{
    qdv_buffer r;
    qdv_buffer_init_reader(&r, rs->plain, plain_len);
    if (!qdv_buffer_read_uint8(&r, &rs->version) || !qdv_buffer_read_uint8(&r, &rs->cmd) ||
        !qdv_buffer_read_uint16(&r, &rs->head_word) || !qdv_buffer_read_uint8(&r, &rs->result) ||
        !qdv_buffer_read_uint16(&r, &rs->tlv_count)) {
        qdv_log(QDV_LOG_ERROR, "Zslogin_pkg response head too short[%u]", (unsigned)plain_len);
        return 0;
    }
    // TLVs with tags other than 10 and 353 are read past and ignored; a repeated tag overwrites
    // the earlier value.
    for (uint16_t i = 0; i < rs->tlv_count; ++i) {
        uint16_t tag, n;
        const uint8_t *v;
        if (!tlv_read(&r, &tag, &v, &n)) {
            qdv_log(QDV_LOG_ERROR, "Zslogin_pkg tlv[%u] incomplete", (unsigned)i);
            return 0;
        }
        if (tag == ZSLOGIN_TAG_ERROR) {
            if (!zslogin_tlv_0xa_decoder(v, n, &rs->error))
                return 0;
            rs->has_error = 1;
        } else if (tag == ZSLOGIN_TAG_KEPT) {
            uint32_t len;
            if (!tlv_bytes_decode(0x161, v, n, rs->kept, sizeof rs->kept, &len))
                return 0;
            rs->kept_len = (uint16_t)len;
        }
    }
    // Whatever follows the TLVs is the body, left in place: body points into plain, so it is valid
    // only while this response struct is.
    rs->body_len = qdv_buffer_left(&r);
    if (rs->body_len > ZSLOGIN_BODY_MAX) {
        qdv_log(QDV_LOG_ERROR, "Zslogin_pkg body too long[%u]", (unsigned)rs->body_len);
        return 0;
    }
    rs->body = rs->plain + r.pos;
    return take_rollback(rs);
}

} // namespace

extern "C" {

void zslogin_tran_cld_head_init(zslogin_tran_cld_head *head)
{
    head->version = kTranHeadVersion;
    head->product_id = g_hardwareInfo.product_id;
    head->uin = g_account_info.uin;
}

void zslogin_pkg_rq_init(zslogin_pkg_rq *rq, uint8_t kind, uint8_t cmd)
{
    memset(rq, 0, sizeof *rq);
    rq->kind = kind;
    rq->cmd = cmd;
    zslogin_tran_cld_head_init(&rq->tran);
}

int zslogin_pkg_rq_encoder(qdv_buffer *buf, const zslogin_pkg_rq *rq)
{
    // A nonzero body length without a body pointer is refused; a zero-length body may be null.
    if (!buf || !rq || (rq->body_len && !rq->body)) {
        qdv_log(QDV_LOG_ERROR, "zslogin_pkg_rq_encoder param err");
        return 0;
    }
    const qdv_hardware_info &hw = g_hardwareInfo;
    const uint8_t *key;
    if (rq->kind == ZSLOGIN_KIND_BLOB)
        key = hw.device_key;
    else if (rq->kind == ZSLOGIN_KIND_ROLLBACK)
        key = hw.random_key;
    else {
        qdv_log(QDV_LOG_ERROR, "Zslogin_pkg cCmd err[%d]", rq->kind);
        return 0;
    }
    if (rq->sig_len > TLV_SIG_ROLLBACK_MAX || hw.reg_blob_len > QDV_REG_BLOB_MAX) {
        qdv_log(QDV_LOG_ERROR, "zslogin_pkg_rq_encoder param err");
        return 0;
    }
    uint8_t plain[ZSLOGIN_PLAIN_MAX];
    qdv_buffer secret;
    qdv_buffer_init_writer(&secret, plain, sizeof plain);
    // Lets a failure after the clear header was partly written rewind buf to where it was.
    const uint32_t start = buf->pos;
    int ok = write_secret_part(&secret, rq) && qdv_buffer_write_uint8(buf, ZSLOGIN_VERSION) &&
             qdv_buffer_write_uint8(buf, rq->kind) && qdv_buffer_write_bytes(buf, hw.random_key, QDV_KEY_LEN) &&
             qdv_buffer_write_uint16(buf, ZSLOGIN_MAGIC) &&
             (rq->kind == ZSLOGIN_KIND_BLOB ? qdv_buffer_write_lv16(buf, hw.reg_blob, hw.reg_blob_len)
                                            : qdv_buffer_write_uint16(buf, 0));
    // The cipher text goes straight after the clear header. cipher_len enters as the room left in
    // buf and is used afterwards as the count of bytes written.
    int cipher_len = (int)qdv_buffer_left(buf);
    ok = ok && ku_symmetry_encrypt2(plain, (int)secret.pos, key, buf->wr + buf->pos, &cipher_len);
    // The clear secret part is wiped from the stack whether or not enciphering worked.
    memset(plain, 0, secret.pos);
    if (!ok) {
        buf->pos = start;
        qdv_log(QDV_LOG_ERROR, "zslogin_pkg_rq_encoder buffer too small");
        return 0;
    }
    buf->pos += (uint32_t)cipher_len;
    return 1;
}

// Clears every field up to plain but leaves the 1024-byte plain buffer as it is, since the decoder
// overwrites it.
void zslogin_pkg_rs_init(zslogin_pkg_rs *rs) { memset(rs, 0, offsetof(zslogin_pkg_rs, plain)); }

int zslogin_pkg_rs_decoder(const uint8_t *data, uint32_t len, zslogin_pkg_rs *rs)
{
    if (!data || !rs) {
        qdv_log(QDV_LOG_ERROR, "zslogin_pkg_rs_decoder param err");
        return 0;
    }
    zslogin_pkg_rs_init(rs);
    int plain_len = ZSLOGIN_PLAIN_MAX;
    if (!ku_symmetry_decrypt2(data, (int)len, g_hardwareInfo.device_key, rs->plain, &plain_len)) {
        // The first attempt may have changed plain_len, so the room is reset before trying the
        // random key.
        plain_len = ZSLOGIN_PLAIN_MAX;
        if (!ku_symmetry_decrypt2(data, (int)len, g_hardwareInfo.random_key, rs->plain, &plain_len)) {
            qdv_log(QDV_LOG_ERROR, "Zslogin_pkg decrypt response body fail");
            return 0;
        }
    }
    return decode_plain(rs, (uint32_t)plain_len);
}

int zslogin_tlv_0xa_decoder(const uint8_t *value, uint32_t n, tlv_0x0a_value *out) { return tlv_0x0a_decode(value, n, out); }

}
