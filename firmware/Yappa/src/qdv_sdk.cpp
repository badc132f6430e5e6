/*
 * Starts the SDK thread and provides the calls applications make into it. qdv_sdk_run checks the
 * hardware info and creates a thread. The thread runs qdv_sdk_setup once, then loops over
 * qdv_sdk_loop_once, sleeping QDV_SDK_IDLE_SLEEP_MS after any pass that did nothing. Each pass
 * runs due timers, advances the connection state machine one step through qdv_state_run, services
 * the socket and, while online, sends queued message packets. The three sending calls first go
 * through admit. Under one mutex, admit rate-limits each call kind per local second and hands out
 * a cookie from a counter all three share.
 */
#include "qdv_sdk.h"

#include "qdv_basic_info.h"
#include "qdv_binder_mgr.h"
#include "qdv_csprocessor.h"
#include "qdv_datareport.h"
#include "qdv_event.h"
#include "qdv_log.h"
#include "qdv_login.h"
#include "qdv_msg_center.h"
#include "qdv_notify.h"
#include "qdv_onoff_line.h"
#include "qdv_ota_impl.h"
#include "qdv_records.h"
#include "qdv_seqmgr.h"
#include "qdv_simcard_dev_reg.h"
#include "qdv_sockdelegate.h"
#include "qdv_state.h"
#include "qdv_sys.h"
#include "qdv_timer.h"

namespace {

// Index of each rate-limited call into the Api counters and into kApiNames; kApiCount sizes those
// arrays.
enum { kApiReport, kApiAckCc, kApiText, kApiCount };

const char *const kApiNames[kApiCount] = {"qdv_report_datapoint", "qdv_ack_cc_datapoint", "qdv_send_text_msg"};

/* Application tasks call the API at once: the per-second counters and the
 * shared cookie counter sit behind one lock. */
struct Api {
    qdv_mutex *lock;
    // The local second in which each call kind was last counted; a clock value that differs from
    // it restarts that kind's count.
    int32_t second[kApiCount];
    uint32_t calls[kApiCount];
    // The last cookie issued. It is incremented before use, so the first admitted call gets 1, and
    // all three call kinds share it.
    uint32_t cookie;
};

Api g_api;
qdv_thread *g_thread;

void api_lock()
{
    // The mutex is made on first use. qdv_sdk_forget_platform zeroes g_api, which clears this
    // handle, so the next call creates a new mutex.
    if (!g_api.lock)
        g_api.lock = qdv_mutex_create();
    qdv_mutex_lock(g_api.lock);
}

/* 0 and the call's cookie, or the SDK error that refuses it. */
int admit(int api, uint32_t *cookie)
{
    // State refusals come before rate counting, so a refused call does not use up one of the
    // second's slots.
    const int err = qdv_state_check();
    if (err)
        return err;
    const int32_t now = qdv_time_get_local();
    api_lock();
    // Example with a limit of 5: calls in second 100 reach counts 1 to 5, and the sixth call is
    // refused. The first call in second 101 resets the count to 0 and is admitted.
    if (g_api.second[api] != now) {
        g_api.second[api] = now;
        g_api.calls[api] = 0;
    }
    const bool allowed = g_api.calls[api] < QDV_API_CALLS_PER_SECOND;
    if (allowed) {
        ++g_api.calls[api];
        *cookie = ++g_api.cookie;
    }
    qdv_mutex_unlock(g_api.lock);
    // The warning is logged after the unlock, so the lock covers only the counters.
    if (!allowed) {
        qdv_log(QDV_LOG_WARN, "invoke %s too frequently", kApiNames[api]);
        return QDV_ERR_TOO_FREQUENT;
    }
    return 0;
}

void register_handlers()
{
    qdv_event_reset();
    // The list is cleared first, so a repeated setup starts from an empty handler list; handlers
    // are then registered in this order.
    qdv_event_register(qdv_state_handle_notify);
    qdv_event_register(qdv_sockdelegate_handle_notify);
    qdv_event_register(qdv_csprocessor_handle_notify);
    qdv_event_register(qdv_login_handle_notify);
    qdv_event_register(qdv_onoff_handle_notify);
    qdv_event_register(msg_center_handle_notify);
    qdv_event_register(qdv_binder_handle_notify);
    qdv_event_register(qdv_report_handle_notify);
    qdv_event_register(qdv_simreg_handle_notify);
}

void main_thread(void *)
{
    qdv_sdk_setup();
    for (;;) {
        // The loop sleeps only when a pass reports no work, so passes with work run back to back.
        if (!qdv_sdk_loop_once())
            qdv_sleep(QDV_SDK_IDLE_SLEEP_MS);
    }
}

void server_list_push(const uint8_t *body, uint32_t len) { qdv_svrlist_on_push(body, len); }

} // namespace

extern "C" {

void qdv_sdk_setup(void)
{
    qdv_log(QDV_LOG_INFO, "sdk main thread start run");
    qdv_timer_reset();
    register_handlers();
    qdv_seqmgr_init();
    qdv_state_reset(QDV_STATE_RUNNING);
    // A stored account with a nonzero uin skips SIM registration by marking the state registered
    // at once.
    if (qdv_read_basicAccountInfo() && g_account_info.uin)
        qdv_state_set(QDV_STATE_REGISTERED);
    qdv_csprocessor_init();
    // Config pushes under this service name are forwarded to qdv_svrlist_on_push.
    qdv_csprocessor_reg_push("ConfigPushSvc.PushReq", server_list_push);
    msg_center_init();
    qdv_report_init();
    qdv_binder_mgr_init();
    qdv_simreg_init();
    qdv_login_init();
    qdv_onoff_init();
    // A failed network init is only logged; setup still starts the heartbeat, and the loop runs as
    // usual.
    if (!qdv_sockdelegate_init(g_hardwareInfo.net_type, qdv_csprocessor_onRecvData))
        qdv_log(QDV_LOG_ERROR, "init net failed!");
    qdv_start_heart_beat();
}

void qdv_state_run(void)
{
    // Once online, there is nothing for this step to advance.
    if (qdv_state_is_online())
        return;
    // Only the first condition that holds acts in a pass, in the order connect, register, login,
    // go online; each later step waits for a later pass.
    if (qdv_state_can_connect()) {
        qdv_log(QDV_LOG_INFO, "[qdv_state_run]--socket will connect server!!!");
        qdv_sockdelegate_connect();
    } else if (qdv_state_can_register()) {
        // Only a return of 1 means registration finished; any other value leaves the state
        // unchanged, and the step runs again next pass.
        if (dev_register_bind_simcard() == 1)
            qdv_state_set(QDV_STATE_REGISTERED);
    } else if (qdv_state_can_login()) {
        const int r = qdv_login();
        // A result of 1 logs in and a negative result notifies QDV_EVENT_LOGIN_FAILED; any other
        // value leaves the state for another attempt.
        if (r == 1)
            qdv_state_set(QDV_STATE_LOGGED_IN);
        else if (r < 0)
            qdv_event_notify(QDV_EVENT_LOGIN_FAILED);
    } else if (qdv_state_can_online()) {
        const int online = qdv_on_line();
        if (online == 1)
            qdv_event_notify(QDV_EVENT_ONLINE);
        // The online result is passed on whatever its value, not only on success.
        qdv_internal_on_online_status(online);
    }
}

int qdv_sdk_loop_once(void)
{
    int busy = qdv_timer_run();
    const uint32_t before = qdv_state_get();
    qdv_state_run();
    // A state change counts as work, so the loop runs again at once instead of sleeping.
    busy |= qdv_state_get() != before;
    busy |= qdv_sockdelegate_run();
    if (qdv_state_is_online())
        busy |= qdv_taskqueue_send_msg_packet();
    return busy;
}

int qdv_sdk_run(int *out)
{
    // Nothing is created before the hardware info is set; this path returns 19.
    if (!g_hardwareInfo.initialised) {
        qdv_log(QDV_LOG_ERROR, "hardware info not initialized!");
        return QDV_SDK_ERR_HW_INFO;
    }
    g_thread = qdv_thread_create(QDV_SDK_PRIORITY, QDV_SDK_STACK_SIZE, main_thread, nullptr);
    if (!g_thread) {
        qdv_log(QDV_LOG_ERROR, "create sdk_main_thread failed!");
        return QDV_SDK_ERR_THREAD;
    }
    /* Calls are admitted from now on, before the thread's first pass. */
    qdv_state_set(QDV_STATE_RUNNING);
    // out is optional; when it is given, it gets 0 only on success.
    if (out)
        *out = 0;
    return 0;
}

int qdv_report_datapoint(const qdv_datapoint *points, uint32_t count, uint32_t *cookie)
{
    uint32_t c = 0;
    const int err = admit(kApiReport, &c);
    if (err)
        return err;
    // The cookie is handed back before the request goes on, so the caller has it even if the send
    // returns an error.
    if (cookie)
        *cookie = c;
    return report_datapoint(points, count, c);
}

int qdv_ack_cc_datapoint(uint64_t to_uin, const qdv_datapoint *points, uint32_t count, uint32_t *cookie)
{
    uint32_t c = 0;
    const int err = admit(kApiAckCc, &c);
    if (err)
        return err;
    if (cookie)
        *cookie = c;
    return send_cc_datapoint(to_uin, points, count, c);
}

int qdv_send_text_msg(const char *text, int32_t value, uint32_t *cookie)
{
    uint32_t c = 0;
    const int err = admit(kApiText, &c);
    if (err)
        return err;
    if (cookie)
        *cookie = c;
    return send_text_msg(text, c, value);
}

void qdv_sdk_forget_platform(void)
{
    // Zeroing Api drops the mutex handle, the per-second counters and the cookie; the next
    // api_lock creates a new mutex.
    g_api = Api{};
    g_thread = nullptr;
    qdv_sockdelegate_forget_platform();
    msg_center_forget_platform();
    qdv_report_forget_platform();
    // The state goes back to 0 rather than to running, as it was before the first qdv_sdk_run.
    qdv_state_reset(0);
}

int qdv_get_online_status(void) { return qdv_state_is_online(); }
// Reports bound only when the account's bound field is exactly 1.
int qdv_get_bind_status(void) { return g_account_info.bound == 1; }
void qdv_init_datapoint(const qdv_datapoint_callbacks *cb) { init_datapoint(cb); }
const char *qdv_get_version(void) { return "1.0.3"; }

}
