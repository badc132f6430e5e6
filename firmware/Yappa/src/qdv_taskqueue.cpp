/* The application's message queue: application tasks put messages in, the
 * SDK thread takes them out into the message cache while online. */
#include <string.h>

#include "qdv_log.h"
#include "qdv_msg_center.h"
#include "qdv_sys.h"

namespace {

// One pending message with its service command text, record, callback and cookie.
struct Queued {
    char svc_cmd[QDV_MSG_SVC_MAX + 1];
    qdv_msg_record record;
    qdv_msg_cb cb;
    uint32_t cookie;
};

// A ring buffer: the oldest entry is at g_head and the next free slot is at (g_head + g_count) mod
// QDV_TASKQUEUE_MAX.
Queued g_queue[QDV_TASKQUEUE_MAX];
uint32_t g_head;
uint32_t g_count;
qdv_mutex *g_lock;

// The mutex is created on first use.
void lock()
{
    if (!g_lock)
        g_lock = qdv_mutex_create();
    qdv_mutex_lock(g_lock);
}

void unlock() { qdv_mutex_unlock(g_lock); }

} // namespace

extern "C" {

void qdv_taskqueue_init(void)
{
    lock();
    g_head = 0;
    g_count = 0;
    unlock();
}

int qdv_taskqueue_push(const char *svc_cmd, const qdv_msg_record *record, qdv_msg_cb cb, uint32_t cookie)
{
    // Returns 0 for a null argument, a command longer than QDV_MSG_SVC_MAX, or a full queue.
    if (!svc_cmd || !record || strlen(svc_cmd) > QDV_MSG_SVC_MAX)
        return 0;
    lock();
    const bool room = g_count < QDV_TASKQUEUE_MAX;
    if (room) {
        Queued &q = g_queue[(g_head + g_count) % QDV_TASKQUEUE_MAX];
        strcpy(q.svc_cmd, svc_cmd);
        q.record = *record;
        q.cb = cb;
        q.cookie = cookie;
        ++g_count;
    }
    unlock();
    return room;
}

int qdv_taskqueue_send_msg_packet(void)
{
    static Queued q;
    // Nothing is taken while the message cache is full.
    if (msg_center_cached() >= QDV_MSG_CACHE_MAX)
        return 0;
    lock();
    const bool any = g_count > 0;
    if (any)
        q = g_queue[g_head];
    unlock();
    // The head is copied under the lock but cached without it, and it is removed only after the
    // cache accepts it, so a refused message stays first for the next pass.
    if (!any || !msg_center_push_msg_to_cache(q.svc_cmd, &q.record, q.cb, q.cookie))
        return 0;
    lock();
    g_head = (g_head + 1) % QDV_TASKQUEUE_MAX;
    --g_count;
    unlock();
    msg_center_send_msg(q.svc_cmd, q.record.body_len, &q.record, q.cb, q.cookie);
    return 1;
}

// Drops the mutex pointer without destroying it; the next lock() creates a new one.
void qdv_taskqueue_forget_platform(void)
{
    g_lock = nullptr;
    g_head = 0;
    g_count = 0;
}

uint32_t qdv_taskqueue_count(void)
{
    lock();
    const uint32_t n = g_count;
    unlock();
    return n;
}

}
