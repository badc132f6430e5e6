// Timers of the host kernel: the driver face's software timers (fired in the
// kernel's timer context) and the chip's hardware timers (fired like an
// interrupt handler).
#include "kernel_world.h"

namespace hlx_sim::kernel {

// A repeating timer is re-armed from its last expiry, not from now, so its period does not drift.
// Re-arming before the callback lets a stop or change inside the callback cancel the queued event
// through gen. in_timer_context makes delays inside the callback return at once.
void fire_sw_timer(SwTimer *timer)
{
    World &w = world();
    record("timer " + timer->name);
    if (timer->repeat) {
        timer->expiry_us += timer->period * kDriverTickUs;
        push_event(EventKind::SwTimerFire, timer->expiry_us, timer, timer->gen);
    } else {
        timer->running = false;
    }
    w.in_timer_context = true;
    timer->cb(reinterpret_cast<hlx_os_timer_t>(timer), timer->arg);
    w.in_timer_context = false;
}

// Repeating hardware timers are rescheduled from now, with millisecond timeouts scaled by 1000.
// The callback runs with isr_depth raised, like an interrupt handler.
void fire_hw_timer(unsigned id)
{
    World &w = world();
    HwTimer &hw = w.hw_timers[id];
    record("hwtimer " + std::to_string(id));
    uint64_t unit = hw.cfg.unit == HLX_TIMER_UNIT_MS ? 1000 : 1;
    if (hw.cfg.repeat) {
        push_event(EventKind::HwTimerFire, w.now + hw.cfg.timeout * unit, &hw, hw.gen, id);
    } else {
        hw.running = false;
    }
    if (hw.cfg.callback) {
        ++w.isr_depth;
        hw.cfg.callback(hw.cfg.arg);
        --w.isr_depth;
    }
}

}  // namespace hlx_sim::kernel

using namespace hlx_sim;
using namespace hlx_sim::kernel;

extern "C" {

// A period of 0 becomes 1. The timer is created stopped, and unnamed timers are named by the list
// size, e.g. "timer4".
int hlx_os_timer_create(hlx_os_timer_t *timer, hlx_os_timer_cb_t cb, void *arg, u32 period, u32 repeat,
                        const char *name)
{
    if (!timer || !cb) {
        return HLX_OS_ERR;
    }
    World &w = world();
    w.timers.push_back(std::make_unique<SwTimer>());
    SwTimer *t = w.timers.back().get();
    t->cb = cb;
    t->arg = arg;
    t->period = period ? period : 1;
    t->repeat = repeat != 0;
    t->name = name ? name : "timer" + std::to_string(w.timers.size());
    *timer = reinterpret_cast<hlx_os_timer_t>(t);
    return HLX_OS_OK;
}

// Deleted timers are never found, so every call on them fails.
static SwTimer *find_timer(hlx_os_timer_t handle)
{
    for (auto &t : world().timers) {
        if (reinterpret_cast<hlx_os_timer_t>(t.get()) == handle && !t->deleted) {
            return t.get();
        }
    }
    return nullptr;
}

int hlx_os_timer_start(hlx_os_timer_t timer)
{
    SwTimer *t = find_timer(timer);
    if (!t) {
        return HLX_OS_ERR;
    }
    // The new generation makes any event queued by an earlier start stale. Expiry falls on a
    // driver-tick boundary.
    ++t->gen;
    t->running = true;
    t->expiry_us = driver_deadline(t->period);
    push_event(EventKind::SwTimerFire, t->expiry_us, t, t->gen);
    return HLX_OS_OK;
}

int hlx_os_timer_change(hlx_os_timer_t timer, u32 ticks)
{
    SwTimer *t = find_timer(timer);
    if (!t) {
        return HLX_OS_ERR;
    }
    // Changing the period also restarts the timer.
    t->period = ticks ? ticks : 1;
    return hlx_os_timer_start(timer);
}

int hlx_os_timer_stop(hlx_os_timer_t timer)
{
    SwTimer *t = find_timer(timer);
    if (!t) {
        return HLX_OS_ERR;
    }
    ++t->gen;
    t->running = false;
    return HLX_OS_OK;
}

int hlx_os_timer_delete(hlx_os_timer_t timer)
{
    SwTimer *t = find_timer(timer);
    if (!t) {
        return HLX_OS_ERR;
    }
    // Kept until reset: pending events still point at it.
    t->deleted = true;
    t->running = false;
    ++t->gen;
    return HLX_OS_OK;
}

// Claims the first free slot and returns its index, or -1 when the configuration is invalid or
// every slot is used. The timer stays stopped until hlx_timer_change.
int hlx_timer_create(const hlx_timer_cfg *config)
{
    if (!config || !config->callback || config->timeout == 0 ||
        (config->unit != HLX_TIMER_UNIT_US && config->unit != HLX_TIMER_UNIT_MS)) {
        return -1;
    }
    World &w = world();
    for (int id = 0; id < HLX_HW_TIMER_COUNT; ++id) {
        if (!w.hw_timers[id].used) {
            w.hw_timers[id].used = true;
            w.hw_timers[id].cfg = *config;
            w.hw_timers[id].running = false;
            return id;
        }
    }
    return -1;
}

int hlx_timer_change(u8 id, u32 timeout)
{
    World &w = world();
    if (id >= HLX_HW_TIMER_COUNT || !w.hw_timers[id].used || timeout == 0) {
        return -1;
    }
    HwTimer &hw = w.hw_timers[id];
    hw.cfg.timeout = timeout;
    ++hw.gen;
    hw.running = true;
    uint64_t unit = hw.cfg.unit == HLX_TIMER_UNIT_MS ? 1000 : 1;
    // Starts or restarts the timer, in the unit stored in its configuration.
    push_event(EventKind::HwTimerFire, w.now + uint64_t(timeout) * unit, &hw, hw.gen, id);
    return 0;
}

int hlx_timer_cancel(u8 id)
{
    World &w = world();
    if (id >= HLX_HW_TIMER_COUNT || !w.hw_timers[id].used) {
        return -1;
    }
    // The slot stays claimed; only pending fires are cancelled.
    ++w.hw_timers[id].gen;
    w.hw_timers[id].running = false;
    return 0;
}

}  // extern "C"
