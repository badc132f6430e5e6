/*
 * Sends requests through the codec and the socket delegate, and tracks those awaiting a reply in a
 * fixed table of entries keyed by sequence number. Short incoming packets go first to a registered
 * detect callback, then everything goes through the SSO decoder. A sequence that matches an entry
 * is decoded as that entry's reply; anything else is treated as a server push and routed by
 * service command. A timer, created with the first awaited request, sweeps the table and fires
 * time-out callbacks, and a socket-closed event drops all entries. Entries are freed before any
 * callback runs, so callbacks may send again.
 */
#include "qdv_csprocessor.h"

#include <stdio.h>
#include <string.h>

#include "qdv_datareport.h"
#include "qdv_event.h"
#include "qdv_log.h"
#include "qdv_seqmgr.h"
#include "qdv_sockdelegate.h"
#include "qdv_sys.h"
#include "qdv_timer.h"

// Usage statistics build on the session (they upload through it), so the
// session counts an unhandled push through a weak link: without the
// statistics object linked, nothing is counted.
#pragma weak qdv_report_item

namespace {

// Replies to these two commands skip the sequence manager's received check.
constexpr uint16_t kCmdNoSeqCheck1 = 23;
constexpr uint16_t kCmdNoSeqCheck2 = 206;

struct Entry {
    uint16_t cmd;
    uint16_t seq;
    uint8_t in_use;
    uint8_t is_cs; /* the reply carries a CS frame */
    // Local time, in seconds, at which the entry expires.
    uint32_t deadline_s;
    qdv_reply_record reply;
    uint8_t cookie[QDV_SSO_COOKIE_MAX];
};

struct PushHandler {
    const char *svc_cmd;
    qdv_push_cb cb;
};

struct Processor {
    Entry entries[QDV_CSP_ENTRIES];
    int timer;
    qdv_detect_cb detect;
    PushHandler push[QDV_CSP_PUSH_HANDLERS];
    uint32_t push_count;
};

Processor g_csprocessorData;
/* A reply body outlives the codec's buffer while its callback sends. */
uint8_t g_reply_body[QDV_CS_PACKET_MAX];

Entry *free_entry()
{
    for (Entry &e : g_csprocessorData.entries)
        if (!e.in_use)
            return &e;
    return nullptr;
}

Entry *entry_by_seq(uint16_t seq)
{
    for (Entry &e : g_csprocessorData.entries)
        if (e.in_use && e.seq == seq)
            return &e;
    return nullptr;
}

void on_timer(void *)
{
    const uint32_t now = (uint32_t)qdv_time_get_local();
    for (Entry &e : g_csprocessorData.entries) {
        // The signed difference copes with clock wrap. With a deadline of 100, now 105 gives 5 and
        // the entry expires, while now 95 gives -5 and the entry waits.
        if (!e.in_use || (int32_t)(now - e.deadline_s) < 0)
            continue;
        // The entry is copied and freed before the callback, so the callback may send a new
        // request into the same slot.
        const Entry expired = e;
        e.in_use = 0;
        if (expired.reply.on_timeout)
            expired.reply.on_timeout(expired.cmd, expired.seq, expired.reply.user);
    }
}

void ensure_timer()
{
    Processor &p = g_csprocessorData;
    // The timer is created on the first awaited request and started only when not running, so all
    // sends share one timer.
    if (p.timer == QDV_TIMER_NONE)
        p.timer = qdv_timer_create(on_timer, nullptr);
    if (p.timer != QDV_TIMER_NONE && !qdv_timer_is_running(p.timer))
        qdv_timer_start(p.timer, QDV_CSP_TIMER_MS, 1);
}

void dispatch_push(const qdv_sso_rsp &rsp)
{
    // A push without a service command cannot be routed and is only logged.
    if (!rsp.svc_cmd[0]) {
        qdv_log(QDV_LOG_WARN, "csprocessor,recv push binary proto not process");
        return;
    }
    qdv_log(QDV_LOG_INFO, "csprocessor,recv push svrcmd[%s]", rsp.svc_cmd);
    for (uint32_t i = 0; i < g_csprocessorData.push_count; ++i) {
        const PushHandler &h = g_csprocessorData.push[i];
        // Names are unique in the table because reg_push replaces on a match, so the first match
        // is the only one.
        if (strcmp(h.svc_cmd, rsp.svc_cmd) == 0) {
            h.cb(rsp.busi, rsp.busi_len);
            return;
        }
    }
    qdv_log(QDV_LOG_WARN, "receive push, but not processed[%s]", rsp.svc_cmd);
    // The weak symbol is null when the statistics object is not linked. snprintf cuts the item
    // name at 63 characters.
    if (qdv_report_item) {
        char item[64];
        snprintf(item, sizeof item, "%s_%s", "Net_MsgPush", rsp.svc_cmd);
        qdv_report_item(item, 6);
    }
}

void deliver_reply(Entry *e, const qdv_sso_rsp &rsp)
{
    // cmd and seq start as the entry's values. The CS decoder overwrites them from the frame,
    // while a non-CS reply keeps them.
    uint16_t cmd = e->cmd, seq = e->seq;
    uint8_t mismatch = 0;
    const Entry taken = *e;
    // The entry is freed before decoding, so a reply that fails any check below still releases its
    // slot and never also times out.
    e->in_use = 0;
    if (!qdv_cscodec_DecodePacketEx(rsp.busi, rsp.busi_len, &cmd, &seq, &mismatch, taken.is_cs)) {
        qdv_log(QDV_LOG_ERROR, "csprocessor,DecodePacketEx fail");
        return;
    }
    if (mismatch) {
        qdv_log(QDV_LOG_WARN, "csprocessor,bErrorUin true");
        return;
    }
    // A pair that qdv_seqmgr_is_recved2 reports is dropped as a repeat.
    if (cmd != kCmdNoSeqCheck1 && cmd != kCmdNoSeqCheck2 && qdv_seqmgr_is_recved2(cmd, seq)) {
        qdv_log(QDV_LOG_WARN, "csprocessor,Recv cmd seq[0x%x,0x%x]", cmd, seq);
        return;
    }
    if (!taken.reply.on_reply) {
        qdv_log(QDV_LOG_WARN, "csprocessor,obj invalid 0x%x 0x%x", cmd, seq);
        return;
    }
    const uint8_t *body;
    uint32_t len;
    qdv_cscodec_GetPacketBuf(&body, &len);
    // The body is copied because the callback may send, and sending re-encodes into the codec
    // buffer this body points into. len is at most that buffer's size, which equals this array's
    // size.
    memcpy(g_reply_body, body, len);
    taken.reply.on_reply(cmd, seq, g_reply_body, len, taken.reply.user);
}

} // namespace

extern "C" {

void qdv_csprocessor_init(void)
{
    memset(&g_csprocessorData, 0, sizeof g_csprocessorData);
    g_csprocessorData.timer = QDV_TIMER_NONE;
}

int qdv_csprocessor_sendData(const qdv_cs_request *req, uint16_t cmd, const qdv_reply_record *reply, uint16_t *seq_out)
{
    if (!req) {
        qdv_log(QDV_LOG_ERROR, "csprocessor,sendData param null");
        return 0;
    }
    Entry *e = nullptr;
    // A slot is found before encoding, so a full table refuses the send before anything goes out.
    // The slot is filled only after the send succeeds.
    if (reply) {
        e = free_entry();
        if (!e) {
            qdv_log(QDV_LOG_ERROR, "csprocessor,csPacket is full");
            return 0;
        }
        if (!reply->on_reply)
            qdv_log(QDV_LOG_WARN, "csprocessor,has reply but callback is null");
    }
    // A sequence is drawn even when encoding or sending fails below.
    const uint16_t seq = qdv_seqmgr_get_next();
    const uint8_t *pkt;
    uint32_t len;
    if (!qdv_cscodec_EncodeDataWithZslogin(req, cmd, seq) || !qdv_cscodec_GetPacketBuf(&pkt, &len)) {
        qdv_log(QDV_LOG_ERROR, "csprocessor,GetPacketBuf failed");
        return 0;
    }
    int ret = qdv_sockdelegate_send(pkt, len);
    if (ret < 0) {
        qdv_log(QDV_LOG_ERROR, "csprocessor,delegate_send failed,ret[%d]", ret);
        return 0;
    }
    if (seq_out)
        *seq_out = seq;
    if (!e)
        return 1;
    *e = Entry{};
    e->cmd = cmd;
    e->seq = seq;
    e->in_use = 1;
    // A ready body was not CS-framed, so its reply is also taken as raw bytes.
    e->is_cs = req->ready ? 0 : 1;
    e->deadline_s = (uint32_t)qdv_time_get_local() + QDV_CSP_DEADLINE_S;
    e->reply = *reply;
    ensure_timer();
    return 1;
}

int qdv_csprocessor_sendDetectPkg(const uint8_t *data, uint32_t len, qdv_detect_cb cb)
{
    int ret = qdv_sockdelegate_send(data, len);
    if (ret < 0) {
        qdv_log(QDV_LOG_ERROR, "sendDetectPkg fail ret[%d]", ret);
        return 0;
    }
    // The callback is kept only once the bytes have gone out. It stays set until a socket-closed
    // event.
    g_csprocessorData.detect = cb;
    return 1;
}

void qdv_csprocessor_onRecvData(const uint8_t *packet, uint32_t len)
{
    if (!packet || !len)
        return;
    // Only packets under 33 bytes are offered to the detect callback, and a return of 1 consumes
    // the packet.
    if (len < QDV_CSP_DETECT_MAX && g_csprocessorData.detect && g_csprocessorData.detect(packet, len))
        return;
    // Static, so the decoded reply is kept off the stack and its fields stay valid for the
    // handlers called below.
    static qdv_sso_rsp rsp;
    if (!qdv_cscodec_decoder_sso_head(packet, len, &rsp)) {
        qdv_log(QDV_LOG_ERROR, "csprocessor,DecodeSSOPacket fail");
        return;
    }
    // Every decoded reply updates the stored cookie, and a length of 0 clears it.
    qdv_cscodec_set_cookie(rsp.cookie, rsp.cookie_len);
    Entry *e = entry_by_seq((uint16_t)rsp.seq);
    qdv_log(QDV_LOG_INFO, "csprocessor,SSOOnRecv:wCmd[0x%x] wSeq[0x%x] retCode[%d] serviceCmd[%s] retstr[%s] din[%s]",
            e ? e->cmd : 0, (unsigned)rsp.seq, (int)rsp.ret_code, rsp.svc_cmd, rsp.ret_text, rsp.uin_text);
    if (!e) {
        dispatch_push(rsp);
        return;
    }
    deliver_reply(e, rsp);
}

int qdv_csprocessor_reg_push(const char *svc_cmd, qdv_push_cb cb)
{
    Processor &p = g_csprocessorData;
    if (!svc_cmd || !cb)
        return 0;
    for (uint32_t i = 0; i < p.push_count; ++i) {
        if (strcmp(p.push[i].svc_cmd, svc_cmd) == 0) {
            p.push[i].cb = cb;
            return 1;
        }
    }
    if (p.push_count >= QDV_CSP_PUSH_HANDLERS)
        return 0;
    // Only the pointer is stored, so svc_cmd must stay valid while it is registered.
    p.push[p.push_count++] = PushHandler{svc_cmd, cb};
    return 1;
}

uint32_t qdv_csprocessor_pending(void)
{
    uint32_t n = 0;
    for (const Entry &e : g_csprocessorData.entries)
        n += e.in_use;
    return n;
}

void qdv_csprocessor_handle_notify(int event)
{
    /* Replies of a closed connection never come; each module resets its own
     * exchange on this event, so the entries go without their time-outs. */
    if (event != QDV_EVENT_SOCKET_CLOSED)
        return;
    for (Entry &e : g_csprocessorData.entries)
        e.in_use = 0;
    g_csprocessorData.detect = nullptr;
}

}
