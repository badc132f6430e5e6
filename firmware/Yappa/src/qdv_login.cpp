/*
 * Drives the device login with a small state machine held in g_login. qdv_login is stepped
 * repeatedly. From IDLE or RELOGIN it builds the TLV body, wraps and enciphers it in
 * qdv_login_rq_encoder, and sends it with reply and timeout callbacks. qdv_login_on_reply decodes
 * the reply, and handle_result moves the state to DONE, REFUSED or RELOGIN, or leaves it at REPLY.
 * REFUSED and REPLY start a one-shot timer whose firing returns the state to IDLE, with a back-off
 * that doubles up to QDV_LOGIN_BACKOFF_MAX_S. Socket, registration and offline events reset the
 * state to IDLE.
 */
#include "qdv_login.h"

#include <string.h>

#include "hlx_entropy.h"
#include "qdv_basic_info.h"
#include "qdv_binder_mgr.h"
#include "qdv_buffer.h"
#include "qdv_csprocessor.h"
#include "qdv_datareport.h"
#include "qdv_event.h"
#include "qdv_log.h"
#include "qdv_sockdelegate.h"
#include "qdv_sys.h"
#include "qdv_tea.h"
#include "qdv_timer.h"

namespace {

// Written first in the TLV body, ahead of the TLV count.
constexpr uint16_t kTlvVersion = 15;

struct Login {
    // One of the QDV_LOGIN_* states. It is written by qdv_login, the reply and timeout callbacks,
    // the delay timer and qdv_login_handle_notify.
    int state;
    // Seconds for the next delay; set back to 1 after a successful login.
    uint32_t backoff_s;
    int delay_timer;
    // Drawn fresh for each attempt. It is sent in the packet header and tried as the second key on
    // the reply.
    uint8_t random_key[QDV_KEY_LEN];
    /* TLV 0x172 of a rollback reply, sent back in the re-login. At most 30
     * bytes both ways: the re-login TLV then always carries exactly the
     * bytes kept, with their own length, and the stream stays aligned. */
    uint8_t rollback_len;
    uint8_t rollback[TLV_SIG_ROLLBACK_MAX];
};

Login g_login;

/* Items of the ticket block and of the reply, as received. */
struct Reply {
    // Result byte of the reply. handle_result treats 0 as accepted, 1 as erase the device, 2 as
    // refused with an error TLV and 3 as rollback; any other value keeps the reply state.
    uint8_t result;
    uint8_t has_error;
    tlv_0x0a_value error;
    // Each length stays 0 for an item the reply lacked, which accept_login checks.
    uint32_t token_len, session_len, key_len, d2_len, a2_len;
    uint8_t token[QDV_TOKEN_MAX];
    uint8_t session[80];
    uint8_t key[QDV_KEY_LEN];
    uint8_t d2[80];
    uint8_t a2[20];
    uint8_t has_rollback;
    uint32_t rollback_len;
    uint8_t rollback[TLV_SIG_ROLLBACK_MAX];
};

// The length is cast to 16 bits for tlv_text.
tlv_text text(const void *p, uint32_t n) { return tlv_text{p, (uint16_t)n}; }
tlv_text str(const char *s) { return text(s, (uint32_t)strlen(s)); }

// Only a pending delay returns to IDLE; any other state set since the timer started is left as it
// is.
void delay_fired(void *)
{
    if (g_login.state == QDV_LOGIN_DELAYED)
        g_login.state = QDV_LOGIN_IDLE;
}

int encrypt_into(const uint8_t *plain, uint32_t n, const uint8_t *key, uint8_t *out, uint32_t cap)
{
    // len carries the output capacity in and the enciphered length out; a failed call returns 0.
    int len = (int)cap;
    return ku_symmetry_encrypt2(plain, (int)n, key, out, &len) ? len : 0;
}

/* TLV 0x144: the device block under the account key. */
bool write_device_block(qdv_buffer *b)
{
    const qdv_hardware_info &hw = g_hardwareInfo;
    uint8_t plain[QDV_LOGIN_DEVBLOCK_MAX];
    qdv_buffer p;
    qdv_buffer_init_writer(&p, plain, sizeof plain);
    const tlv_0x124_value os = {str("RTOS"), str("1.0"), (uint16_t)hw.net_type, str(""), str("China"), str("")};
    static const uint8_t seven[7] = {0, 1, 0, 1, 0, 0, 0};
    // The u16 4 is the count of the TLVs that follow: 0x124, 0x128, 0x147 and 0x16e.
    bool ok = qdv_buffer_write_uint16(&p, 4) && tlv_0x124_encode(&p, &os) &&
              tlv_0x128_encode(&p, 0, seven, text(hw.identity2, hw.identity2_len), text(hw.device_id, hw.device_id_len),
                               str("")) &&
              tlv_0x147_encode(&p, hw.value1, str("001"), text(hw.app_bytes, hw.app_bytes_len), hw.value2) &&
              tlv_0x16e_encode(&p, hw.identity1, hw.identity1_len);
    uint8_t sealed[QDV_LOGIN_DEVBLOCK_MAX];
    // Encryption is tried only when the plain block plus the cipher's greatest overhead fits in
    // sealed. Otherwise n stays 0 and build_tlv_body drops the whole login body.
    const int n = ok && p.pos + QDV_TEA_OVERHEAD_MAX <= sizeof sealed
                      ? encrypt_into(plain, p.pos, g_account_info.key, sealed, sizeof sealed)
                      : 0;
    if (!n) {
        qdv_log(QDV_LOG_ERROR, "login,tlv0x144->bufValue need more now[%d]>need[%d]", QDV_LOGIN_DEVBLOCK_MAX,
                (int)(p.pos + QDV_TEA_OVERHEAD_MAX));
        return false;
    }
    return tlv_0x144_encode(b, sealed, (uint32_t)n);
}

bool write_tlv_0x501(qdv_buffer *b)
{
    uint8_t sealed[QDV_LOGIN_0x501_MAX];
    // The account number's text is enciphered under the fixed QDV_LOGIN_DIN_KEY, not under the
    // account key.
    const uint32_t need = g_account_info.uin_text_len + QDV_TEA_OVERHEAD_MAX;
    const int n = need <= sizeof sealed ? encrypt_into((const uint8_t *)g_account_info.uin_text,
                                                       g_account_info.uin_text_len,
                                                       (const uint8_t *)QDV_LOGIN_DIN_KEY, sealed, sizeof sealed)
                                        : 0;
    if (!n) {
        qdv_log(QDV_LOG_ERROR, "tlv0x501.bufValueLen need more mem now[%d],need[%d]", QDV_LOGIN_0x501_MAX, (int)need);
        return false;
    }
    return tlv_0x501_encode(b, sealed, (uint32_t)n);
}

uint32_t build_tlv_body(int relogin, uint8_t *buf, uint32_t cap)
{
    const qdv_hardware_info &hw = g_hardwareInfo;
    qdv_buffer b;
    qdv_buffer_init_writer(&b, buf, cap);
    static const uint32_t zero_list[1] = {0};
    // Header: kTlvVersion, then the TLV count, 9 for a login or 10 for a re-login, which adds
    // 0x172 with the kept rollback bytes. The && chain stops at the first TLV that does not fit,
    // and the body is then dropped.
    bool ok = qdv_buffer_write_uint16(&b, kTlvVersion) && qdv_buffer_write_uint16(&b, relogin ? 10 : 9) &&
              tlv_0x100_encode(&b, 1, 1, hw.value1, 1, 1, 0x40040) &&
              tlv_0x116_encode(&b, 1, 0, 0x40040, 1, zero_list) &&
              tlv_0x142_encode(&b, 0, text(hw.identity1, hw.identity1_len)) &&
              tlv_0x145_encode(&b, hw.device_id, hw.device_id_len) && tlv_0x08_encode(&b, 0, 2052, 480) &&
              tlv_0x177_encode(&b, 1, 0, str("001")) && write_device_block(&b) &&
              tlv_0x500_encode(&b, g_account_info.token, g_account_info.token_len) && write_tlv_0x501(&b) &&
              (!relogin || tlv_0x172_encode(&b, g_login.rollback, g_login.rollback_len));
    if (!ok) {
        qdv_log(QDV_LOG_ERROR, "bufTLVList need more mem now[%d],need[%d]", (int)cap, (int)(b.pos + 1));
        return 0;
    }
    return b.pos;
}

/* Takes the ticket block: a u16 count and TLVs under the account key. */
bool read_tickets(const uint8_t *sealed, uint32_t n, Reply *r)
{
    // Static, so each call reuses one buffer that stays off the stack.
    static uint8_t plain[QDV_LOGIN_TICKET_MAX];
    int plain_len = sizeof plain;
    // plain_len goes in as the capacity and comes out as the deciphered length.
    if (!ku_symmetry_decrypt2(sealed, (int)n, g_account_info.key, plain, &plain_len)) {
        qdv_log(QDV_LOG_ERROR, "login, ticket block decrypt err");
        return false;
    }
    qdv_buffer b;
    qdv_buffer_init_reader(&b, plain, (uint32_t)plain_len);
    uint16_t count;
    if (!qdv_buffer_read_uint16(&b, &count))
        return false;
    // Each item is copied into r, bounded by its own capacity. Unknown tags are skipped, and one
    // bad item refuses the whole block.
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t tag, len;
        const uint8_t *v;
        if (!tlv_read(&b, &tag, &v, &len))
            return false;
        bool ok = true;
        switch (tag) {
        case 0x500: ok = tlv_0x500_decode(v, len, r->token, sizeof r->token, &r->token_len); break;
        case 0x10A: ok = tlv_0x10a_decode(v, len, r->session, sizeof r->session, &r->session_len); break;
        case 0x10C: ok = tlv_0x10c_decode(v, len, r->key, sizeof r->key, &r->key_len); break;
        case 0x143: ok = tlv_0x143_decode(v, len, r->d2, sizeof r->d2, &r->d2_len); break;
        case 0x305: ok = tlv_0x305_decode(v, len, r->a2, sizeof r->a2, &r->a2_len); break;
        default: break; /* 0x10D and others are not used */
        }
        if (!ok)
            return false;
    }
    return true;
}

bool read_rollback(const uint8_t *v, uint16_t len, Reply *r)
{
    uint16_t head;
    const uint8_t *list, *sig;
    uint32_t list_len;
    uint16_t sig_len;
    if (!tlv_0x161_decode(v, len, &head, &list, &list_len))
        return false;
    // head from TLV 0x161 is the count of TLVs in its list; only the 0x172 item among them is
    // kept.
    if (tlv_find(list, list_len, head, 0x172, &sig, &sig_len)) {
        // A longer signature is refused, so the later copy into g_login.rollback always fits.
        if (sig_len > TLV_SIG_ROLLBACK_MAX) {
            qdv_log(QDV_LOG_ERROR, "login,protocol need rollback,copy bufSigRollback fail");
            return false;
        }
        memcpy(r->rollback, sig, sig_len);
        r->rollback_len = sig_len;
        r->has_rollback = 1;
    }
    return true;
}

bool decode_reply(const uint8_t *body, uint32_t len, Reply *r)
{
    static uint8_t plain[QDV_CS_PACKET_MAX];
    int plain_len = sizeof plain;
    // The reply is tried under the device key, then under this attempt's random key. These match
    // the keys qdv_login_rq_encoder uses for kind 1 and kind 2. plain_len is reset because the
    // failed try may have changed it.
    if (!ku_symmetry_decrypt2(body, (int)len, g_hardwareInfo.device_key, plain, &plain_len)) {
        plain_len = sizeof plain;
        if (!ku_symmetry_decrypt2(body, (int)len, g_login.random_key, plain, &plain_len)) {
            qdv_log(QDV_LOG_ERROR, "login reply decrypt err");
            return false;
        }
    }
    qdv_buffer b;
    qdv_buffer_init_reader(&b, plain, (uint32_t)plain_len);
    uint16_t head, count;
    // Plain reply layout: u16 head (not used), u8 result, u16 TLV count, then that many TLVs.
    if (!qdv_buffer_read_uint16(&b, &head) || !qdv_buffer_read_uint8(&b, &r->result) ||
        !qdv_buffer_read_uint16(&b, &count))
        return false;
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t tag, n;
        const uint8_t *v;
        if (!tlv_read(&b, &tag, &v, &n))
            return false;
        // An oversized ticket block is logged and skipped. Its items then stay empty, so
        // accept_login refuses result 0.
        if (tag == 0x119 && n > QDV_LOGIN_TICKET_MAX) {
            qdv_log(QDV_LOG_ERROR, "login, reply need more buf0x119:now[%d]<need[%d]", QDV_LOGIN_TICKET_MAX, n);
        } else if (tag == 0x119) {
            if (!read_tickets(v, n, r))
                return false;
        } else if (tag == 0x161) {
            if (!read_rollback(v, n, r))
                return false;
        } else if (tag == 0x0A) {
            // has_error records whether TLV 0x0A decoded, and handle_result prints its code and
            // text only then.
            r->has_error = (uint8_t)tlv_0x0a_decode(v, n, &r->error);
        }
    }
    return true;
}

/* Result 0 is taken only with every key item it must carry. */
bool accept_login(const Reply &r)
{
    // The session must be at least one key long, the key exactly one key long, and d2 and a2 must
    // be present.
    if (r.session_len < QDV_KEY_LEN || r.key_len != QDV_KEY_LEN || !r.d2_len || !r.a2_len) {
        qdv_log(QDV_LOG_ERROR, "login,reply lacks key items[%u,%u,%u,%u]", (unsigned)r.session_len,
                (unsigned)r.key_len, (unsigned)r.d2_len, (unsigned)r.a2_len);
        return false;
    }
    // A longer session is cut to QDV_SSO_KEY_MAX bytes before it goes to the codec.
    const uint32_t session = r.session_len < QDV_SSO_KEY_MAX ? r.session_len : (uint32_t)QDV_SSO_KEY_MAX;
    if (!qdv_cscodec_set_sso_param(r.d2, r.d2_len, r.a2, r.a2_len, r.session, session))
        return false;
    // A reply without a token keeps the stored one.
    if (r.token_len) {
        memcpy(g_account_info.token, r.token, r.token_len);
        g_account_info.token_len = (uint16_t)r.token_len;
    }
    memcpy(g_account_info.key, r.key, QDV_KEY_LEN);
    g_account_info.key_len = QDV_KEY_LEN;
    // The token and key are written to the account store before the state becomes DONE.
    qdv_write_basicAccountInfo();
    g_login.state = QDV_LOGIN_DONE;
    g_login.backoff_s = 1;
    // Any pending delay is cancelled.
    qdv_timer_stop(g_login.delay_timer);
    qdv_log(QDV_LOG_INFO, "login ok & set all ok");
    return true;
}

void handle_result(const Reply &r)
{
    qdv_log(QDV_LOG_INFO, "login reply code[%d]", r.result);
    // Every decoded result code is counted under Net_Login in the usage statistics.
    qdv_report_item("Net_Login", r.result);
    switch (r.result) {
    case 0:
        if (!accept_login(r))
            g_login.state = QDV_LOGIN_REFUSED;
        break;
    case 1:
        qdv_log(QDV_LOG_WARN, "login,erase dev so need register");
        // The state stays REPLY, so the next qdv_login step starts a delay.
        qdv_erase_device();
        break;
    case 2:
        qdv_log(QDV_LOG_ERROR, "login,err,errCode[%d],info[%s]", r.has_error ? r.error.code1 : 0,
                r.has_error ? r.error.text : "");
        g_login.state = QDV_LOGIN_REFUSED;
        break;
    case 3:
        qdv_log(QDV_LOG_WARN, "login roolback!");
        if (!r.has_rollback) {
            qdv_log(QDV_LOG_ERROR, "login,protocol need rollback,copy bufSigRollback fail");
            g_login.state = QDV_LOGIN_REFUSED;
            break;
        }
        // read_rollback has already bounded rollback_len by TLV_SIG_ROLLBACK_MAX, the size of both
        // arrays. RELOGIN makes the next qdv_login send kind 2 with TLV 0x172.
        memcpy(g_login.rollback, r.rollback, r.rollback_len);
        g_login.rollback_len = (uint8_t)r.rollback_len;
        g_login.state = QDV_LOGIN_RELOGIN;
        break;
    default:
        break; /* stays in the reply state: a delayed retry */
    }
}

void start_delay()
{
    g_login.state = QDV_LOGIN_DELAYED;
    qdv_log(QDV_LOG_INFO, "login, delay login delayTime[%d]", (int)g_login.backoff_s);
    // The timer runs for the current back-off, and the value then doubles for next time: delays of
    // 1, 2, 4 and so on up to 256, then 300 from then on.
    qdv_timer_start(g_login.delay_timer, g_login.backoff_s * 1000u, 0);
    g_login.backoff_s = g_login.backoff_s * 2 > QDV_LOGIN_BACKOFF_MAX_S ? (uint32_t)QDV_LOGIN_BACKOFF_MAX_S : g_login.backoff_s * 2;
}

} // namespace

extern "C" {

void qdv_login_init(void)
{
    // Zeroing leaves the state IDLE and the kept rollback empty.
    memset(&g_login, 0, sizeof g_login);
    g_login.backoff_s = 1;
    // The timer is created only here; the other functions only start and stop it.
    g_login.delay_timer = qdv_timer_create(delay_fired, nullptr);
}

int qdv_login_get_state(void) { return g_login.state; }
uint32_t qdv_login_backoff_s(void) { return g_login.backoff_s; }

uint32_t qdv_login_rq_encoder(uint8_t kind, const uint8_t random_key[QDV_KEY_LEN], const uint8_t *tlv_body,
                              uint32_t tlv_len, uint8_t *buf, uint32_t cap)
{
    // Kind 1 is a first login enciphered under the device key; kind 2 is a re-login under
    // random_key.
    if (kind != 1 && kind != 2) {
        qdv_log(QDV_LOG_ERROR, "login, Invalid cCmd[%d] for encrypt", kind);
        return 0;
    }
    qdv_buffer b;
    qdv_buffer_init_writer(&b, buf, cap);
    // Header: u8 1, u8 kind, random_key, u16 QDV_LOGIN_MAGIC. Kind 1 then adds the registration
    // blob with a u16 length, and kind 2 adds only the u16 key length.
    bool ok = qdv_buffer_write_uint8(&b, 1) && qdv_buffer_write_uint8(&b, kind) &&
              qdv_buffer_write_bytes(&b, random_key, QDV_KEY_LEN) && qdv_buffer_write_uint16(&b, QDV_LOGIN_MAGIC);
    const uint8_t *key = random_key;
    if (kind == 1) {
        ok = ok && qdv_buffer_write_lv16(&b, g_hardwareInfo.reg_blob, g_hardwareInfo.reg_blob_len);
        key = g_hardwareInfo.device_key;
    } else {
        ok = ok && qdv_buffer_write_uint16(&b, QDV_KEY_LEN);
    }
    // Room for the body plus the cipher's greatest overhead is checked before the body is
    // enciphered straight into buf after the header.
    if (!ok || qdv_buffer_left(&b) < tlv_len + QDV_TEA_OVERHEAD_MAX)
        return 0;
    const int n = encrypt_into(tlv_body, tlv_len, key, buf + b.pos, qdv_buffer_left(&b));
    // The length is the header plus the ciphertext; 0 on any failure.
    return n ? b.pos + (uint32_t)n : 0;
}

int qdv_login_internalLogin(int relogin)
{
    // A new random key is drawn for each attempt; without entropy no request is sent.
    if (hlx_entropy_get(g_login.random_key, QDV_KEY_LEN) != 0) {
        qdv_log(QDV_LOG_ERROR, "login, no entropy for the login key");
        return 0;
    }
    // Static buffers keep the TLV body and the packet off the stack; every attempt reuses them.
    static uint8_t tlvs[QDV_LOGIN_TLV_MAX];
    const uint32_t tlv_len = build_tlv_body(relogin, tlvs, sizeof tlvs);
    static uint8_t pkt[QDV_LOGIN_TLV_MAX + 2 * QDV_KEY_LEN + QDV_REG_BLOB_MAX + 32];
    // A first login sends kind 1 and a re-login kind 2. A failed body build leaves n at 0.
    const uint32_t n = tlv_len ? qdv_login_rq_encoder(relogin ? 2 : 1, g_login.random_key, tlvs, tlv_len, pkt, sizeof pkt) : 0;
    const qdv_cs_request rq = {"zslogin_device.login", pkt, n, 0, 1};
    const qdv_reply_record reply = {qdv_login_on_reply, qdv_login_on_timeout, nullptr};
    // A failed send is counted with QDV_CODE_SEND_FAILED, and the state is left for the next step
    // to try again.
    if (!n || !qdv_csprocessor_sendData(&rq, QDV_LOGIN_CMD, &reply, nullptr)) {
        qdv_log(QDV_LOG_ERROR, "login, send failed");
        qdv_report_item("Net_Login", QDV_CODE_SEND_FAILED);
        return 0;
    }
    qdv_log(QDV_LOG_INFO, "login, send suc");
    return 1;
}

int qdv_login(void)
{
    switch (g_login.state) {
    case QDV_LOGIN_IDLE:
    case QDV_LOGIN_RELOGIN: {
        const int relogin = g_login.state == QDV_LOGIN_RELOGIN;
        // The codec is set up again before every attempt.
        qdv_cscodec_init();
        qdv_cscodec_InitOptionAndDeviceParam();
        // On failure the state stays IDLE or RELOGIN, and a short sleep spaces the next try.
        if (qdv_login_internalLogin(relogin))
            g_login.state = QDV_LOGIN_SENT;
        else
            qdv_sleep(100);
        return 0;
    }
    // Waits for the reply or timeout callback to change the state.
    case QDV_LOGIN_SENT:
        qdv_sleep(20);
        return 0;
    case QDV_LOGIN_DONE:
        return 1;
    // Both states start a delayed retry. -1 is returned only on this step, since the state becomes
    // DELAYED.
    case QDV_LOGIN_REFUSED:
    case QDV_LOGIN_REPLY:
        start_delay();
        return -1;
    // DELAYED waits here until the timer sets IDLE.
    default:
        qdv_sleep(100);
        return 0;
    }
}

void qdv_login_on_reply(uint16_t cmd, uint16_t, const uint8_t *body, uint32_t len, void *)
{
    // Set before anything else, so any reply ends in a delayed retry unless handle_result moves
    // the state on. That includes a reply that fails to decode or carries another command.
    g_login.state = QDV_LOGIN_REPLY;
    qdv_sockdelegate_step_back();
    if (cmd != QDV_LOGIN_CMD)
        return;
    qdv_log(QDV_LOG_INFO, "login, recv reply!");
    // Static because the Reply is large. It is zeroed for each reply so every length and flag
    // starts at 0.
    static Reply r;
    memset(&r, 0, sizeof r);
    if (!decode_reply(body, len, &r))
        return; /* stays in the reply state: a delayed retry */
    handle_result(r);
}

void qdv_login_on_timeout(uint16_t, uint16_t, void *)
{
    qdv_log(QDV_LOG_WARN, "login, timeout");
    qdv_report_item("Net_Login", QDV_CODE_TIMEOUT);
    // The state returns to IDLE with no delay, and every registered handler sees
    // QDV_EVENT_DISCONNECT.
    g_login.state = QDV_LOGIN_IDLE;
    qdv_log(QDV_LOG_WARN, "login, TimeoutCount[%d] will disconnect", 1);
    qdv_event_notify(QDV_EVENT_DISCONNECT);
}

void qdv_login_handle_notify(int event)
{
    // Each of these events starts login over: the state returns to IDLE, even from DONE, and any
    // pending delay is cancelled.
    if (event == QDV_EVENT_SOCKET_CLOSED || event == QDV_EVENT_REGISTERED || event == QDV_EVENT_OFFLINE ||
        event == QDV_EVENT_OFFLINE_REPLY) {
        g_login.state = QDV_LOGIN_IDLE;
        qdv_timer_stop(g_login.delay_timer);
    }
}

}
