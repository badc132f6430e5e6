/*
 * Registers the device through its SIM card and stores the account the service returns. The
 * connection state machine calls dev_register_bind_simcard repeatedly, and it acts on
 * g_regBind.state. From idle it uploads device info and starts the detect timer. After an upload
 * reply it arms the reg timer for a query, and after a refusal or time-out it re-arms the timer
 * with a delay that doubles. Reply and time-out callbacks set the state that the next step reads,
 * and the reg timer sends the upload or query. A successful query writes the account and notifies
 * QDV_EVENT_REGISTERED, after which the step returns 1.
 */
#include "qdv_simcard_dev_reg.h"

#include <stdio.h>
#include <string.h>

#include "hlx_entropy.h"
#include "qdv_basic_info.h"
#include "qdv_csprocessor.h"
#include "qdv_datareport.h"
#include "qdv_event.h"
#include "qdv_log.h"
#include "qdv_simcard_dev_reg_codec.h"
#include "qdv_sys.h"
#include "qdv_timer.h"
#include "qdv_zslogin_codec.h"

namespace {

// Service name under which every SIM request is sent.
const char kSvcSim[] = "zslogin_device.tran_sim_emp";
// Name written into detect packets and required, byte for byte, in their replies.
const char kDetectName[] = "RTOSKP";
// The kind travels as the request's user pointer, so reply and time-out callbacks know which
// request they answer.
constexpr int kKindUpload = 1;
constexpr int kKindQuery = 2;

// All registration state, used from the SDK thread and zeroed by qdv_simreg_init.
struct RegBind {
    int state;
    uint32_t upload_delay_s;
    uint32_t query_delay_s;
    uint32_t query_interval_s;
    // Which request the reg timer sends when it fires, kKindUpload or kKindQuery.
    int timer_kind;
    uint8_t rollback_len;
    // Signature taken from a reply with result 3 and sent back in later packets; while
    // rollback_len is nonzero, packets use the rollback kind.
    uint8_t rollback[TLV_SIG_ROLLBACK_MAX];
    uint8_t qrsig_len;
    // Handle from a successful upload that each query sends back.
    uint8_t qrsig[SIMREG_QRSIG_MAX];
    // Fresh random bytes drawn for each upload and sent as its request TLV.
    uint8_t random_value[QDV_KEY_LEN];
    uint32_t detects_sent;
    // Detect timer firings since the last valid detect reply; once it passes
    // QDV_DETECT_UNANSWERED_MAX, a disconnect is raised.
    uint32_t detects_unanswered;
    int reg_timer;
    int detect_timer;
};

RegBind g_regBind;

// Example: the delays run 1, 2, 4 and so on up to 256 s; doubling 256 gives 512, which exceeds
// 300, so every later delay is 300 s.
uint32_t doubled(uint32_t s) { return s * 2 > QDV_SIMREG_DELAY_MAX_S ? (uint32_t)QDV_SIMREG_DELAY_MAX_S : s * 2; }

void reset_delays()
{
    g_regBind.upload_delay_s = 1;
    g_regBind.query_delay_s = 1;
    g_regBind.query_interval_s = QDV_SIMREG_QUERY_DEFAULT_S;
}

void upload();
void query();

void on_reg_timer(void *)
{
    // A timer that fires after registration completed does nothing.
    if (g_regBind.state == QDV_SIMREG_REGISTERED)
        return;
    if (g_regBind.timer_kind == kKindUpload)
        upload();
    else
        query();
}

void start_reg_timer(uint32_t s, int kind)
{
    g_regBind.timer_kind = kind;
    // Waiting makes the step fall to its default case, so the timer is not re-armed until it fires
    // and the request sets uploading or querying.
    g_regBind.state = QDV_SIMREG_WAITING;
    qdv_log(QDV_LOG_INFO, "sim delay reg devinfo:delayTime[%d]s,types[%d]", (int)s, kind);
    // One-shot timer (last argument 0), with the delay converted from seconds to milliseconds.
    qdv_timer_start(g_regBind.reg_timer, s * 1000u, 0);
}

/* A zslogin packet around a SIM codec body into buf; its length or 0. */
uint32_t wrap(const uint8_t *body, uint32_t body_len, uint8_t *buf, uint32_t cap)
{
    // Every wrapped packet first refills g_hardwareInfo.random_key; an entropy failure returns 0,
    // and nothing is sent.
    if (hlx_entropy_get(g_hardwareInfo.random_key, QDV_KEY_LEN) != 0)
        return 0;
    zslogin_pkg_rq rq;
    // Packets use the rollback kind while a rollback signature is held and the blob kind
    // otherwise.
    zslogin_pkg_rq_init(&rq, g_regBind.rollback_len ? ZSLOGIN_KIND_ROLLBACK : ZSLOGIN_KIND_BLOB, 0);
    rq.head1 = g_hardwareInfo.product_id;
    rq.head2 = QDV_SIMREG_HEAD2;
    rq.head3 = ZSLOGIN_MAGIC;
    rq.sig_len = g_regBind.rollback_len;
    memcpy(rq.sig, g_regBind.rollback, g_regBind.rollback_len);
    rq.body = body;
    rq.body_len = body_len;
    qdv_buffer b;
    qdv_buffer_init_writer(&b, buf, cap);
    // An encoder failure returns 0, so the caller sends nothing.
    return zslogin_pkg_rq_encoder(&b, &rq) ? b.pos : 0;
}

void reply_cb(uint16_t, uint16_t, const uint8_t *body, uint32_t len, void *user);
void timeout_cb(uint16_t, uint16_t, void *user);

bool send_sim(const uint8_t *body, uint32_t n, int kind)
{
    // One static packet buffer is shared by every SIM send instead of sitting on the stack.
    static uint8_t pkt[QDV_CS_PACKET_MAX];
    // An empty body is not wrapped; a length of 0 makes the return below false without calling the
    // processor.
    const uint32_t len = n ? wrap(body, n, pkt, sizeof pkt) : 0;
    const qdv_cs_request rq = {kSvcSim, pkt, len, 0, 1};
    // The kind rides in the user pointer and comes back to reply_cb and timeout_cb.
    const qdv_reply_record reply = {reply_cb, timeout_cb, (void *)(intptr_t)kind};
    return len && qdv_csprocessor_sendData(&rq, QDV_SIMREG_CMD, &reply, nullptr);
}

void upload()
{
    // Uploading is set before sending so the step waits; a failure below replaces it with refused.
    g_regBind.state = QDV_SIMREG_UPLOADING;
    uint8_t body[QDV_SIMREG_BODY_MAX];
    qdv_buffer b;
    qdv_buffer_init_writer(&b, body, sizeof body);
    simcard_upload_rq rq;
    memset(&rq, 0, sizeof rq);
    cld_pkg_head_init(&rq.cld);
    db_pkg_head_init(&rq.db);
    rq.request = g_regBind.random_value;
    rq.request_len = QDV_KEY_LEN;
    // The random value is drawn first because rq.request points at it, then the body is encoded
    // and sent. Any failure leaves the state refused, which the step retries after the upload
    // delay.
    const bool ok = hlx_entropy_get(g_regBind.random_value, QDV_KEY_LEN) == 0 &&
                    qdv_simcard_dev_reg_upload_info_encoder(&b, &rq) && send_sim(body, b.pos, kKindUpload);
    qdv_log(ok ? QDV_LOG_INFO : QDV_LOG_ERROR, ok ? "sim regbind upload devinfo" : "sim regbind upload devinfo send fail");
    if (!ok) {
        qdv_report_item("Net_SimCard_UploadInfo", QDV_CODE_SEND_FAILED);
        g_regBind.state = QDV_SIMREG_UPLOAD_REFUSED;
    }
}

void query()
{
    g_regBind.state = QDV_SIMREG_QUERYING;
    uint8_t body[QDV_SIMREG_BODY_MAX];
    qdv_buffer b;
    qdv_buffer_init_writer(&b, body, sizeof body);
    simcard_query_rq rq;
    memset(&rq, 0, sizeof rq);
    cld_pkg_head_init(&rq.cld);
    db_pkg_head_init(&rq.db);
    rq.qrsig = g_regBind.qrsig;
    rq.qrsig_len = g_regBind.qrsig_len;
    const bool ok = qdv_simcard_dev_reg_query_info_encoder(&b, &rq) && send_sim(body, b.pos, kKindQuery);
    qdv_log(ok ? QDV_LOG_INFO : QDV_LOG_ERROR, ok ? "sim query reg devinfo send suc" : "sim query reg devinfo send fail");
    if (!ok) {
        qdv_report_item("Net_SimCard_QueryInfo", QDV_CODE_SEND_FAILED);
        g_regBind.state = QDV_SIMREG_QUERY_TIMEOUT;
    }
}

/* The TLV 39 of a reply's SIM packet. */
bool result_tlv(const zslogin_pkg_rs &rs, const uint8_t **v, uint16_t *n)
{
    simcard_rsp rsp;
    // Response TLVs are indexed by tag minus the SIM blob tag; a reply without the result TLV
    // fails.
    if (!qdv_simcard_dev_reg_rsp_decoder(rs.body, rs.body_len, &rsp) || !rsp.tlv[SIMREG_TLV_RESULT - SIMREG_TLV_SIM_BLOB])
        return false;
    *v = rsp.tlv[SIMREG_TLV_RESULT - SIMREG_TLV_SIM_BLOB];
    *n = rsp.tlv_len[SIMREG_TLV_RESULT - SIMREG_TLV_SIM_BLOB];
    return true;
}

bool keep_rollback(const zslogin_pkg_rs &rs)
{
    // An oversized signature is not stored, and the caller then handles result 3 like any other
    // error.
    if (rs.sig_len > TLV_SIG_ROLLBACK_MAX)
        return false;
    memcpy(g_regBind.rollback, rs.sig, rs.sig_len);
    g_regBind.rollback_len = rs.sig_len;
    return true;
}

void on_upload_reply(const zslogin_pkg_rs &rs)
{
    qdv_report_item("Net_SimCard_UploadInfo", rs.result);
    // Result 3 with a signature that fits repeats the upload at once with that signature;
    // otherwise result 3 falls through to the error path.
    if (rs.result == 3 && keep_rollback(rs)) {
        qdv_log(QDV_LOG_WARN, "simdev reg need rollback signature use kc again");
        upload();
        return;
    }
    if (rs.result != 0) {
        // Only result 2 carries an error code and text worth logging.
        if (rs.result == 2)
            qdv_log(QDV_LOG_ERROR, "simdev reg err:wErrCode,ErrorInfo[%d,%s]", rs.error.code1, rs.error.text);
        else
            qdv_log(QDV_LOG_ERROR, "simdev reg err,cReplyCode:%d", rs.result);
        g_regBind.state = QDV_SIMREG_UPLOAD_REFUSED;
        return;
    }
    const uint8_t *v;
    uint16_t n;
    simcard_upload_result up;
    if (!result_tlv(rs, &v, &n) || !simcard_dev_reg_tlv39_upload_decode(v, n, &up)) {
        qdv_log(QDV_LOG_ERROR, "decode simcarddev_reg_upload_info_decoder fail");
        g_regBind.state = QDV_SIMREG_UPLOAD_REFUSED;
        return;
    }
    if (up.result != 0) {
        qdv_log(QDV_LOG_ERROR, "simdev reg fail,cResult:%d", (int)up.result);
        g_regBind.state = QDV_SIMREG_UPLOAD_REFUSED;
        return;
    }
    memcpy(g_regBind.qrsig, up.qrsig, up.qrsig_len);
    g_regBind.qrsig_len = up.qrsig_len;
    g_regBind.state = QDV_SIMREG_UPLOADED;
    qdv_log(QDV_LOG_INFO, "simcard upload info suc, start query info, qrsig len:%d, expire time:%ds, query time:%ds",
            up.qrsig_len, (int)up.expire_s, (int)up.query_s);
    // The server's query interval is used only if it is between 2 s and a third of the expiry.
    // Example: expiry 60 s allows at most 20 s, so 10 s is used, while 25 s falls back to the
    // default of 5 s.
    if (up.query_s < 2 || up.query_s > up.expire_s / 3) {
        qdv_log(QDV_LOG_WARN, "simdev reg, query | expire time err, use default query time instead");
        g_regBind.query_interval_s = QDV_SIMREG_QUERY_DEFAULT_S;
    } else {
        g_regBind.query_interval_s = up.query_s;
    }
    // The first query goes out at once; later ones wait query_interval_s through the step's reg
    // timer.
    query();
}

bool store_account(const simcard_query_result &q)
{
    char text[24];
    // The uin must fit as decimal text within QDV_UIN_TEXT_MAX characters, and the key must be
    // exactly QDV_KEY_LEN bytes, before anything is stored.
    const int n = snprintf(text, sizeof text, "%llu", (unsigned long long)q.uin);
    if (n < 0 || n > QDV_UIN_TEXT_MAX) {
        qdv_log(QDV_LOG_ERROR, "sim need more buf strDinBuf[%d]>need[%d]", QDV_UIN_TEXT_MAX, n);
        return false;
    }
    if (q.key_len != QDV_KEY_LEN) {
        qdv_log(QDV_LOG_ERROR, "sim query reply key length[%d]", q.key_len);
        return false;
    }
    qdv_account_set_uin(q.uin);
    memcpy(g_account_info.sim_reg, q.sim_reg, q.sim_reg_len);
    g_account_info.sim_reg_len = q.sim_reg_len;
    memcpy(g_account_info.token, q.token, q.token_len);
    g_account_info.token_len = q.token_len;
    memcpy(g_account_info.key, q.key, QDV_KEY_LEN);
    g_account_info.key_len = QDV_KEY_LEN;
    // The account is persisted only after every field is set.
    qdv_write_basicAccountInfo();
    return true;
}

void on_query_reply(const zslogin_pkg_rs &rs)
{
    // The state is reset to uploaded before the reply is judged, so a pending answer leaves the
    // step to arm the next query after the interval.
    g_regBind.state = QDV_SIMREG_UPLOADED;
    qdv_report_item("Net_SimCard_QueryInfo", rs.result);
    // A reply with result 3 is handled as for uploads: keep the signature and query again at once.
    if (rs.result == 3 && keep_rollback(rs)) {
        query();
        return;
    }
    if (rs.result != 0) {
        qdv_log(QDV_LOG_ERROR, "simdev reg,query reg info fail,handlezsloginhead result:%d", rs.result);
        g_regBind.state = QDV_SIMREG_QUERY_TIMEOUT;
        return;
    }
    const uint8_t *v;
    uint16_t n;
    static simcard_query_result q;
    if (!result_tlv(rs, &v, &n) || !simcard_dev_reg_tlv39_query_decode(v, n, &q)) {
        g_regBind.state = QDV_SIMREG_QUERY_TIMEOUT;
        return;
    }
    // Status 0 with no uin, or the pending status, means the account is not ready yet. The state
    // stays uploaded, so the step queries again after query_interval_s.
    if ((q.status == 0 && !q.uin) || q.status == QDV_SIMREG_STATUS_PENDING) {
        qdv_log(QDV_LOG_INFO, "simReg Query suc:QueryTime[%d],din[%s]", (int)g_regBind.query_interval_s, "0");
        return; /* the step queries again after the interval */
    }
    // Any other nonzero status discards the current qrsig and starts over with a new upload.
    if (q.status != 0) {
        qdv_log(QDV_LOG_WARN, "simReg Query info fail:[%d],reupload", (int)q.status);
        upload();
        return;
    }
    // An account that cannot be stored is treated like a query time-out and retried with the query
    // delay.
    if (!store_account(q)) {
        g_regBind.state = QDV_SIMREG_QUERY_TIMEOUT;
        return;
    }
    qdv_log(QDV_LOG_INFO, "simReg Query suc,din[%s],btLen[%d],lt[%d],len[%d]", g_account_info.uin_text, q.sim_reg_len,
            q.token_len, q.key_len);
    g_regBind.state = QDV_SIMREG_REGISTERED;
    qdv_event_notify(QDV_EVENT_REGISTERED);
}

void reply_cb(uint16_t, uint16_t, const uint8_t *body, uint32_t len, void *user) { qdv_simreg_on_reply((int)(intptr_t)user, body, len); }

} // namespace

extern "C" void qdv_simreg_on_reply(int kind, const uint8_t *body, uint32_t len)
{
    void *user = (void *)(intptr_t)kind;
    // The decoded reply lives in one static object reused by every call.
    static zslogin_pkg_rs rs;
    zslogin_pkg_rs_init(&rs);
    if (!zslogin_pkg_rs_decoder(body, len, &rs)) {
        qdv_log(QDV_LOG_ERROR, "decode zslogin_pkg_rs fail");
        // An undecodable reply counts as refused for an upload and as a time-out for a query, so
        // each is retried with its own delay.
        g_regBind.state = (intptr_t)user == kKindUpload ? QDV_SIMREG_UPLOAD_REFUSED : QDV_SIMREG_QUERY_TIMEOUT;
        return;
    }
    if ((intptr_t)user == kKindUpload)
        on_upload_reply(rs);
    else
        on_query_reply(rs);
}

namespace {

void timeout_cb(uint16_t, uint16_t, void *user)
{
    if ((intptr_t)user == kKindUpload) {
        qdv_log(QDV_LOG_WARN, "simRegBind upload timout");
        qdv_report_item("Net_SimCard_UploadInfo", QDV_CODE_TIMEOUT);
        // A time-out state makes the step retry with that kind's growing delay.
        g_regBind.state = QDV_SIMREG_UPLOAD_TIMEOUT;
    } else {
        qdv_log(QDV_LOG_WARN, "simRegBind query timout");
        qdv_report_item("Net_SimCard_QueryInfo", QDV_CODE_TIMEOUT);
        g_regBind.state = QDV_SIMREG_QUERY_TIMEOUT;
    }
}

int detect_reply(const uint8_t *pkt, uint32_t len)
{
    // A return of 0 tells the processor the reply was not a valid detect reply.
    const uint32_t next = qdv_simreg_detect_reply_decode(pkt, len);
    if (!next)
        return 0;
    qdv_log(QDV_LOG_INFO, "sim recv detect pkg lastDetectTime[%ds]", (int)next);
    qdv_log(QDV_LOG_INFO, "sim set detect timer[%ds]", (int)next);
    // The repeating timer is re-armed with the server's interval, and both counters are cleared
    // because the stream has just answered.
    qdv_timer_start(g_regBind.detect_timer, next * 1000u, 1);
    g_regBind.detects_sent = 0;
    g_regBind.detects_unanswered = 0;
    return 1;
}

void on_detect_timer(void *)
{
    g_regBind.detects_sent = 0;
    if (g_regBind.state == QDV_SIMREG_REGISTERED) {
        qdv_timer_stop(g_regBind.detect_timer);
        return;
    }
    /* Unanswered detects mean the stream is dead even if TCP has not said so. */
    if (++g_regBind.detects_unanswered > QDV_DETECT_UNANSWERED_MAX) {
        g_regBind.detects_unanswered = 0;
        qdv_log(QDV_LOG_WARN, "sim detect unanswered, disconnect");
        qdv_event_notify(QDV_EVENT_DISCONNECT);
        return;
    }
    uint8_t pkt[QDV_DETECT_LEN];
    qdv_simreg_detect_packet(pkt);
    // Any reply to this packet is passed to detect_reply.
    const int ret = qdv_csprocessor_sendDetectPkg(pkt, sizeof pkt, detect_reply);
    qdv_log(QDV_LOG_INFO, "sim send detect pkg ret[%d]", ret);
    ++g_regBind.detects_sent;
}

void on_query_push(const uint8_t *body, uint32_t len)
{
    qdv_log(QDV_LOG_INFO, "sim receive push to inform query");
    // The push is accepted only if it names this product and device id.
    if (!qdv_simreg_query_push_matches(body, len)) {
        qdv_log(QDV_LOG_WARN, "sim receive push info,but check info fail");
        qdv_report_item("Net_SimCard_PushQuery", QDV_CODE_SEND_FAILED);
        return;
    }
    qdv_report_item("Net_SimCard_PushQuery", 0);
    // A query needs a qrsig from an earlier upload, and none is sent once registered.
    if (g_regBind.state != QDV_SIMREG_REGISTERED && g_regBind.qrsig_len)
        query();
}

} // namespace

extern "C" {

void qdv_simreg_init(void)
{
    // Clears all state and creates both timers; setup calls this before any step runs.
    memset(&g_regBind, 0, sizeof g_regBind);
    reset_delays();
    g_regBind.reg_timer = qdv_timer_create(on_reg_timer, nullptr);
    g_regBind.detect_timer = qdv_timer_create(on_detect_timer, nullptr);
    qdv_csprocessor_reg_push("SimRegSvc.InformQuery", on_query_push);
}

int qdv_simreg_get_state(void) { return g_regBind.state; }
uint32_t qdv_simreg_query_interval_s(void) { return g_regBind.query_interval_s; }

int dev_register_bind_simcard(void)
{
    const qdv_hardware_info &hw = g_hardwareInfo;
    switch (g_regBind.state) {
    case QDV_SIMREG_IDLE:
        // Registration needs a product id, at least QDV_KEY_LEN bytes of SIM blob and a device id;
        // without them the step waits 100 ms and stays idle.
        if (!hw.product_id || hw.sim_blob_len < QDV_KEY_LEN || !hw.device_id_len) {
            qdv_log(QDV_LOG_ERROR, "start devreg g_hardwareInfo invalid!");
            qdv_sleep(100);
            return 0;
        }
        // The codec is set up again at the start of each registration attempt.
        qdv_cscodec_init();
        qdv_cscodec_InitOptionAndDeviceParam();
        qdv_timer_stop(g_regBind.reg_timer);
        qdv_timer_stop(g_regBind.detect_timer);
        reset_delays();
        upload();
        // The detect timer repeats (last argument 1) every QDV_DETECT_INTERVAL_S from the first
        // upload.
        qdv_timer_start(g_regBind.detect_timer, QDV_DETECT_INTERVAL_S * 1000u, 1);
        return 0;
    case QDV_SIMREG_UPLOADING:
    case QDV_SIMREG_QUERYING:
        // A request is in flight, and its reply or time-out will move the state.
        qdv_sleep(20);
        return 0;
    case QDV_SIMREG_UPLOADED:
        // A running timer means the next query is already scheduled.
        if (qdv_timer_is_running(g_regBind.reg_timer))
            qdv_sleep(100);
        else
            start_reg_timer(g_regBind.query_interval_s, kKindQuery);
        return 0;
    case QDV_SIMREG_UPLOAD_REFUSED:
    case QDV_SIMREG_UPLOAD_TIMEOUT:
        qdv_sleep(100);
        // The current delay is used and then doubled, so retries come after 1 s, 2 s, 4 s and so
        // on.
        start_reg_timer(g_regBind.upload_delay_s, kKindUpload);
        g_regBind.upload_delay_s = doubled(g_regBind.upload_delay_s);
        return 0;
    case QDV_SIMREG_QUERY_TIMEOUT:
        qdv_sleep(100);
        start_reg_timer(g_regBind.query_delay_s, kKindQuery);
        g_regBind.query_delay_s = doubled(g_regBind.query_delay_s);
        return 0;
    case QDV_SIMREG_REGISTERED:
        // Delays are reset and both timers stopped, so a later restart begins fresh.
        reset_delays();
        qdv_timer_stop(g_regBind.reg_timer);
        qdv_timer_stop(g_regBind.detect_timer);
        return 1;
    default:
        qdv_sleep(100);
        return 0;
    }
}

void qdv_simreg_detect_packet(uint8_t out[QDV_DETECT_LEN])
{
    // Layout: offset 0 total length, 4 magic, 8 product id, 12 name length (name bytes plus one,
    // as the decoder reads name_len - 1 bytes), 13 to 18 the name, 19 a byte 5, 20 the interval,
    // 24 a zero word.
    qdv_put_be32(out, QDV_DETECT_LEN);
    qdv_put_be32(out + 4, QDV_DETECT_MAGIC);
    qdv_put_be32(out + 8, g_hardwareInfo.product_id);
    out[12] = 7;
    memcpy(out + 13, kDetectName, 6);
    out[19] = 5;
    qdv_put_be32(out + 20, QDV_DETECT_INTERVAL_S);
    qdv_put_be32(out + 24, 0);
}

uint32_t qdv_simreg_detect_reply_decode(const uint8_t *pkt, uint32_t len)
{
    qdv_buffer b;
    qdv_buffer_init_reader(&b, pkt, len);
    uint32_t total, magic, pid;
    uint8_t name_len;
    const uint8_t *name;
    // The first word must equal the received length, and the name length must be at least 1 so
    // that name_len - 1 cannot wrap.
    if (!qdv_buffer_read_uint32(&b, &total) || total != len || !qdv_buffer_read_uint32(&b, &magic) ||
        !qdv_buffer_read_uint32(&b, &pid) || !qdv_buffer_read_uint8(&b, &name_len) || name_len < 1 ||
        !qdv_buffer_read_bytes(&b, name_len - 1u, &name)) {
        qdv_log(QDV_LOG_ERROR, "sim keep alive reply decode failed,len err");
        return 0;
    }
    if (pid != g_hardwareInfo.product_id) {
        qdv_log(QDV_LOG_ERROR, "sim detect protocol pid[%d]!=ProductID[%d]", (int)pid, (int)g_hardwareInfo.product_id);
        return 0;
    }
    // The name must be exactly the 6 bytes of kDetectName.
    if (name_len - 1u != sizeof kDetectName - 1 || memcmp(name, kDetectName, sizeof kDetectName - 1) != 0) {
        qdv_log(QDV_LOG_ERROR, "sim detect protocol strSvrName err");
        return 0;
    }
    uint8_t field_len;
    uint32_t next = QDV_DETECT_INTERVAL_S;
    // A missing field-length byte or an unreadable interval both leave 60 s, and an interval of 0
    // also becomes 60 s.
    if (qdv_buffer_read_uint8(&b, &field_len) && !qdv_buffer_read_uint32(&b, &next))
        next = QDV_DETECT_INTERVAL_S;
    return next ? next : (uint32_t)QDV_DETECT_INTERVAL_S;
}

int qdv_simreg_query_push_matches(const uint8_t *body, uint32_t len)
{
    simcard_rsp rsp;
    if (!body || !qdv_simcard_dev_reg_rsp_decoder(body, len, &rsp)) {
        qdv_log(QDV_LOG_ERROR, "simcard query_push_decoder fail");
        return 0;
    }
    // The push must carry this product id in the cld head and this device id in the TEXT2 TLV,
    // with the same length and bytes.
    const int id = SIMREG_TLV_TEXT2 - SIMREG_TLV_SIM_BLOB;
    return rsp.cld.word == g_hardwareInfo.product_id && rsp.tlv[id] &&
           rsp.tlv_len[id] == g_hardwareInfo.device_id_len &&
           memcmp(rsp.tlv[id], g_hardwareInfo.device_id, rsp.tlv_len[id]) == 0;
}

void qdv_simreg_handle_notify(int event)
{
    // Only socket closed, offline and offline reply events affect registration.
    if (event != QDV_EVENT_SOCKET_CLOSED && event != QDV_EVENT_OFFLINE && event != QDV_EVENT_OFFLINE_REPLY)
        return;
    /* A registered device stays registered unless its account was erased. */
    if (g_regBind.state == QDV_SIMREG_REGISTERED && g_account_info.uin)
        return;
    // Going back to idle with fresh delays makes the next step upload again.
    g_regBind.state = QDV_SIMREG_IDLE;
    reset_delays();
    qdv_timer_stop(g_regBind.reg_timer);
}

}
