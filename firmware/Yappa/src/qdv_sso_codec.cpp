/*
 * Frames the SSO requests and replies exchanged with the cloud service. The encoder writes a clear
 * outer head (total length, version, encryption type, D2 ticket, a fixed byte, account text), then
 * a body staged on the stack from an inner head and the business body and enciphered with the
 * given key. The decoder reads the same outer head, then deciphers or copies the body into the
 * reply's plain buffer according to the encryption type, and decode_body reads the inner reply
 * head and points busi into plain. Length words that count themselves are written as 0 and patched
 * once the end is known. Helpers also turn a device identifier into base-16 UTF-8 text.
 */
#include "qdv_sso_codec.h"

#include "qdv_log.h"
#include "qdv_tea.h"

#include <stddef.h>
#include <string.h>

#ifndef QDV_LOGIN_KEY_TEXT
/* Deployment value of the fixed login key: 16 characters. */
#define QDV_LOGIN_KEY_TEXT "yappa-login-key!"
#endif

// A key text of any other length fails to compile, so copying QDV_KEY_LEN bytes in
// qdv_sso_login_key never reads past its end.
static_assert(sizeof(QDV_LOGIN_KEY_TEXT) == QDV_KEY_LEN + 1, "the login key is 16 characters");

namespace {

// Sent with a u16 length that leaves out the terminator.
const char kVersionMarker[] = "::D1.0";

// The peer reads these fields by position, so their order is fixed; an empty length-prefixed field
// comes before the version marker.
int write_head(qdv_buffer *b, const qdv_sso_data *s)
{
    const uint32_t start = b->pos;
    int ok = qdv_buffer_write_uint32(b, 0) && qdv_buffer_write_uint32(b, s->seq) &&
             qdv_buffer_write_uint32(b, s->app_id) &&
             qdv_buffer_write_bytes(b, s->net_block, QDV_SSO_NET_BLOCK_LEN) &&
             qdv_buffer_write_l32(b, s->a2, s->a2_len) &&
             qdv_buffer_write_l32(b, s->svc_cmd, s->svc_cmd_len) &&
             qdv_buffer_write_l32(b, s->cookie, s->cookie_len) &&
             qdv_buffer_write_l32(b, s->device_text, s->device_text_len) &&
             qdv_buffer_write_l32(b, nullptr, 0) &&
             qdv_buffer_write_l16(b, kVersionMarker, sizeof kVersionMarker - 1);
    // Patches the leading word with the head's byte count, the word itself included.
    return ok && qdv_buffer_set_uint32(b, start, b->pos - start);
}

// Every length is checked against the capacity of its field, so the encoder never reads past an
// array; a null body is allowed only with body_len 0.
bool sso_data_valid(const qdv_sso_data *s)
{
    return s->d2_len <= QDV_SSO_TICKET_MAX && s->a2_len <= QDV_SSO_TICKET_MAX &&
           s->uin_text_len <= QDV_UIN_TEXT_MAX && s->svc_cmd_len <= QDV_SSO_SVC_CMD_MAX &&
           s->cookie_len <= QDV_SSO_COOKIE_MAX && s->device_text_len <= QDV_SSO_DEVICE_TEXT_MAX &&
           (s->body || !s->body_len);
}

/* Copies a received text of n bytes into a terminated field of cap bytes.
 * One terminating zero sent by the peer is not counted. */
bool copy_text(const uint8_t *src, uint32_t n, char *dst, uint32_t cap)
{
    // Example: n = 5 holding "abcd" and a zero stores "abcd"; with cap 4 it fails, because 4
    // characters plus the terminator need 5 bytes.
    if (n && src[n - 1] == 0)
        --n;
    if (n >= cap)
        return false;
    if (n)
        memcpy(dst, src, n);
    dst[n] = '\0';
    return true;
}

// Logs and returns 0, so each error path fits on one line.
int fail(const char *text) { qdv_log(QDV_LOG_ERROR, "%s", text); return 0; }

int decode_body(qdv_sso_rsp *out)
{
    qdv_buffer body;
    qdv_buffer_init_reader(&body, out->plain, out->plain_len);
    uint32_t head_len;
    if (out->plain_len < 4 || !qdv_buffer_read_uint32(&body, &head_len)) {
        qdv_log(QDV_LOG_ERROR, "Fetch SSOServerRspHead nBufLenSSOBody[%d]", (int)out->plain_len);
        return 0;
    }
    // The head length counts its own word, so a value below 4 is rejected, and a value above
    // plain_len would read past the body.
    if (head_len > out->plain_len || head_len < 4) {
        qdv_log(QDV_LOG_ERROR, "serverRspHead.dwRspHeadLenssoBodyADLen[%d,%d]", (int)head_len, (int)out->plain_len);
        return 0;
    }
    qdv_buffer head;
    // A reader capped at head_len keeps the head fields from running into the business body.
    qdv_buffer_init_reader(&head, out->plain, head_len);
    // Skips the head's own length word.
    head.pos = 4;
    const uint8_t *v;
    uint32_t n;
    if (!qdv_buffer_read_uint32(&head, &out->seq) || !qdv_buffer_read_uint32(&head, &out->ret_code) ||
        !qdv_buffer_read_uint32(&head, &out->rsp_flag))
        return fail("Fetch SSOServerRspHead head too short");
    if (!qdv_buffer_read_l32(&head, &v, &n) || !copy_text(v, n, out->ret_text, sizeof out->ret_text))
        return fail("retStrLen,need more buf");
    if (!qdv_buffer_read_l32(&head, &v, &n) || !copy_text(v, n, out->svc_cmd, sizeof out->svc_cmd))
        return fail("serviceCmdLen,need more bufSrvCmd");
    // The cookie is raw bytes rather than text, so only its length bound is checked.
    if (!qdv_buffer_read_l32(&head, &v, &n) || n > QDV_SSO_COOKIE_MAX)
        return fail("ssocodec,cookieLen err");
    memcpy(out->cookie, v, n);
    out->cookie_len = (uint8_t)n;
    if (!qdv_buffer_read_uint32(&head, &out->compress))
        return fail("Fetch SSOServerRspHead head too short");
    // No decompression exists here, so a compressed body is refused.
    if (out->compress == 1) {
        qdv_log(QDV_LOG_ERROR, "need UnCompress SrvCmd[%s]", out->svc_cmd);
        return 0;
    }
    /* The business body follows the head, whatever the head carries beyond
     * the fields known here. */
    body.pos = head_len;
    uint32_t left = qdv_buffer_left(&body);
    if (left < 4) {
        qdv_log(QDV_LOG_ERROR, "Fetch SSOBusinessBody:ssoBodyBufLeft[%d]", (int)left);
        return 0;
    }
    // The business length counts itself as well. Example: busi_len 10 leaves 6 bytes of body,
    // starting 4 bytes past body.pos.
    uint32_t busi_len = qdv_get_be32(out->plain + body.pos);
    if (busi_len < 4 || busi_len > left) {
        qdv_log(QDV_LOG_ERROR, "busiBufLen[%d]>ssoBodyBufLeft[%d]", (int)busi_len, (int)left);
        return 0;
    }
    out->busi = out->plain + body.pos + 4;
    out->busi_len = busi_len - 4;
    return 1;
}

} // namespace

extern "C" {

qdv_sso_data g_SSOData;

// Each byte becomes two code units, high nibble first, plus a terminator, so n bytes need 2n + 1
// units. Example: cap 37 allows n up to 18, and byte 0x3F becomes '3' and 'F'.
int bi_encode16(const uint8_t *data, uint32_t n, uint16_t *out, uint32_t cap)
{
    static const char digits[] = "0123456789ABCDEF";
    if (!out || (n && !data) || cap == 0 || n > (cap - 1) / 2)
        return 0;
    for (uint32_t i = 0; i < n; ++i) {
        out[2 * i] = (uint16_t)digits[data[i] >> 4];
        out[2 * i + 1] = (uint16_t)digits[data[i] & 0x0F];
    }
    out[2 * n] = 0;
    return 1;
}

int UTF16toUTF8(const uint16_t *in, char *out, uint32_t cap)
{
    uint32_t w = 0;
    // The loop stops at the terminator. A high surrogate must be followed by a low one, and a lone
    // low surrogate is rejected.
    for (uint32_t i = 0; in[i]; ++i) {
        uint32_t c = in[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF)
                return -1;
            // Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (in[++i] - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return -1;
        }
        uint8_t enc[4];
        uint32_t len;
        if (c < 0x80) {
            enc[0] = (uint8_t)c;
            len = 1;
        } else if (c < 0x800) {
            enc[0] = (uint8_t)(0xC0 | (c >> 6));
            enc[1] = (uint8_t)(0x80 | (c & 0x3F));
            len = 2;
        } else if (c < 0x10000) {
            enc[0] = (uint8_t)(0xE0 | (c >> 12));
            enc[1] = (uint8_t)(0x80 | ((c >> 6) & 0x3F));
            enc[2] = (uint8_t)(0x80 | (c & 0x3F));
            len = 3;
        } else {
            enc[0] = (uint8_t)(0xF0 | (c >> 18));
            enc[1] = (uint8_t)(0x80 | ((c >> 12) & 0x3F));
            enc[2] = (uint8_t)(0x80 | ((c >> 6) & 0x3F));
            enc[3] = (uint8_t)(0x80 | (c & 0x3F));
            len = 4;
        }
        // Using >= keeps one byte free for the terminator.
        if (w + len >= cap)
            return -1;
        memcpy(out + w, enc, len);
        w += len;
    }
    // For empty input the loop never runs, so this check is what rejects cap 0.
    if (w >= cap)
        return -1;
    out[w] = '\0';
    return (int)w;
}

int qdv_sso_device_text(const uint8_t *id, uint32_t n, char *out, uint32_t cap, uint8_t *out_len)
{
    uint16_t utf16[QDV_SSO_UTF16_BUF / 2];
    // The digits are ASCII, so the UTF-8 text ends up with one byte per code unit: 2n bytes for n
    // identifier bytes.
    if (n > QDV_DEVICE_ID_MAX || !bi_encode16(id, n, utf16, QDV_SSO_UTF16_BUF / 2)) {
        qdv_log(QDV_LOG_ERROR, "device identifier too long for its text [%u]", (unsigned)n);
        return 0;
    }
    int len = UTF16toUTF8(utf16, out, cap);
    if (len < 0)
        return 0;
    *out_len = (uint8_t)len;
    return 1;
}

void qdv_sso_login_key(uint8_t key[QDV_KEY_LEN]) { memcpy(key, QDV_LOGIN_KEY_TEXT, QDV_KEY_LEN); }

int qdv_sso_packet_encoder(qdv_buffer *buf, const qdv_sso_data *sso, const uint8_t *key)
{
    if (!buf || !buf->wr || !sso || !key || !sso_data_valid(sso))
        return fail("qdv_sso_packet_encoder param err");
    /* The plain body is staged on the stack, then enciphered into place. */
    uint8_t plain[QDV_SSO_BODY_MAX];
    qdv_buffer body;
    qdv_buffer_init_writer(&body, plain, sizeof plain);
    if (!write_head(&body, sso) || !qdv_buffer_write_l32(&body, sso->body, sso->body_len))
        return fail("qdv_sso_packet_encoder body too long");

    // The total length word is written as 0 and patched once the ciphertext is in place.
    const uint32_t start = buf->pos;
    int ok = qdv_buffer_write_uint32(buf, 0) && qdv_buffer_write_uint32(buf, sso->version) &&
             qdv_buffer_write_uint8(buf, sso->enc_type) && qdv_buffer_write_l32(buf, sso->d2, sso->d2_len) &&
             qdv_buffer_write_uint8(buf, QDV_SSO_FIXED_BYTE) &&
             qdv_buffer_write_l32(buf, sso->uin_text, sso->uin_text_len);
    // The call receives the space left in buf and returns the number of cipher bytes written.
    int cipher_len = (int)qdv_buffer_left(buf);
    ok = ok && ku_symmetry_encrypt2(plain, (int)body.pos, key, buf->wr + buf->pos, &cipher_len);
    // The staged plaintext is wiped whether or not encryption succeeded.
    memset(plain, 0, body.pos);
    if (!ok) {
        // On failure the caller's buffer position goes back to where it was before the call.
        buf->pos = start;
        return fail("qdv_sso_packet_encoder buffer too small");
    }
    buf->pos += (uint32_t)cipher_len;
    return qdv_buffer_set_uint32(buf, start, buf->pos - start);
}

int qdv_sso_packet_decoder(const uint8_t *data, uint32_t len, qdv_sso_rsp *out, const uint8_t *key, uint32_t key_len)
{
    if (!data || !out)
        return fail("ssoPacketDecoder param err");
    // Clears only the fields before plain, which avoids clearing the whole body buffer.
    memset(out, 0, offsetof(qdv_sso_rsp, plain));
    qdv_buffer r;
    qdv_buffer_init_reader(&r, data, len);
    uint32_t total = 0;
    if (!qdv_buffer_read_uint32(&r, &total) || total > len || total < 4) {
        qdv_log(QDV_LOG_ERROR, "ssoPacketDecoder len[%d]>nBuffer[%d]", (int)total, (int)len);
        return 0;
    }
    // Capping the reader at total keeps bytes that follow this packet from being read as its body.
    r.cap = total;
    const uint8_t *v;
    uint32_t n;
    if (!qdv_buffer_read_uint32(&r, &out->version) || !qdv_buffer_read_uint8(&r, &out->flag) ||
        !qdv_buffer_read_uint8(&r, &out->enc_type))
        return fail("ssoPacketDecoder head too short");
    if (qdv_buffer_left(&r) < 4 || qdv_get_be32(data + r.pos) < 4)
        return fail("uinLen<4 err");
    if (!qdv_buffer_read_l32(&r, &v, &n) || !copy_text(v, n, out->uin_text, sizeof out->uin_text))
        return fail("ssoPacketDecoder uin length err");

    // Everything after the account text, up to total, is the body.
    const uint32_t body_len = qdv_buffer_left(&r);
    const uint8_t *body = data + r.pos;
    if (body_len > QDV_SSO_BODY_MAX) {
        qdv_log(QDV_LOG_ERROR, "ssoPacketDecoder BodyLeftLen[%d]>MaxLen[%d]", (int)body_len, QDV_SSO_BODY_MAX);
        return 0;
    }
    // On input this is the capacity of out->plain; decryption replaces it with the plain length.
    int plain_len = QDV_SSO_BODY_MAX;
    switch (out->enc_type) {
    // Types 0 and 3 carry the body in the clear.
    case 0:
    case 3:
        memcpy(out->plain, body, body_len);
        plain_len = (int)body_len;
        break;
    case QDV_SSO_ENC_SESSION:
        // The session key must supply at least QDV_KEY_LEN bytes.
        if (!key || key_len < QDV_KEY_LEN) {
            qdv_log(QDV_LOG_ERROR, "ssoPacketDecoder D2 is Empty SSOKeyLen[%d]", (int)key_len);
            return 0;
        }
        if (!ku_symmetry_decrypt2(body, (int)body_len, key, out->plain, &plain_len)) {
            qdv_log(QDV_LOG_ERROR, "ssoPacketDecoder fail pSSOPacketcEnc[%d]", out->enc_type);
            return 0;
        }
        break;
    case QDV_SSO_ENC_LOGIN: {
        uint8_t login_key[QDV_KEY_LEN];
        qdv_sso_login_key(login_key);
        int ok = ku_symmetry_decrypt2(body, (int)body_len, login_key, out->plain, &plain_len);
        // The assembled login key is wiped right after use.
        memset(login_key, 0, sizeof login_key);
        if (!ok) {
            qdv_log(QDV_LOG_ERROR, "ssoPacketDecoder fail,cEnc[%d]", out->enc_type);
            return 0;
        }
        break;
    }
    default:
        qdv_log(QDV_LOG_ERROR, "Unknown Encrypt cEnc[%d]", out->enc_type);
        return 0;
    }
    out->plain_len = (uint32_t)plain_len;
    return decode_body(out);
}

}
