/*
 * Keeps a fixed pool of timers indexed by id, whose used flag marks allocation and whose running
 * flag marks arming. qdv_timer_start sets the due time on the millisecond clock, and qdv_timer_run
 * fires each due timer: a repeating timer is rescheduled before its callback and a one-shot timer
 * is stopped before it.
 */
#include "qdv_timer.h"

#include "qdv_sys.h"

namespace {

struct Timer {
    uint8_t used;
    uint8_t running;
    uint8_t repeat;
    uint32_t period_ms;
    uint64_t due_ms;
    qdv_timer_cb cb;
    void *arg;
};

Timer g_timers[QDV_TIMERS_MAX];

// Null for an out-of-range id or a free slot, so every call refuses stale ids.
Timer *lookup(int id) { return id >= 0 && id < QDV_TIMERS_MAX && g_timers[id].used ? &g_timers[id] : nullptr; }

} // namespace

extern "C" {

int qdv_timer_create(qdv_timer_cb cb, void *arg)
{
    for (int i = 0; i < QDV_TIMERS_MAX; ++i) {
        if (!g_timers[i].used) {
            g_timers[i] = Timer{1, 0, 0, 0, 0, cb, arg};
            return i;
        }
    }
    return QDV_TIMER_NONE;
}

int qdv_timer_start(int id, uint32_t ms, int repeat)
{
    Timer *t = lookup(id);
    if (!t)
        return 0;
    t->period_ms = ms ? ms : 1;
    t->repeat = repeat ? 1 : 0;
    t->due_ms = qdv_time_get_sysclock() + t->period_ms;
    t->running = 1;
    return 1;
}

int qdv_timer_stop(int id)
{
    Timer *t = lookup(id);
    if (!t)
        return 0;
    t->running = 0;
    return 1;
}

int qdv_timer_is_running(int id)
{
    Timer *t = lookup(id);
    return t && t->running;
}

uint32_t qdv_timer_remaining(int id)
{
    Timer *t = lookup(id);
    if (!t || !t->running)
        return 0;
    const uint64_t now = qdv_time_get_sysclock();
    return t->due_ms > now ? (uint32_t)(t->due_ms - now) : 0;
}

int qdv_timer_run(void)
{
    int fired = 0;
    for (int i = 0; i < QDV_TIMERS_MAX; ++i) {
        Timer &t = g_timers[i];
        if (!t.used || !t.running || qdv_time_get_sysclock() < t.due_ms)
            continue;
        if (t.repeat)
            t.due_ms += t.period_ms;
        else
            t.running = 0;
        ++fired;
        /* The callback may restart or stop its own timer. */
        if (t.cb)
            t.cb(t.arg);
    }
    return fired;
}

void qdv_timer_reset(void)
{
    for (Timer &t : g_timers)
        t = Timer{};
}

}
