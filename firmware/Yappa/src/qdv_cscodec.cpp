/*
 * Builds device requests as a CS frame wrapped in the SSO layer, and unpacks the CS frame of
 * server replies. Its state lives in two globals: g_SSOData, filled from the hardware info,
 * tickets, cookie and each request, and g_cscodecData, which holds the session key and one packet
 * buffer. Each encode overwrites that buffer with the finished packet and each decode overwrites
 * it with the reply body, so callers read it through qdv_cscodec_GetPacketBuf before the next
 * call. The CS frame is staged in a separate scratch array because the SSO encoder writes into the
 * packet buffer.
 */
#include "qdv_cscodec.h"

#include "qdv_log.h"
#include "qdv_records.h"

#include <stdio.h>
#include <string.h>

namespace {

constexpr uint32_t kFixedWord = 10;
/* Staging for the CS packet before the SSO layer enciphers it. */
uint8_t g_cs_scratch[QDV_CS_PACKET_MAX];

bool is_login_command(const qdv_cs_request *req) { return req->login != 0; }

} // namespace

extern "C" {

qdv_cscodec_data g_cscodecData;

uint32_t qdv_csprotocol_get_svrpkghead_len(void) { return QDV_CS_SERVER_HEAD_LEN; }
uint32_t qdv_csprotocol_get_svrpkgext2_len(void) { return QDV_CS_SERVER_EXT_LEN; }

void qdv_cscodec_init(void)
{
    memset(&g_cscodecData, 0, sizeof g_cscodecData);
}

int qdv_cscodec_set_sso_param(const uint8_t *d2, uint32_t d2_len, const uint8_t *a2, uint32_t a2_len,
                              const uint8_t *key, uint32_t key_len)
{
    // Each length must fit its store, and a key, when given, must hold at least QDV_KEY_LEN bytes,
    // the number the encoder takes. Nothing is stored unless every check passes.
    if (d2_len > QDV_SSO_TICKET_MAX || a2_len > QDV_SSO_TICKET_MAX || key_len > QDV_SSO_KEY_MAX ||
        (key_len && key_len < QDV_KEY_LEN) || (d2_len && !d2) || (a2_len && !a2) || (key_len && !key)) {
        qdv_log(QDV_LOG_ERROR, "cscodec,set sso param err [%u,%u,%u]", (unsigned)d2_len, (unsigned)a2_len,
                (unsigned)key_len);
        return 0;
    }
    if (d2_len)
        memcpy(g_SSOData.d2, d2, d2_len);
    g_SSOData.d2_len = (uint8_t)d2_len;
    if (a2_len)
        memcpy(g_SSOData.a2, a2, a2_len);
    g_SSOData.a2_len = (uint8_t)a2_len;
    // The key store is cleared first so a shorter key leaves none of the previous key's bytes
    // behind.
    memset(g_cscodecData.sso_key, 0, sizeof g_cscodecData.sso_key);
    if (key_len)
        memcpy(g_cscodecData.sso_key, key, key_len);
    g_cscodecData.sso_key_len = (uint8_t)key_len;
    return 1;
}

int qdv_cscodec_InitOptionAndDeviceParam(void)
{
    const qdv_hardware_info &hw = g_hardwareInfo;
    if (!qdv_sso_device_text(hw.device_id, hw.device_id_len, g_SSOData.device_text, sizeof g_SSOData.device_text,
                             &g_SSOData.device_text_len)) {
        // On failure the text is emptied so no stale device text goes into later packets.
        g_SSOData.device_text_len = 0;
        g_SSOData.device_text[0] = '\0';
        return 0;
    }
    // Block layout: value1 big-endian in bytes 0 to 3, a 1 in byte 4, zeros after that. Calling
    // this again also drops any cookie set by earlier replies.
    memset(g_SSOData.net_block, 0, sizeof g_SSOData.net_block);
    qdv_put_be32(g_SSOData.net_block, hw.value1);
    g_SSOData.net_block[4] = 1;
    g_SSOData.cookie_len = 0;
    g_SSOData.app_id = QDV_SSO_APP_ID;
    g_SSOData.version = QDV_SSO_VERSION;
    return 1;
}

int qdv_cscodec_set_cookie(const uint8_t *cookie, uint32_t len)
{
    if (len > QDV_SSO_COOKIE_MAX || (len && !cookie))
        return 0;
    if (len)
        memcpy(g_SSOData.cookie, cookie, len);
    g_SSOData.cookie_len = (uint8_t)len;
    return 1;
}

int qdv_cscodec_EncodePacketEx(qdv_buffer *buf, uint16_t cmd, uint16_t seq, const uint8_t *body, uint32_t body_len)
{
    if (!buf || (body_len && !body))
        return 0;
    const uint32_t start = buf->pos;
    // The head is 32 bytes: STX, length, version, command, sequence, the 8-byte account id, three
    // option bytes and three 32-bit words. Then come the body and the ETX, so a 10-byte body gives
    // a total of 43.
    const uint32_t total = QDV_CS_DEVICE_HEAD_LEN + body_len + 1;
    // The total goes in a 16-bit field. Checking it against the space left up front means every
    // write below fits and the frame is never left half-built.
    if (total > 0xFFFF || total > qdv_buffer_left(buf)) {
        qdv_log(QDV_LOG_ERROR, "cscodec,EncodePack buffer too small[%u]", (unsigned)total);
        return 0;
    }
    qdv_buffer_write_uint8(buf, QDV_CS_STX);
    qdv_buffer_write_uint16(buf, (uint16_t)total);
    qdv_buffer_write_uint16(buf, QDV_CS_VERSION);
    qdv_buffer_write_uint16(buf, cmd);
    qdv_buffer_write_uint16(buf, seq);
    qdv_buffer_write_uint64(buf, g_account_info.uin);
    qdv_buffer_write_uint8(buf, 3);
    qdv_buffer_write_uint8(buf, 6);
    qdv_buffer_write_uint8(buf, 0);
    qdv_buffer_write_uint32(buf, kFixedWord);
    qdv_buffer_write_uint32(buf, g_hardwareInfo.value1);
    qdv_buffer_write_uint32(buf, 0);
    qdv_buffer_write_bytes(buf, body, body_len);
    qdv_buffer_write_uint8(buf, QDV_CS_ETX);
    // Confirms that the bytes written equal the length put in the head.
    return buf->pos - start == total;
}

int qdv_cscodec_EncodeDataWithZslogin(const qdv_cs_request *req, uint16_t cmd, uint16_t seq)
{
    if (!req || (req->body_len && !req->body)) {
        qdv_log(QDV_LOG_ERROR, "cscodec,encode param err");
        return 0;
    }
    qdv_sso_data &sso = g_SSOData;
    // A null service command is sent as an empty string. The memcpy below copies the terminator
    // too, hence svc_len + 1.
    const size_t svc_len = req->svc_cmd ? strlen(req->svc_cmd) : 0;
    if (svc_len > QDV_SSO_SVC_CMD_MAX) {
        qdv_log(QDV_LOG_ERROR, "cscodec,service command too long[%u]", (unsigned)svc_len);
        return 0;
    }
    memcpy(sso.svc_cmd, req->svc_cmd ? req->svc_cmd : "", svc_len + 1);
    sso.svc_cmd_len = (uint8_t)svc_len;
    memcpy(sso.uin_text, g_account_info.uin_text, sizeof sso.uin_text);
    // An out-of-range text length is sent as 0 rather than reading past the copied text.
    sso.uin_text_len = g_account_info.uin_text_len <= QDV_UIN_TEXT_MAX ? g_account_info.uin_text_len : 0;
    sso.version = QDV_SSO_VERSION;
    sso.enc_type = is_login_command(req) ? QDV_SSO_ENC_LOGIN : QDV_SSO_ENC_SESSION;
    sso.seq = seq;

    // A ready body goes into the SSO layer untouched. Otherwise it is first framed as CS in the
    // scratch array, using the same seq as the SSO layer.
    if (req->ready) {
        sso.body = req->body;
        sso.body_len = req->body_len;
    } else {
        qdv_buffer cs;
        qdv_buffer_init_writer(&cs, g_cs_scratch, sizeof g_cs_scratch);
        if (!qdv_cscodec_EncodePacketEx(&cs, cmd, seq, req->body, req->body_len))
            return 0;
        sso.body = g_cs_scratch;
        sso.body_len = cs.pos;
    }

    uint8_t key[QDV_KEY_LEN];
    if (sso.enc_type == QDV_SSO_ENC_LOGIN) {
        qdv_sso_login_key(key);
    } else if (g_cscodecData.sso_key_len >= QDV_KEY_LEN) {
        memcpy(key, g_cscodecData.sso_key, QDV_KEY_LEN);
    } else {
        qdv_log(QDV_LOG_ERROR, "cscodec,no session key for cmd[0x%x]", cmd);
        return 0;
    }
    qdv_buffer out;
    qdv_buffer_init_writer(&out, g_cscodecData.buf, sizeof g_cscodecData.buf);
    int ok = qdv_sso_packet_encoder(&out, &sso, key);
    // The key copy is wiped from the stack. The body pointer is cleared so g_SSOData keeps no
    // pointer to the caller's bytes or the scratch array.
    memset(key, 0, sizeof key);
    sso.body = nullptr;
    sso.body_len = 0;
    // A len of 0 after a failure keeps GetPacketBuf from handing out a half-written packet.
    g_cscodecData.len = ok ? (uint16_t)out.pos : 0;
    return ok;
}

int qdv_cscodec_DecodePacketEx(const uint8_t *src, uint32_t len, uint16_t *cmd, uint16_t *seq, uint8_t *mismatch,
                               int is_cs)
{
    if (!src || !cmd || !seq || !mismatch) {
        qdv_log(QDV_LOG_ERROR, "cscodec,decode pack param err");
        return 0;
    }
    *mismatch = 0;
    // Non-CS replies are copied whole, and cmd and seq stay as the caller set them.
    if (!is_cs) {
        if (len > sizeof g_cscodecData.buf) {
            qdv_log(QDV_LOG_ERROR, "cscodec,DecodePack PackLen[%d]>BufLen[%d]", (int)len, (int)sizeof g_cscodecData.buf);
            return 0;
        }
        memcpy(g_cscodecData.buf, src, len);
        g_cscodecData.len = (uint16_t)len;
        return 1;
    }
    // The minimum is 18: 9 head bytes, 8 account bytes and the ETX.
    const uint32_t min = qdv_csprotocol_get_svrpkghead_len() + qdv_csprotocol_get_svrpkgext2_len() + 1;
    if (len < min) {
        qdv_log(QDV_LOG_ERROR, "cscodec,DecodePack MinBuf[%d]>BufLen[%d]", (int)min, (int)len);
        return 0;
    }
    // The frame length at bytes 1 and 2 may be shorter than len; any bytes past it are ignored.
    const uint32_t pack_len = qdv_get_be16(src + 1);
    if (pack_len > len) {
        qdv_log(QDV_LOG_ERROR, "cscodec,DecodePack PackLen[%d]>BufLen[%d]", (int)pack_len, (int)len);
        return 0;
    }
    if (pack_len < min) {
        qdv_log(QDV_LOG_ERROR, "cscodec,DecodePack MinBuf[%d]>BufLen[%d]", (int)min, (int)pack_len);
        return 0;
    }
    /* The frame ends at its own length, not at the end of the buffer. */
    if (src[0] != QDV_CS_STX || src[pack_len - 1] != QDV_CS_ETX) {
        qdv_log(QDV_LOG_ERROR, "cscodec,STX|ETX err [%d,%d]", src[0], src[pack_len - 1]);
        return 0;
    }
    *cmd = qdv_get_be16(src + 5);
    *seq = qdv_get_be16(src + 7);
    const uint64_t uin = qdv_get_be64(src + QDV_CS_SERVER_HEAD_LEN);
    // A foreign account id only sets *mismatch. The body is still checked and copied, and the
    // caller decides what to do.
    if (uin != g_account_info.uin) {
        char recv[24];
        snprintf(recv, sizeof recv, "%llu", (unsigned long long)uin);
        qdv_log(QDV_LOG_WARN, "cscodec,DecodePack Din recv[%s]!=account[%s]", recv, g_account_info.uin_text);
        *mismatch = 1;
    }
    // The body lies between the account id and the ETX. With pack_len 30 it starts at byte 17 and
    // is 12 bytes long, with the ETX at byte 29.
    const uint32_t body_off = min - 1;
    const uint32_t body_len = pack_len - min;
    /* The length field allows 64 KB; the packet buffer holds 1,024 bytes. */
    if (body_len > sizeof g_cscodecData.buf) {
        qdv_log(QDV_LOG_ERROR, "cscodec,DecodePack BodyLen[%d]>BufLen[%d]", (int)body_len,
                (int)sizeof g_cscodecData.buf);
        return 0;
    }
    memcpy(g_cscodecData.buf, src + body_off, body_len);
    g_cscodecData.len = (uint16_t)body_len;
    return 1;
}

int qdv_cscodec_GetPacketBuf(const uint8_t **data, uint32_t *len)
{
    if (!data || !len)
        return 0;
    *data = g_cscodecData.buf;
    *len = g_cscodecData.len;
    return 1;
}

int qdv_cscodec_decoder_sso_head(const uint8_t *data, uint32_t len, qdv_sso_rsp *out)
{
    // Uses the session key and length stored by qdv_cscodec_set_sso_param; before that call the
    // key length is 0.
    return qdv_sso_packet_decoder(data, len, out, g_cscodecData.sso_key, g_cscodecData.sso_key_len);
}

}
