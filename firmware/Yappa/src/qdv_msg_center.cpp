/*
 * Keeps outgoing service messages in a fixed cache until their reply or final timeout, hands
 * pushed messages to registered sinks at most once per remembered key, and drives message
 * synchronisation rounds. An outgoing message is cached first and then encoded and passed to the
 * CS processor with on_reply and on_timeout, its cookie travelling as the user pointer. A reply or
 * the last timeout removes the entry and calls its callback, while earlier timeouts resend the
 * cached copy. Connection events mark entries pending and resend them when the device is online.
 * Only the cache is guarded by the lazily created mutex; the other tables and sync flags are
 * unlocked.
 */
#include "qdv_msg_center.h"

#include <stdio.h>
#include <string.h>

#include "qdv_csprocessor.h"
#include "qdv_datareport.h"
#include "qdv_event.h"
#include "qdv_log.h"
#include "qdv_rand.h"
#include "qdv_records.h"
#include "qdv_state.h"
#include "qdv_sys.h"

// Compilation stops if the record ever grows beyond the size reserved for a cache entry.
static_assert(sizeof(qdv_msg_record) <= QDV_MSG_RECORD_MAX, "message record fits its cache entry");

namespace {

// kSvcPush is also the service part of the statistics key for every delivered push, including
// messages that arrive inside a sync reply.
const char kSvcPush[] = "im_push.msg_push";
const char kSvcNotify[] = "im_push.msg_notify";
const char kSvcSync[] = "im_msg.msg_sync";
constexpr uint16_t kCmdMsg = 0;

// One slot of the send cache; a slot is free when in_use is 0. by_cookie returns the first in-use
// match, so with two entries sharing a cookie, replies and timeouts resolve to the earlier slot.
struct CacheEntry {
    uint8_t in_use;
    uint8_t retries;
    uint8_t pending; /* to be sent again once online */
    uint32_t cookie;
    char svc_cmd[QDV_MSG_SVC_MAX + 1];
    qdv_msg_record record;
    qdv_msg_cb cb;
};

// Key of a delivered push, kept in a ring. The sequence is truncated to 16 bits, so two messages
// whose sequences differ only above bit 15 count as one.
struct Received {
    uint8_t valid;
    uint64_t from_uin;
    uint16_t seq;
    uint32_t msg_type;
    uint32_t sub_type;
};

struct Sink {
    uint8_t in_use;
    uint32_t msg_type;
    uint32_t sub_type;
    qdv_push_sink handler;
};

// The ring's next write slot is g_recved_write. g_bSendSync is 1 when a new sync round may start.
// g_sync_chain counts the follow-up syncs of the current round.
CacheEntry g_stMsgCacheList[QDV_MSG_CACHE_MAX];
qdv_mutex *g_cache_lock;
Received g_stMsgSeqRecvedMgr[QDV_MSG_RECVED_MAX];
uint32_t g_recved_write;
Sink g_stSvrMsgPushSink[QDV_MSG_SINKS_MAX];
uint8_t g_bufSyncCookie[QDV_MSG_SYNC_COOKIE_MAX];
uint32_t g_sync_cookie_len;
uint8_t g_bSendSync;
uint32_t g_sync_chain;
uint32_t g_u32MsgSeq;
uint8_t g_seq_started;

// The mutex is created on the first call. After msg_center_forget_platform clears the pointer, the
// next call creates a new one.
void lock()
{
    if (!g_cache_lock)
        g_cache_lock = qdv_mutex_create();
    qdv_mutex_lock(g_cache_lock);
}

void unlock() { qdv_mutex_unlock(g_cache_lock); }

/* Under the lock. */
CacheEntry *by_cookie(uint32_t cookie)
{
    for (CacheEntry &e : g_stMsgCacheList)
        if (e.in_use && e.cookie == cookie)
            return &e;
    return nullptr;
}

// Builds the statistics key. For example, head "Net_MsgSend", svc "a.b", type 561 and sub-type 9
// give "Net_MsgSend_a.b_0x231_0x9". snprintf truncates anything longer than cap.
void stat_key(char *out, uint32_t cap, const char *head, const char *svc, const msg_content_head &c)
{
    snprintf(out, cap, "%s_%s_0x%0x_0x%x", head, svc, (unsigned)c.msg_type, (unsigned)c.sub_type);
}

/* Takes the entry out of the cache: its callback (null when absent) and,
 * when key is given, its statistics key. */
qdv_msg_cb take_entry(uint32_t cookie, bool *found, char *key = nullptr, uint32_t key_cap = 0)
{
    // in_use is cleared under the lock, so a later reply or timeout for the same cookie finds no
    // entry and cannot call the callback again. The caller runs the callback after the lock is
    // released.
    lock();
    CacheEntry *e = by_cookie(cookie);
    qdv_msg_cb cb = e ? e->cb : nullptr;
    *found = e != nullptr;
    if (e) {
        if (key)
            stat_key(key, key_cap, "Net_MsgSend", e->svc_cmd, e->record.content);
        e->in_use = 0;
    }
    unlock();
    return cb;
}

void on_reply(uint16_t, uint16_t, const uint8_t *body, uint32_t len, void *user);
void on_timeout(uint16_t, uint16_t, void *user);

// The static buffer is shared by every send. The cookie is carried to on_reply and on_timeout as
// the user pointer, and a nonzero return from the CS processor counts as sent.
bool encode_and_send(const char *svc_cmd, const qdv_msg_record *record, uint32_t cookie)
{
    static uint8_t buf[QDV_MSG_SEND_BUF];
    pb_ostream_t s = pb_ostream_from_buffer(buf, sizeof buf);
    msg_pack pack;
    pack.head.content = record->content;
    pack.head.routine = record->routine;
    pack.body = record->body;
    pack.body_len = record->body_len;
    if (!encode_msg_send_request(&s, &pack))
        return false;
    const qdv_cs_request rq = {svc_cmd, buf, s.written, 0, 0};
    const qdv_reply_record reply = {on_reply, on_timeout, (void *)(uintptr_t)cookie};
    return qdv_csprocessor_sendData(&rq, kCmdMsg, &reply, nullptr) != 0;
}

/* Sends the cached entry of cookie again; the entry stays cached. */
bool resend(uint32_t cookie)
{
    // The entry is copied out under the lock so encoding runs unlocked; the copies are static and
    // shared between calls. Clearing pending keeps send_pending from sending the entry again. The
    // function returns false when the cookie is no longer cached.
    static char svc[QDV_MSG_SVC_MAX + 1];
    static qdv_msg_record record;
    lock();
    CacheEntry *e = by_cookie(cookie);
    if (e) {
        memcpy(svc, e->svc_cmd, sizeof svc);
        record = e->record;
        e->pending = 0;
    }
    unlock();
    return e && encode_and_send(svc, &record, cookie);
}

void on_reply(uint16_t, uint16_t, const uint8_t *body, uint32_t len, void *user)
{
    const uint32_t cookie = (uint32_t)(uintptr_t)user;
    msg_error_code err;
    pb_istream_t s = pb_istream_from_buffer(body, len);
    // An undecodable reply is treated as a send error, not dropped, so the entry still leaves the
    // cache.
    if (!decode_msg_send_response(&s, &err))
        err.code = QDV_ERR_SEND;
    bool found;
    // If the entry is already gone, the key keeps this bare name because take_entry only rewrites
    // it when it finds the entry.
    char key[QDV_REPORT_NAME_MAX + 1] = "Net_MsgSend";
    qdv_msg_cb cb = take_entry(cookie, &found, key, sizeof key);
    qdv_report_item_withentrance(key, 0, 1, err.code);
    if (found && cb)
        cb(err.code, cookie);
}

// Each timeout increments retries under the lock. With QDV_MSG_RETRIES_MAX at 3, timeouts 1 to 3
// resend and the 4th removes the entry, for at most 4 sends. The lock is released before resend
// because resend takes it itself.
void on_timeout(uint16_t, uint16_t, void *user)
{
    const uint32_t cookie = (uint32_t)(uintptr_t)user;
    lock();
    CacheEntry *e = by_cookie(cookie);
    const uint32_t retries = e ? ++e->retries : 0;
    qdv_msg_cb cb = e ? e->cb : nullptr;
    char key[QDV_REPORT_NAME_MAX + 1];
    if (e)
        stat_key(key, sizeof key, "Net_MsgSend", e->svc_cmd, e->record.content);
    unlock();
    if (!e)
        return; /* the reply came, or the message already failed */
    qdv_report_item_withentrance(key, 0, 0, QDV_CODE_TIMEOUT);
    if (retries <= QDV_MSG_RETRIES_MAX) {
        qdv_log(QDV_LOG_WARN, "msg center, send msg pack timeout,retry count:%d, cookie:%u", (int)retries,
                (unsigned)cookie);
        // If resend fails, control falls through and the message fails at once with the timeout
        // code instead of waiting for another timeout.
        if (resend(cookie))
            return;
    }
    qdv_log(QDV_LOG_WARN, "msg center, send msg pack timeout exceed 3 times,cookie:%u, cb:0x%x, cutomobj:0x%x",
            (unsigned)cookie, (unsigned)(uintptr_t)cb, (unsigned)cookie);
    bool found;
    // The entry is looked up again because a reply may have removed it after the lock was
    // released.
    cb = take_entry(cookie, &found);
    if (found && cb)
        cb(QDV_ERR_TIMEOUT, cookie);
}

/* Entries whose connection went away are sent again once online. */
void mark_pending()
{
    lock();
    for (CacheEntry &e : g_stMsgCacheList)
        if (e.in_use)
            e.pending = 1;
    unlock();
}

// The lock is taken per slot and released before resend, which locks on its own. A slot may change
// between the check and the resend, but resend looks the cookie up again.
void send_pending()
{
    for (uint32_t i = 0; i < QDV_MSG_CACHE_MAX; ++i) {
        lock();
        const CacheEntry &e = g_stMsgCacheList[i];
        const bool due = e.in_use && e.pending;
        const uint32_t cookie = e.cookie;
        unlock();
        if (due)
            resend(cookie);
    }
}

// Linear scan of all 100 slots; a push matches only when sender, sequence, type and sub-type are
// all equal.
bool seen_before(uint64_t from, uint16_t seq, uint32_t type, uint32_t sub)
{
    for (const Received &r : g_stMsgSeqRecvedMgr)
        if (r.valid && r.from_uin == from && r.seq == seq && r.msg_type == type && r.sub_type == sub)
            return true;
    return false;
}

// The oldest key is overwritten. Once 100 newer pushes have arrived, a repeat of an old message is
// delivered again.
void remember(uint64_t from, uint16_t seq, uint32_t type, uint32_t sub)
{
    g_stMsgSeqRecvedMgr[g_recved_write] = Received{1, from, seq, type, sub};
    g_recved_write = (g_recved_write + 1) % QDV_MSG_RECVED_MAX;
}

uint64_t sender_of(const msg_pack &p)
{
    return p.head.routine.route_type == MSG_ROUTE_C2C ? p.head.routine.c2c.from_uin : p.head.routine.c2s.from_uin;
}

// A sync that times out only re-enables new rounds; nothing is resent here.
void sync_on_reply(uint16_t, uint16_t, const uint8_t *body, uint32_t len, void *)
{
    msg_center_sync_on_reply(body, len);
}
void sync_on_timeout(uint16_t, uint16_t, void *) { g_bSendSync = 1; }

// Carries the cookie stored from the last sync reply. A round starts with flag 0 and follow-ups
// echo the reply's flag.
bool send_sync(uint32_t flag, uint32_t online_sync)
{
    uint8_t buf[128];
    pb_ostream_t s = pb_ostream_from_buffer(buf, sizeof buf);
    const msg_sync m = {g_bufSyncCookie, g_sync_cookie_len, flag, nullptr, 0, online_sync};
    if (!encode_msg_sync(&s, &m))
        return false;
    qdv_log(QDV_LOG_INFO,
            "[sync] send sync msg, u32SyncCookieBufLen[%d],u32SyncFlag[%d],u32SessionDataBufLen[%d],u32IsOnlineSync[%d]",
            (int)g_sync_cookie_len, (int)flag, 0, (int)online_sync);
    const qdv_cs_request rq = {kSvcSync, buf, s.written, 0, 0};
    const qdv_reply_record reply = {sync_on_reply, sync_on_timeout, nullptr};
    return qdv_csprocessor_sendData(&rq, kCmdMsg, &reply, nullptr) != 0;
}

} // namespace

// Parses the reply field by field and skips unknown fields. Messages in field 5 are delivered as
// they are met, so any decoded before a failure are already out. On failure the stored cookie is
// left unchanged and a new round is allowed.
extern "C" void msg_center_sync_on_reply(const uint8_t *body, uint32_t len)
{
    qdv_log(QDV_LOG_INFO, "[sync_on_reply] pRsData->nBufLen[%d]", (int)len);
    pb_istream_t s = pb_istream_from_buffer(body, len);
    uint32_t wt, field, flag = 0, err = 0;
    uint64_t server_time = 0;
    int eof = 0;
    const uint8_t *cookie = nullptr;
    uint32_t cookie_len = 0;
    while (pb_decode_tag(&s, &wt, &field, &eof)) {
        pb_istream_t sub;
        bool ok = true;
        if (field == 1 && wt == PB_WT_STRING) {
            msg_error_code e;
            ok = pb_decode_submessage(&s, &sub) && decode_msg_error_code(&sub, &e);
            err = ok ? e.code : err;
        } else if (field == 2 && wt == PB_WT_VARINT) {
            ok = pb_decode_uint64(&s, &server_time);
        } else if (field == 3 && wt == PB_WT_VARINT) {
            ok = pb_decode_uint32(&s, &flag);
        } else if (field == 4 && wt == PB_WT_STRING) {
            // The cookie is only a view into body and is refused above 40 bytes, so the later
            // memcpy fits g_bufSyncCookie.
            ok = pb_decode_bytes_view(&s, &cookie, &cookie_len) && cookie_len <= QDV_MSG_SYNC_COOKIE_MAX;
        } else if (field == 5 && wt == PB_WT_STRING) {
            msg_pack p;
            ok = pb_decode_submessage(&s, &sub) && decode_msg_pack(&sub, &p);
            if (ok) {
                char from[24];
                snprintf(from, sizeof from, "%llu", (unsigned long long)sender_of(p));
                qdv_log(QDV_LOG_INFO,
                        "[sync_on_rsp_msg]--MsgType[0x%x],MsgSubType[0x%x],sendUin[%s],recvUin[%s],seq[%u],time[%u]",
                        (unsigned)p.head.content.msg_type, (unsigned)p.head.content.sub_type, from,
                        g_account_info.uin_text, (unsigned)p.head.content.seq, (unsigned)p.head.content.f4);
                msg_center_on_svr_push_msg(&p);
            }
        } else {
            ok = pb_skip_field(&s, wt);
        }
        if (!ok) {
            qdv_log(QDV_LOG_ERROR, "[sync_on_reply] decode failed");
            g_bSendSync = 1;
            return;
        }
    }
    qdv_log(QDV_LOG_INFO, "[sync_on_reply] dwErrCode[%d] dwServerTime[%d] eMsgSyncFlag[%d]", (int)err,
            (int)server_time, (int)flag);
    if (cookie_len)
        memcpy(g_bufSyncCookie, cookie, cookie_len);
    // A reply without a cookie leaves the stored length at 0, so the next sync carries no cookie.
    g_sync_cookie_len = cookie_len;
    if (flag != 1 && flag != 2) {
        g_bSendSync = 1;
        return;
    }
    /* A service that always asks for more must not keep the device busy. */
    if (++g_sync_chain > QDV_MSG_SYNC_CHAIN_MAX) {
        qdv_log(QDV_LOG_WARN, "[sync_on_reply] sync chain longer than %d, stopped", QDV_MSG_SYNC_CHAIN_MAX);
        g_bSendSync = 1;
        return;
    }
    // Flag 2 also re-enables a new round while its follow-up is still in flight.
    if (flag == 2)
        g_bSendSync = 1;
    send_sync(flag, 0);
}

namespace {

// Acknowledgements are sent without a reply record, so no callback ever follows. If encoding
// fails, no acknowledgement is sent.
void ack_push(const char *svc, const uint8_t *cookie, uint32_t cookie_len, bool notify)
{
    uint8_t buf[96];
    pb_ostream_t s = pb_ostream_from_buffer(buf, sizeof buf);
    const int ok = notify ? encode_msg_notify_ack(&s, cookie, cookie_len) : encode_msg_push_ack(&s, cookie, cookie_len);
    if (!ok)
        return;
    const qdv_cs_request rq = {svc, buf, s.written, 0, 0};
    qdv_csprocessor_sendData(&rq, kCmdMsg, nullptr, nullptr);
}

} // namespace

extern "C" {

// The sink table and the mutex are kept across restarts. Clearing g_seq_started makes the next
// sequence start from a new random value.
void msg_center_init(void)
{
    memset(g_stMsgCacheList, 0, sizeof g_stMsgCacheList);
    memset(g_stMsgSeqRecvedMgr, 0, sizeof g_stMsgSeqRecvedMgr);
    g_recved_write = 0;
    g_sync_cookie_len = 0;
    g_bSendSync = 0;
    g_sync_chain = 0;
    g_seq_started = 0;
    qdv_csprocessor_reg_push(kSvcPush, msg_center_on_push);
    qdv_csprocessor_reg_push(kSvcNotify, msg_center_on_notify);
    qdv_taskqueue_init();
}

// The first call picks a random 16-bit start and every call returns the next value modulo 65536.
// For example, a random low half of 0xFFFF makes the first sequence 0.
uint32_t msg_center_get_next_seq(void)
{
    if (!g_seq_started) {
        g_u32MsgSeq = qdv_rand() & 0xFFFF;
        g_seq_started = 1;
    }
    g_u32MsgSeq = (g_u32MsgSeq + 1) & 0xFFFF;
    return g_u32MsgSeq;
}

// A to_uin of 0 routes the message to the service (C2S); any other value routes it to that user.
// The body and body_len are left untouched.
void msg_center_prepare(qdv_msg_record *record, uint32_t sub_type, uint64_t to_uin)
{
    memset(&record->content, 0, sizeof record->content);
    memset(&record->routine, 0, sizeof record->routine);
    record->content.msg_type = QDV_MSG_TYPE_DEVICE;
    record->content.sub_type = sub_type;
    record->content.seq = msg_center_get_next_seq();
    if (to_uin) {
        record->routine.route_type = MSG_ROUTE_C2C;
        record->routine.c2c.from_uin = g_account_info.uin;
        record->routine.c2c.to_uin = to_uin;
    } else {
        record->routine.route_type = MSG_ROUTE_C2S;
        record->routine.c2s.from_uin = g_account_info.uin;
    }
}

int msg_center_push_msg_to_cache(const char *svc_cmd, const qdv_msg_record *record, qdv_msg_cb cb, uint32_t cookie)
{
    // The length check keeps strcpy within the 31-byte svc_cmd field. Cookies are not checked for
    // duplicates.
    if (!svc_cmd || !record || strlen(svc_cmd) > QDV_MSG_SVC_MAX)
        return 0;
    lock();
    CacheEntry *free_entry = nullptr;
    for (CacheEntry &e : g_stMsgCacheList) {
        if (!e.in_use) {
            free_entry = &e;
            break;
        }
    }
    if (free_entry) {
        free_entry->in_use = 1;
        free_entry->retries = 0;
        free_entry->pending = 0;
        free_entry->cookie = cookie;
        strcpy(free_entry->svc_cmd, svc_cmd);
        free_entry->record = *record;
        free_entry->cb = cb;
    }
    unlock();
    if (!free_entry)
        qdv_log(QDV_LOG_WARN, "msg center,push msg to cache list failed, msg cache list is full");
    return free_entry != nullptr;
}

uint32_t msg_center_cached(void)
{
    lock();
    uint32_t n = 0;
    for (const CacheEntry &e : g_stMsgCacheList)
        n += e.in_use;
    unlock();
    return n;
}

// len and the callback are ignored. The record given is encoded, not the cached copy, and the
// cookie ties the reply to the cached entry.
int msg_center_send_msg(const char *svc_cmd, uint32_t, const qdv_msg_record *record, qdv_msg_cb, uint32_t cookie)
{
    char key[QDV_REPORT_NAME_MAX + 1];
    stat_key(key, sizeof key, "Net_MsgSend", svc_cmd, record->content);
    // A failed send reports no callback now. The entry waits for the next online event, or stays
    // cached if that event never comes.
    if (!encode_and_send(svc_cmd, record, cookie)) {
        qdv_report_item_withentrance(key, 0, 0, QDV_CODE_SEND_FAILED);
        /* Still cached: it goes out again when the device is next online. */
        lock();
        CacheEntry *e = by_cookie(cookie);
        if (e)
            e->pending = 1;
        unlock();
        return 0;
    }
    qdv_log(QDV_LOG_INFO, "[msgsend]--msg center send msg sucess, msg seq:%u, cookie:%u",
            (unsigned)record->content.seq, (unsigned)cookie);
    return 1;
}

// Duplicates are checked before null, so a repeated registration succeeds. A full table of 10
// returns 0. Several sinks may share a type, and each of them is called.
int msg_center_reg_svr_msg_push_sink(uint32_t msg_type, uint32_t sub_type, qdv_push_sink sink)
{
    /* Sinks outlive restarts of the SDK thread; registering again is a no-op. */
    for (const Sink &s : g_stSvrMsgPushSink)
        if (s.in_use && s.msg_type == msg_type && s.sub_type == sub_type && s.handler == sink)
            return 1;
    if (!sink)
        return 0;
    for (Sink &s : g_stSvrMsgPushSink) {
        if (!s.in_use) {
            s = Sink{1, msg_type, sub_type, sink};
            return 1;
        }
    }
    return 0;
}

void msg_center_init_sync(void)
{
    g_bSendSync = 1;
    g_sync_chain = 0;
}

// The stored cookie is dropped even when the call is refused. g_bSendSync stays clear until a
// reply or timeout, and is restored at once if the send fails.
int msg_center_send_sync_msg(uint32_t online_sync)
{
    g_sync_cookie_len = 0;
    if (!g_bSendSync) {
        qdv_log(QDV_LOG_INFO, "[msg_center_send_sync_msg]: g_can_send_sync[false]");
        return 0;
    }
    g_bSendSync = 0;
    g_sync_chain = 0;
    return send_sync(0, online_sync) ? 1 : (g_bSendSync = 1, 0);
}

// The key is remembered before the sinks run, so a repeat arriving during delivery is refused. A
// repeat is reported with code 4 and returns 0.
int msg_center_on_svr_push_msg(const msg_pack *pack)
{
    const msg_content_head &c = pack->head.content;
    const uint64_t from = sender_of(*pack);
    char key[QDV_REPORT_NAME_MAX + 1];
    stat_key(key, sizeof key, "Net_MsgPush", kSvcPush, c);
    if (seen_before(from, (uint16_t)c.seq, c.msg_type, c.sub_type)) {
        char text[24];
        snprintf(text, sizeof text, "%llu", (unsigned long long)from);
        qdv_log(QDV_LOG_INFO, "msg center,repeated message:from uin:%s, msg seq:%u, msg type:%u, submsgtype:%u", text,
                (unsigned)c.seq, (unsigned)c.msg_type, (unsigned)c.sub_type);
        qdv_report_item_withentrance(key, 0, 1, 4);
        return 0;
    }
    remember(from, (uint16_t)c.seq, c.msg_type, c.sub_type);
    qdv_report_item_withentrance(key, 0, 1, 0);
    const qdv_pushed_msg msg = {from, c.msg_type, c.sub_type, c.seq, c.f4, pack->body, pack->body_len};
    for (const Sink &s : g_stSvrMsgPushSink) {
        if (s.in_use && s.msg_type == c.msg_type && s.sub_type == c.sub_type) {
            qdv_log(QDV_LOG_INFO, "msg center,match svr push msg sink,msgtype:0x%x, submsgtype:0x%x",
                    (unsigned)c.msg_type, (unsigned)c.sub_type);
            s.handler(&msg);
        }
    }
    return 1;
}

// The acknowledgement goes out before the duplicate check, so a repeated push is acknowledged
// again. need_sync resets the chain and starts a round even if one is already in flight.
void msg_center_on_push(const uint8_t *body, uint32_t len)
{
    msg_push push;
    pb_istream_t s = pb_istream_from_buffer(body, len);
    if (!decode_msg_push(&s, &push)) {
        qdv_report_item("Net_MsgPush", 3);
        return;
    }
    if (push.has_pack && push.pack.body_len)
        qdv_log(QDV_LOG_INFO, "********recv msg push is: dwMsgBufLen[%d] dwMsgType[0x%x] dwSubMsgType[0x%x]",
                (int)push.pack.body_len, (unsigned)push.pack.head.content.msg_type,
                (unsigned)push.pack.head.content.sub_type);
    ack_push(kSvcPush, push.cookie, push.cookie_len, false);
    if (push.has_pack)
        msg_center_on_svr_push_msg(&push.pack);
    if (push.need_sync) {
        msg_center_init_sync();
        msg_center_send_sync_msg(0);
    }
}

// Every decodable notify is acknowledged and forces a new sync round.
void msg_center_on_notify(const uint8_t *body, uint32_t len)
{
    msg_notify n;
    pb_istream_t s = pb_istream_from_buffer(body, len);
    if (!decode_msg_notify(&s, &n)) {
        qdv_report_item("Net_MsgNotify", 3);
        return;
    }
    ack_push(kSvcNotify, n.cookie, n.cookie_len, true);
    msg_center_init_sync();
    msg_center_send_sync_msg(0);
}

// The mutex pointer is dropped without unlocking or destroying it; the next lock creates a fresh
// mutex.
void msg_center_forget_platform(void)
{
    g_cache_lock = nullptr;
    qdv_taskqueue_forget_platform();
}

// Any of the three disconnection events marks every cached entry pending, and ONLINE resends only
// those entries.
void msg_center_handle_notify(int event)
{
    if (event == QDV_EVENT_SOCKET_CLOSED || event == QDV_EVENT_OFFLINE || event == QDV_EVENT_OFFLINE_REPLY)
        mark_pending();
    if (event == QDV_EVENT_ONLINE)
        send_pending();
}

// Returns 1 once the message is cached, even if the first send failed. A full cache returns 0 and
// the callback is never called.
int send_cs_msg(const char *svc_cmd, qdv_msg_record *record, qdv_msg_cb cb, uint32_t cookie)
{
    if (!msg_center_push_msg_to_cache(svc_cmd, record, cb, cookie))
        return 0;
    msg_center_send_msg(svc_cmd, record->body_len, record, cb, cookie);
    return 1;
}

// Takes the same path as send_cs_msg; the route comes from the record, which msg_center_prepare
// fills.
int send_cc_msg(const char *svc_cmd, qdv_msg_record *record, qdv_msg_cb cb, uint32_t cookie)
{
    return send_cs_msg(svc_cmd, record, cb, cookie);
}

int send_sync_msg(uint32_t online_sync) { return msg_center_send_sync_msg(online_sync); }

int reg_svr_msg_push_sink(uint32_t msg_type, uint32_t sub_type, qdv_push_sink sink)
{
    return msg_center_reg_svr_msg_push_sink(msg_type, sub_type, sink);
}

void init_sync_msg(void) { msg_center_init_sync(); }

}
