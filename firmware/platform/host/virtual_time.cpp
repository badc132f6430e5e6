// Virtual time of the host kernel: the one clock, the event queue, the step
// that serves interrupts, runs the most urgent task or jumps the clock to the
// next event, the tick counts of both kernel faces and the test control.
//
// Every task is a host thread, but a single baton decides which one runs:
// either one task or the controller (the thread that drives the world from a
// test). A task hands the baton back at every kernel call that can change
// readiness (a scheduling point); the controller then delivers pending
// interrupts, fires due events and gives the baton to the most urgent ready
// task. When no task is ready the clock jumps to the next event. Since the
// order of everything depends only on priorities, creation order and virtual
// time, a run replays identically.
#include "kernel_world.h"

#include <algorithm>
#include <cassert>

namespace hlx_sim::kernel {
namespace {

void process_event(const Event &e)
{
    World &w = world();
    switch (e.kind) {
    case EventKind::TaskTimeout: {
        Task *t = static_cast<Task *>(e.target);
        if (t->state == TaskState::Blocked && t->wait_gen == e.gen) {
            wait_timed_out(t);
        }
        break;
    }
    case EventKind::SwTimerFire: {
        SwTimer *timer = static_cast<SwTimer *>(e.target);
        if (timer->running && timer->gen == e.gen) {
            fire_sw_timer(timer);
        }
        break;
    }
    case EventKind::HwTimerFire: {
        HwTimer &hw = w.hw_timers[e.n];
        if (hw.used && hw.running && hw.gen == e.gen) {
            fire_hw_timer(e.n);
        }
        break;
    }
    case EventKind::Irq:
        w.irqs[e.n].pending = true;
        break;
    case EventKind::Callback: {
        std::function<void()> fn = std::move(w.callbacks[e.n]);
        fn();
        break;
    }
    }
}

}  // namespace

World &world()
{
    static World w;
    return w;
}

void record(const std::string &event)
{
    World &w = world();
    w.trace.push_back(std::to_string(w.now) + " " + event);
}

void push_event(EventKind kind, uint64_t time, void *target, uint64_t gen, unsigned n)
{
    World &w = world();
    w.events.push(Event{time, w.seq++, kind, target, gen, n});
}

bool step(uint64_t limit, bool idle_mode)
{
    World &w = world();
    service_irqs();
    Task *t = most_urgent_ready();
    if (t && t->busy_until <= w.now) {
        t->busy_until = 0;
        if (w.last_run != t) {
            record("run " + t->name);
            w.last_run = t;
        }
        controller_run_task(t);
        return true;
    }
    uint64_t next = w.events.empty() ? UINT64_MAX : w.events.top().time;
    if (t) {
        // The most urgent task busy-waits: time passes up to its end or the
        // next event, whichever comes first.
        uint64_t until = std::min({next, t->busy_until, idle_mode ? t->busy_until : limit});
        if (until <= w.now && next > w.now) {
            return false;
        }
        w.now = std::max(w.now, until);
        if (next > w.now) {
            return true;
        }
    } else if (next > limit) {
        return false;
    }
    w.now = std::max(w.now, next);
    while (!w.events.empty() && w.events.top().time <= w.now) {
        Event e = w.events.top();
        w.events.pop();
        process_event(e);
    }
    return true;
}

void run_world_until(uint64_t limit)
{
    World &w = world();
    while (step(limit)) {
    }
    if (limit != UINT64_MAX && w.now < limit) {
        w.now = limit;
    }
}

void run_world_idle()
{
    World &w = world();
    while (step(w.now, true)) {
    }
}

uint64_t driver_deadline(uint32_t ticks)
{
    uint64_t tick = world().now / kDriverTickUs;
    return (tick + ticks) * kDriverTickUs;
}

uint64_t native_deadline(TickType_t ticks)
{
    if (ticks == portMAX_DELAY) {
        return UINT64_MAX;
    }
    uint64_t tick = world().now / kNativeTickUs;
    return (tick + ticks) * kNativeTickUs;
}

}  // namespace hlx_sim::kernel

namespace hlx_sim {

using namespace kernel;

uint64_t kernel_now()
{
    return world().now;
}

// Busy-waits the calling context for us microseconds of virtual time; events
// and interrupts in between are served, and a more urgent task may run.
void busy_wait_us(uint64_t us)
{
    World &w = world();
    uint64_t until = w.now + us;
    if (t_self && t_self->critical == 0) {
        t_self->busy_until = until;
        task_yield_to_controller();
        return;
    }
    // In a critical section, an interrupt handler or the controller: time
    // passes but nothing else may run.
    w.now = until;
}

void reset(const ResetOptions &options)
{
    World &w = world();
    assert(!t_self && "reset from a task");
    for (auto &t : w.tasks) {
        if (t->state != TaskState::Dead) {
            t->killed = true;
            t->state = TaskState::Dead;
        }
        if (t->thread.joinable()) {
            reap(t.get());
        }
    }
    w.tasks.clear();
    w.objects.clear();
    w.timers.clear();
    for (auto &hw : w.hw_timers) {
        hw = HwTimer{};
    }
    for (auto &line : w.irqs) {
        line = IrqLine{};
    }
    w.events = {};
    w.callbacks.clear();
    w.trace.clear();
    w.last_run = nullptr;
    w.now = options.start_us;
    w.seq = 0;
    w.next_task_id = 1;
    w.controller_critical = 0;
    w.isr_depth = 0;
    w.in_timer_context = false;
    w.cpu_clock = options.cpu_clock_hz;
    w.cpu_clock_hook = nullptr;
    heap_reset(options.heap_budget);
    storage_reset(options.storage_dir);
    net_reset();
    supplicant_reset();
    for (auto &hook : reset_hooks()) {
        hook();
    }
}

std::vector<std::function<void()>> &reset_hooks()
{
    static std::vector<std::function<void()>> hooks;
    return hooks;
}

void run_until_idle()
{
    assert(!t_self);
    run_world_idle();
    reap_dead_tasks();
}

void run_until(uint64_t time_us)
{
    assert(!t_self);
    run_world_until(time_us);
    reap_dead_tasks();
}

void run_for(uint64_t duration_us)
{
    run_until(world().now + duration_us);
}

uint64_t now_us()
{
    return world().now;
}

uint64_t next_activity_us()
{
    World &w = world();
    uint64_t t = w.events.empty() ? UINT64_MAX : w.events.top().time;
    for (const auto &task : w.tasks) {
        if (task->state == TaskState::Ready) {
            t = std::min(t, std::max(task->busy_until, w.now));
        }
    }
    for (const IrqLine &line : w.irqs) {
        if (line.pending && line.enabled && line.handler) {
            t = w.now;
        }
    }
    return std::max(t, w.now);
}

uint32_t driver_ticks()
{
    return static_cast<uint32_t>(world().now / kDriverTickUs);
}

uint32_t native_ticks()
{
    return static_cast<uint32_t>(world().now / kNativeTickUs);
}

void at(uint64_t time_us, std::function<void()> fn)
{
    World &w = world();
    w.callbacks.push_back(std::move(fn));
    push_event(EventKind::Callback, std::max(time_us, w.now), nullptr, 0, unsigned(w.callbacks.size() - 1));
}

const std::vector<std::string> &trace()
{
    return world().trace;
}

void clear_trace()
{
    world().trace.clear();
}

void set_cpu_clock(uint32_t hz)
{
    world().cpu_clock = hz;
}

void set_cpu_clock_hook(std::function<uint32_t(uint32_t)> hook)
{
    world().cpu_clock_hook = std::move(hook);
}

}  // namespace hlx_sim

using namespace hlx_sim;
using namespace hlx_sim::kernel;

extern "C" {

u32 hlx_os_get_time(void)
{
    return driver_ticks();
}

void delay_us(u32 n)
{
    busy_wait_us(n);
}

void hlx_sys_clk_get(u32 *clock)
{
    World &w = world();
    if (w.cpu_clock_hook) {
        w.cpu_clock = w.cpu_clock_hook(w.cpu_clock);
    }
    if (clock) {
        *clock = w.cpu_clock;
    }
}

TickType_t xTaskGetTickCount(void)
{
    return native_ticks();
}

TickType_t xTaskGetTickCountFromISR(void)
{
    return native_ticks();
}

}  // extern "C"
