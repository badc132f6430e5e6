/*
 * Encodes and decodes SIM registration packets. Each packet is a cld head (version, word, uin), a
 * db head, then tag-length-value fields. Encoders write fields in a fixed order and, on any
 * failure, restore the buffer position to where they began, so callers never send a partial
 * packet. The response decoder reads both heads, then stores the TLVs whose tags lie from the SIM
 * blob tag to the result tag, indexed by tag offset; it skips other tags and rejects a repeated
 * one. The tlv39 decoders then parse the result TLV's value for upload and query replies.
 */
#include "qdv_simcard_dev_reg_codec.h"

#include "qdv_log.h"

#include <string.h>

namespace {

// A tag, a 16-bit length and the data are written. A value longer than cap, or a nonzero length
// with no data, is refused before anything is written, and a partial write is undone by restoring
// pos.
int tlv(qdv_buffer *b, uint16_t tag, const void *data, uint32_t n, uint32_t cap)
{
    if (n > cap || (n && !data)) {
        qdv_log(QDV_LOG_ERROR, "simcard tlv[%u] too long[%u]", tag, (unsigned)n);
        return 0;
    }
    const uint32_t at = b->pos;
    if (qdv_buffer_write_uint16(b, tag) && qdv_buffer_write_lv16(b, data, n))
        return 1;
    b->pos = at;
    return 0;
}

// Reads a 16-bit length and then that many bytes; *len holds the read length even if the copy that
// follows fails.
int read_lv16(qdv_buffer *r, uint8_t *dst, uint32_t cap, uint16_t *len)
{
    return qdv_buffer_read_uint16(r, len) && qdv_buffer_read_copy_bytes(r, *len, dst, cap);
}

} // namespace

extern "C" {

void db_pkg_head_init(db_pkg_head *h)
{
    memset(h, 0, sizeof *h);
    // Every field is zero except b2, which takes its default.
    h->b2 = DB_PKG_HEAD_DEFAULT_B2;
}

int db_pkg_head_encode(qdv_buffer *b, const db_pkg_head *h)
{
    // A single check for the full head length comes before all the writes that follow.
    if (qdv_buffer_left(b) < DB_PKG_HEAD_LEN)
        return 0;
    qdv_buffer_write_uint16(b, h->w1);
    qdv_buffer_write_uint16(b, h->w2);
    // Each pair is written as a 16-bit key followed by a 32-bit value.
    for (const db_pkg_pair &p : h->pairs) {
        qdv_buffer_write_uint16(b, p.key);
        qdv_buffer_write_uint32(b, p.value);
    }
    qdv_buffer_write_uint16(b, h->w3);
    qdv_buffer_write_uint8(b, h->b1);
    qdv_buffer_write_uint8(b, h->b2);
    return qdv_buffer_write_uint16(b, h->w4);
}

int db_pkg_head_decode(qdv_buffer *b, db_pkg_head *h)
{
    // The reads mirror the encoder's field order exactly.
    if (qdv_buffer_left(b) < DB_PKG_HEAD_LEN)
        return 0;
    qdv_buffer_read_uint16(b, &h->w1);
    qdv_buffer_read_uint16(b, &h->w2);
    for (db_pkg_pair &p : h->pairs) {
        qdv_buffer_read_uint16(b, &p.key);
        qdv_buffer_read_uint32(b, &p.value);
    }
    qdv_buffer_read_uint16(b, &h->w3);
    qdv_buffer_read_uint8(b, &h->b1);
    qdv_buffer_read_uint8(b, &h->b2);
    return qdv_buffer_read_uint16(b, &h->w4);
}

void cld_pkg_head_init(cld_pkg_head *h)
{
    h->version = CLD_PKG_HEAD_DEFAULT;
    h->word = 0;
    h->uin = 0;
}

int cld_pkg_head_encode(qdv_buffer *b, const cld_pkg_head *h)
{
    // Layout: 2-byte version, 4-byte word, 8-byte uin.
    if (qdv_buffer_left(b) < CLD_PKG_HEAD_LEN)
        return 0;
    qdv_buffer_write_uint16(b, h->version);
    qdv_buffer_write_uint32(b, h->word);
    return qdv_buffer_write_uint64(b, h->uin);
}

int cld_pkg_head_decode(qdv_buffer *b, cld_pkg_head *h)
{
    if (qdv_buffer_left(b) < CLD_PKG_HEAD_LEN)
        return 0;
    qdv_buffer_read_uint16(b, &h->version);
    qdv_buffer_read_uint32(b, &h->word);
    return qdv_buffer_read_uint64(b, &h->uin);
}

int simcard_dev_reg_tlv33_encode(qdv_buffer *b, const uint8_t *blob, uint16_t n)
{
    return tlv(b, SIMREG_TLV_SIM_BLOB, blob, n, QDV_SIM_BLOB_MAX);
}

int simcard_dev_reg_tlv34_encode(qdv_buffer *b, uint64_t v)
{
    uint8_t be[8];
    qdv_put_be64(be, v);
    // The value is sent as 8 big-endian bytes, and a cap of 8 keeps the TLV's length fixed.
    return tlv(b, SIMREG_TLV_U64, be, 8, 8);
}

int simcard_dev_reg_tlv34_decode(const uint8_t *value, uint16_t n, uint64_t *v)
{
    // Only a value of exactly 8 bytes decodes.
    if (!value || n != 8)
        return 0;
    *v = qdv_get_be64(value);
    return 1;
}

int simcard_dev_reg_text_encode(qdv_buffer *b, uint16_t tag, simcard_text t)
{
    // Only the three text tags are accepted; any other tag returns 0 without writing.
    if (tag != SIMREG_TLV_TEXT1 && tag != SIMREG_TLV_TEXT2 && tag != SIMREG_TLV_TEXT3)
        return 0;
    return tlv(b, tag, t.data, t.len, SIMREG_TEXT_MAX);
}

int simcard_dev_reg_tlv35_encode(qdv_buffer *b, simcard_text t) { return simcard_dev_reg_text_encode(b, SIMREG_TLV_TEXT1, t); }
int simcard_dev_reg_tlv36_encode(qdv_buffer *b, simcard_text t) { return simcard_dev_reg_text_encode(b, SIMREG_TLV_TEXT2, t); }
int simcard_dev_reg_tlv38_encode(qdv_buffer *b, simcard_text t) { return simcard_dev_reg_text_encode(b, SIMREG_TLV_TEXT3, t); }

int simcard_dev_reg_tlv37_encode(qdv_buffer *b, const uint8_t *data, uint16_t n)
{
    return tlv(b, SIMREG_TLV_REQUEST, data, n, SIMREG_REQUEST_MAX);
}

int simcard_dev_reg_tlv39_upload_decode(const uint8_t *value, uint16_t n, simcard_upload_result *out)
{
    qdv_buffer r;
    qdv_buffer_init_reader(&r, value, n);
    uint16_t sig_len;
    memset(out, 0, sizeof *out);
    // Upload result layout: a 32-bit result, a length-prefixed qrsig, a 32-bit expiry and a 32-bit
    // query interval. out is zeroed first, so fields not reached on a failure stay zero.
    if (!qdv_buffer_read_uint32(&r, &out->result) || !read_lv16(&r, out->qrsig, SIMREG_QRSIG_MAX, &sig_len) ||
        !qdv_buffer_read_uint32(&r, &out->expire_s) || !qdv_buffer_read_uint32(&r, &out->query_s)) {
        qdv_log(QDV_LOG_ERROR, "decode simcarddev_reg_upload_info_decoder fail");
        return 0;
    }
    out->qrsig_len = (uint8_t)sig_len;
    return 1;
}

int simcard_dev_reg_tlv39_query_decode(const uint8_t *value, uint16_t n, simcard_query_result *out)
{
    qdv_buffer r;
    qdv_buffer_init_reader(&r, value, n);
    memset(out, 0, sizeof *out);
    // Query result layout: a 32-bit status, a 64-bit uin, then the SIM registration data, token
    // and key, each length-prefixed and bounded by its array.
    if (!qdv_buffer_read_uint32(&r, &out->status) || !qdv_buffer_read_uint64(&r, &out->uin) ||
        !read_lv16(&r, out->sim_reg, sizeof out->sim_reg, &out->sim_reg_len) ||
        !read_lv16(&r, out->token, sizeof out->token, &out->token_len) ||
        !read_lv16(&r, out->key, sizeof out->key, &out->key_len)) {
        qdv_log(QDV_LOG_ERROR, "decode simcarddev_reg_query_info_decoder fail");
        return 0;
    }
    return 1;
}

int qdv_simcard_dev_reg_upload_info_encoder(qdv_buffer *b, const simcard_upload_rq *rq)
{
    if (!b || !rq)
        return 0;
    const qdv_hardware_info &hw = g_hardwareInfo;
    const uint32_t at = b->pos;
    // The SIM blob length is checked before anything is written; fields then follow in tag order
    // 33 to 38, using the hardware blob and the request's values.
    int ok = hw.sim_blob_len <= QDV_SIM_BLOB_MAX && cld_pkg_head_encode(b, &rq->cld) &&
             db_pkg_head_encode(b, &rq->db) && simcard_dev_reg_tlv33_encode(b, hw.sim_blob, hw.sim_blob_len) &&
             simcard_dev_reg_tlv34_encode(b, rq->id) && simcard_dev_reg_tlv35_encode(b, rq->text1) && simcard_dev_reg_tlv36_encode(b, rq->text2) &&
             simcard_dev_reg_tlv37_encode(b, rq->request, rq->request_len) &&
             simcard_dev_reg_tlv38_encode(b, rq->text3);
    if (!ok) {
        b->pos = at;
        qdv_log(QDV_LOG_ERROR, "simcard upload info encode fail");
    }
    return ok;
}

int qdv_simcard_dev_reg_query_info_encoder(qdv_buffer *b, const simcard_query_rq *rq)
{
    if (!b || !rq)
        return 0;
    const uint32_t at = b->pos;
    // A query packet carries both heads, tag 34 and the request TLV holding the qrsig from the
    // upload.
    int ok = rq->qrsig_len <= SIMREG_QRSIG_MAX && cld_pkg_head_encode(b, &rq->cld) &&
             db_pkg_head_encode(b, &rq->db) && simcard_dev_reg_tlv34_encode(b, rq->id) &&
             simcard_dev_reg_tlv37_encode(b, rq->qrsig, rq->qrsig_len);
    if (!ok) {
        b->pos = at;
        qdv_log(QDV_LOG_ERROR, "simcard query info encode fail");
    }
    return ok;
}

int qdv_simcard_dev_reg_rsp_decoder(const uint8_t *data, uint32_t len, simcard_rsp *out)
{
    if (!data || !out)
        return 0;
    memset(out, 0, sizeof *out);
    qdv_buffer r;
    qdv_buffer_init_reader(&r, data, len);
    // A failure to read either head means the response is shorter than its heads.
    if (!cld_pkg_head_decode(&r, &out->cld) || !db_pkg_head_decode(&r, &out->db)) {
        qdv_log(QDV_LOG_ERROR, "simcard rsp head too short[%u]", (unsigned)len);
        return 0;
    }
    // TLVs are read until the buffer is used up, and one incomplete TLV fails the whole response.
    while (qdv_buffer_left(&r)) {
        uint16_t tag, n;
        const uint8_t *v;
        if (!tlv_read(&r, &tag, &v, &n)) {
            qdv_log(QDV_LOG_ERROR, "simcard rsp tlv incomplete");
            return 0;
        }
        // Tags outside the range are skipped. Example with tags 33 to 39 in range: tag 39 lands in
        // slot 6, and tag 40 is skipped.
        if (tag < SIMREG_TLV_SIM_BLOB || tag > SIMREG_TLV_RESULT)
            continue;
        const int i = tag - SIMREG_TLV_SIM_BLOB;
        // A second TLV with a tag already stored rejects the whole response.
        if (out->tlv[i]) {
            qdv_log(QDV_LOG_ERROR, "simcard rsp tlv[%u] repeated", tag);
            return 0;
        }
        // The stored pointers point into data, so they stay valid only as long as data does.
        out->tlv[i] = v;
        out->tlv_len[i] = n;
    }
    return 1;
}

}
