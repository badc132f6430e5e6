// Deterministic virtual-time kernel of the host platform.
//
// Every task is a host thread, but a single baton decides which one runs:
// either one task or the controller (the thread that drives the world from a
// test). A task hands the baton back at every kernel call that can change
// readiness (a scheduling point); the controller then delivers pending
// interrupts, fires due events and gives the baton to the most urgent ready
// task. When no task is ready the clock jumps to the next event. Since the
// order of everything depends only on priorities, creation order and virtual
// time, a run replays identically.
//
// Priorities: hlx_os tasks use 0..31 (smaller more urgent); native tasks use
// 0..configMAX_PRIORITIES-1 (larger more urgent) and are placed below every
// hlx_os task on the same internal scale.
#include "kernel_internal.h"

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>

#include "hlx_irq.h"
#include "hlx_rtos.h"
#include "sim.h"

namespace hlx_sim {
namespace {

// Microseconds per hlx_os tick, using integer division, so a rate that does not divide one million
// truncates; for example, 3 ticks per second gives 333333 us.
constexpr uint64_t kDriverTickUs = 1'000'000 / HLX_OS_TICKS_PER_SEC;
constexpr uint64_t kNativeTickUs = 1'000'000 / configTICK_RATE_HZ;
// Native priority p maps to 64 - 1 - p, so native 0 becomes 63 and native 5 becomes 58, and every
// native task sorts after the hlx_os range 0..31.
constexpr unsigned kNativePrioBase = 64;  // internal = base - native prio

// Thrown into a task thread to end it (task deleted or world reset).
struct TaskKilled {};

// There is no Running state: the task holding the baton stays Ready, so most_urgent_ready still
// counts it.
enum class TaskState { Ready, Blocked, Dead };

struct WaitObject;

struct Task {
    unsigned id = 0;
    std::string name;
    unsigned base_prio = 0;
    // prio is what the scheduler compares, while base_prio is the value a mutex release restores.
    unsigned prio = 0;  // may be raised while holding a mutex
    // Drawn from the world's shared seq counter when the task becomes ready. Among equal
    // priorities, the smaller value runs first.
    uint64_t ready_seq = 0;
    TaskState state = TaskState::Ready;
    // Set when the task is deleted or the world is reset; the thread unwinds the next time it
    // holds the baton.
    bool killed = false;
    bool exited = false;  // the thread has left the task body
    // Critical nesting of this task. While it is nonzero, the task's scheduling points do not
    // yield.
    uint32_t critical = 0;
    uint64_t busy_until = 0;  // busy-waiting until this time
    std::function<void()> body;
    const void *stack = nullptr;
    uint32_t stack_size = 0;
    std::condition_variable cv;
    std::thread thread;
    // Current wait.
    WaitObject *waiting_on = nullptr;
    bool wait_satisfied = false;
    // Bumped on each new wait and on each wake. A TaskTimeout event acts only while its gen still
    // matches.
    uint64_t wait_gen = 0;
    // When this task is woken as a receiver, give copies a queue item straight into this buffer.
    void *recv_buffer = nullptr;
    // The item of a blocked send. admit_blocked_sender copies it when a slot frees, while the
    // sender is still blocked inside its send call.
    const void *send_item = nullptr;
};

enum class ObjKind { Semaphore, Queue, Mutex };

// One struct serves all three kinds: semaphores use count and max, queues use item_size, capacity
// and items, and mutexes use holder and recursion.
struct WaitObject {
    ObjKind kind = ObjKind::Semaphore;
    uint32_t count = 0;
    uint32_t max = UINT32_MAX;
    size_t item_size = 0;
    size_t capacity = 0;
    std::deque<std::vector<uint8_t>> items;
    Task *holder = nullptr;  // mutex
    uint32_t recursion = 0;
    std::vector<Task *> receivers;  // waiting to take
    std::vector<Task *> senders;    // waiting to give (full queue)
    // Deleted objects stay allocated until reset, so valid_object rejects their handles and the
    // addresses are not handed out again before then.
    bool deleted = false;
};

struct SwTimer {
    hlx_os_timer_cb_t cb = nullptr;
    void *arg = nullptr;
    uint32_t period = 1;
    bool repeat = false;
    bool running = false;
    // Bumped by start, stop and delete. An SwTimerFire event acts only if its gen matches, which
    // cancels fires scheduled earlier.
    uint64_t gen = 0;
    // Absolute time of the next fire. A repeating timer adds its period to this value, not to now,
    // so its fires do not drift.
    uint64_t expiry_us = 0;
    bool deleted = false;
    std::string name;
};

struct HwTimer {
    bool used = false;
    hlx_timer_cfg cfg{};
    // Bumped by change and cancel, so a HwTimerFire event scheduled earlier no longer matches and
    // does nothing.
    uint64_t gen = 0;
    bool running = false;
};

enum class EventKind { TaskTimeout, SwTimerFire, HwTimerFire, Irq, Callback };

struct Event {
    uint64_t time;
    uint64_t seq;
    EventKind kind;
    void *target;
    uint64_t gen;
    // Carries the IRQ line, the hardware timer id or the index into callbacks, depending on kind.
    unsigned n;
    // Orders by time, then by seq, so events for the same microsecond are processed in push order.
    // With std::greater, the queue's top is the earliest event.
    bool operator>(const Event &o) const { return time != o.time ? time > o.time : seq > o.seq; }
};

struct IrqLine {
    hlx_irq_handler_t handler = nullptr;
    void *data = nullptr;
    bool enabled = false;
    bool pending = false;
};

struct World {
    std::mutex m;
    std::condition_variable controller_cv;
    Task *running = nullptr;  // null: the controller holds the baton
    uint64_t now = 0;
    // One counter feeds both event order and task ready order.
    uint64_t seq = 0;
    unsigned next_task_id = 1;
    // Critical nesting of the controller thread. While it is nonzero, service_irqs serves nothing.
    uint32_t controller_critical = 0;
    uint32_t isr_depth = 0;
    bool in_timer_context = false;
    std::vector<std::unique_ptr<Task>> tasks;
    std::vector<std::unique_ptr<WaitObject>> objects;
    std::vector<std::unique_ptr<SwTimer>> timers;
    HwTimer hw_timers[HLX_HW_TIMER_COUNT];
    IrqLine irqs[HLX_IRQ_COUNT];
    std::priority_queue<Event, std::vector<Event>, std::greater<Event>> events;
    std::vector<std::string> trace;
    // Indexed by a Callback event's n. A fired entry is moved out, but its slot stays until reset.
    std::vector<std::function<void()>> callbacks;  // scheduled hardware events
    // Lets step record a run line only when a different task gets the baton.
    Task *last_run = nullptr;
    uint32_t cpu_clock = 80'000'000;
    // If set, hlx_sys_clk_get passes the current clock through it and stores the result.
    std::function<uint32_t(uint32_t)> cpu_clock_hook;
};

World &world()
{
    static World w;
    return w;
}

thread_local Task *t_self = nullptr;  // the task this thread runs, if any

// Identity of the caller for mutex ownership: the task, or the controller.
Task *caller_identity()
{
    // A Task object that never runs. It gives a mutex taken by the controller a non-null holder
    // that differs from every task.
    static Task controller_identity;
    return t_self ? t_self : &controller_identity;
}

void record(const std::string &event)
{
    World &w = world();
    // Each trace line is the virtual time in microseconds, a space, then the event text.
    w.trace.push_back(std::to_string(w.now) + " " + event);
}

void push_event(EventKind kind, uint64_t time, void *target, uint64_t gen, unsigned n = 0)
{
    World &w = world();
    w.events.push(Event{time, w.seq++, kind, target, gen, n});
}

uint32_t current_critical()
{
    World &w = world();
    return t_self ? t_self->critical : w.controller_critical;
}

void make_ready(Task *t)
{
    t->state = TaskState::Ready;
    // A fresh seq puts the task behind every task of equal priority that became ready earlier.
    t->ready_seq = world().seq++;
}

// ---- baton ---------------------------------------------------------------

// Called by a task thread: hand the baton to the controller and wait for it
// to come back. Ends the thread (by unwinding) when the task was killed.
void task_yield_to_controller()
{
    World &w = world();
    Task *self = t_self;
    std::unique_lock<std::mutex> lock(w.m);
    // Clearing running both hands the baton back and satisfies the condition the controller waits
    // on.
    w.running = nullptr;
    w.controller_cv.notify_one();
    // The predicate makes the thread resume only once the controller has set running to this task,
    // even on spurious wakeups.
    self->cv.wait(lock, [&] { return w.running == self; });
    if (self->killed) {
        // Unwinds through the task body up to task_thread_main, which catches it.
        throw TaskKilled{};
    }
}

void task_thread_main(Task *self)
{
    World &w = world();
    t_self = self;
    {
        std::unique_lock<std::mutex> lock(w.m);
        // A new thread waits for its first baton before running anything, so creating a task never
        // runs its body alongside the creator.
        self->cv.wait(lock, [&] { return w.running == self; });
    }
    try {
        // A task killed before it first ran skips its body entirely.
        if (!self->killed) {
            self->body();
        }
    } catch (const TaskKilled &) {
    }
    std::unique_lock<std::mutex> lock(w.m);
    // The thread marks itself Dead and exited under the lock, then returns the baton as its last
    // act, which lets reap join it.
    self->state = TaskState::Dead;
    self->exited = true;
    w.running = nullptr;
    w.controller_cv.notify_one();
}

// Called by the controller: run task t until it hands the baton back.
void controller_run_task(Task *t)
{
    World &w = world();
    std::unique_lock<std::mutex> lock(w.m);
    // The lock is held across the handoff, so the controller sleeps until the task clears running,
    // either at a scheduling point or when its thread ends.
    w.running = t;
    t->cv.notify_one();
    w.controller_cv.wait(lock, [&] { return w.running == nullptr; });
}

// ---- scheduler -----------------------------------------------------------

Task *most_urgent_ready()
{
    // Returns the smallest prio, breaking ties by the earliest ready_seq; for example, of two
    // prio-5 tasks with ready_seq 7 and 3, the one with 3 wins. Returns null when none is ready.
    Task *best = nullptr;
    for (auto &t : world().tasks) {
        if (t->state != TaskState::Ready) {
            continue;
        }
        if (!best || t->prio < best->prio || (t->prio == best->prio && t->ready_seq < best->ready_seq)) {
            best = t.get();
        }
    }
    return best;
}

// Serves pending, enabled lines with handlers, lowest line number first. It rescans after every
// handler and skips everything while the controller is in a critical section.
void service_irqs()
{
    World &w = world();
    if (w.controller_critical != 0) {
        return;
    }
    // A handler that never withdraws its cause would spin here for ever.
    const unsigned kStormLimit = 100000;
    for (unsigned served = 0;; ++served) {
        if (served == kStormLimit) {
            std::fprintf(stderr, "interrupt storm: a handler does not clear its cause\n");
            std::abort();
        }
        int n = -1;
        for (unsigned i = 0; i < HLX_IRQ_COUNT; ++i) {
            if (w.irqs[i].pending && w.irqs[i].enabled && w.irqs[i].handler) {
                n = static_cast<int>(i);
                break;
            }
        }
        if (n < 0) {
            return;
        }
        IrqLine &line = w.irqs[n];
        // Cleared before the call, so a handler that raises its own line again gets another turn.
        line.pending = false;
        record("irq " + std::to_string(n));
        ++w.isr_depth;
        line.handler(line.data);
        --w.isr_depth;
    }
}

void wait_timed_out(Task *t);

void fire_sw_timer(SwTimer *timer)
{
    World &w = world();
    record("timer " + timer->name);
    if (timer->repeat) {
        // For example, with period 5 and 1000 us ticks, an expiry of 5000 becomes 10000 even if
        // this fire was processed late.
        timer->expiry_us += timer->period * kDriverTickUs;
        // Rescheduled before the callback, so a stop, change or delete from inside the callback
        // bumps gen and cancels this fire.
        push_event(EventKind::SwTimerFire, timer->expiry_us, timer, timer->gen);
    } else {
        timer->running = false;
    }
    // While the flag is set, hlx_os_time_delay and vTaskDelay return at once.
    w.in_timer_context = true;
    timer->cb(reinterpret_cast<hlx_os_timer_t>(timer), timer->arg);
    w.in_timer_context = false;
}

void fire_hw_timer(unsigned id)
{
    World &w = world();
    HwTimer &hw = w.hw_timers[id];
    record("hwtimer " + std::to_string(id));
    uint64_t unit = hw.cfg.unit == HLX_TIMER_UNIT_MS ? 1000 : 1;
    if (hw.cfg.repeat) {
        // Repeating hardware timers rearm from now, not from the previous due time.
        push_event(EventKind::HwTimerFire, w.now + hw.cfg.timeout * unit, &hw, hw.gen, id);
    } else {
        hw.running = false;
    }
    if (hw.cfg.callback) {
        // isr_depth is raised so in_isr is true inside the callback, as for interrupt handlers.
        ++w.isr_depth;
        hw.cfg.callback(hw.cfg.arg);
        --w.isr_depth;
    }
}

void process_event(const Event &e)
{
    World &w = world();
    switch (e.kind) {
    case EventKind::TaskTimeout: {
        Task *t = static_cast<Task *>(e.target);
        // A task woken by its object already had wait_gen bumped, so its old timeout does nothing.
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
        // Only marks the line pending; its handler runs when the next step serves interrupts.
        w.irqs[e.n].pending = true;
        break;
    case EventKind::Callback: {
        // Moved out so the slot no longer owns the function; the slot itself stays in the vector.
        std::function<void()> fn = std::move(w.callbacks[e.n]);
        fn();
        break;
    }
    }
}

// One step of the world up to limit: a pending interrupt, a task run, or the
// next event. Returns false when nothing is left to do before limit.
// In idle mode a busy-waiting task may run past limit to the end of its wait:
// it is computing, not waiting.
bool step(uint64_t limit, bool idle_mode = false)
{
    World &w = world();
    // Interrupts are served before a task is picked, so a handler that readies a task affects this
    // choice.
    service_irqs();
    Task *t = most_urgent_ready();
    // A busy_until of zero, or one already reached, means the task may run. It is cleared so later
    // steps do not treat the task as busy.
    if (t && t->busy_until <= w.now) {
        t->busy_until = 0;
        if (w.last_run != t) {
            record("run " + t->name);
            w.last_run = t;
        }
        controller_run_task(t);
        return true;
    }
    // UINT64_MAX when no event is scheduled.
    uint64_t next = w.events.empty() ? UINT64_MAX : w.events.top().time;
    if (t) {
        // The most urgent task busy-waits: time passes up to its end or the
        // next event, whichever comes first.
        uint64_t until = std::min({next, t->busy_until, idle_mode ? t->busy_until : limit});
        // Neither time nor events can advance before the limit, so the run is over.
        if (until <= w.now && next > w.now) {
            return false;
        }
        w.now = std::max(w.now, until);
        // busy_until came before any event, so this returns and the next step runs the task.
        if (next > w.now) {
            return true;
        }
    } else if (next > limit) {
        return false;
    }
    w.now = std::max(w.now, next);
    // Processes every event due by the new time, including ones pushed for the same time by
    // handlers in this loop.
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
    // Once the work runs out, the clock still advances to limit, so a finite run ends at exactly
    // the asked time.
    if (limit != UINT64_MAX && w.now < limit) {
        w.now = limit;
    }
}

void run_world_idle()
{
    World &w = world();
    // The limit is the current time, re-read on every call. This stops when nothing is runnable
    // and nothing is due, while busy-waiting tasks still finish their waits.
    while (step(w.now, true)) {
    }
}

// A kernel call from a task that may have changed readiness: let the
// scheduler decide who runs next. Inside a critical section nothing switches.
void scheduling_point()
{
    // The controller, and a task inside a critical section, carry on without yielding.
    if (t_self && t_self->critical == 0) {
        task_yield_to_controller();
    }
}

// ---- waiting -------------------------------------------------------------

void remove_waiter(std::vector<Task *> &list, Task *t)
{
    list.erase(std::remove(list.begin(), list.end(), t), list.end());
}

// Strict < keeps the earliest-queued waiter among equals, so waiters of the same priority are
// served first come, first served.
Task *pop_best_waiter(std::vector<Task *> &list)
{
    if (list.empty()) {
        return nullptr;
    }
    auto best = list.begin();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if ((*it)->prio < (*best)->prio) {
            best = it;
        }
    }
    Task *t = *best;
    list.erase(best);
    return t;
}

void wait_timed_out(Task *t)
{
    // The task sits in at most one of the two lists; both are scrubbed. wait_satisfied false makes
    // the blocking call report failure.
    if (t->waiting_on) {
        remove_waiter(t->waiting_on->receivers, t);
        remove_waiter(t->waiting_on->senders, t);
    }
    t->waiting_on = nullptr;
    t->wait_satisfied = false;
    make_ready(t);
    record("wake " + t->name);
}

void wake_waiter(Task *t)
{
    t->waiting_on = nullptr;
    t->wait_satisfied = true;
    ++t->wait_gen;  // cancels its time-out
    make_ready(t);
    record("wake " + t->name);
}

// Blocks the calling task (or, for the controller, runs the world) until
// woken or until deadline_us. Returns true when woken by the object.
bool block_on(WaitObject *obj, std::vector<Task *> *list, uint64_t deadline_us,
              const std::function<bool()> &ready_for_controller)
{
    World &w = world();
    // The controller polls: ready_for_controller itself performs the take or give, and each step
    // between polls moves the world toward the deadline.
    if (!t_self) {
        // The controller cannot sleep: it drives the world until the object
        // is ready or the deadline passes.
        while (!ready_for_controller()) {
            if (!step(deadline_us)) {
                if (deadline_us != UINT64_MAX && w.now < deadline_us) {
                    w.now = deadline_us;  // the wait took its whole time
                }
                return false;
            }
        }
        return true;
    }
    Task *self = t_self;
    self->state = TaskState::Blocked;
    self->waiting_on = obj;
    self->wait_satisfied = false;
    // A new generation for this wait, so timeout events left from earlier waits cannot wake it.
    ++self->wait_gen;
    if (list) {
        list->push_back(self);
    }
    // An infinite wait schedules no timeout, so only the object can wake it.
    if (deadline_us != UINT64_MAX) {
        push_event(EventKind::TaskTimeout, deadline_us, self, self->wait_gen);
    }
    task_yield_to_controller();
    // True when woken through wake_waiter, false after a timeout. A plain delay, with no object,
    // ends false.
    return self->wait_satisfied;
}

uint64_t driver_deadline(uint32_t ticks)
{
    // Aligned to tick boundaries: with 1000 us ticks and now 2500, 3 ticks gives (2+3)*1000 =
    // 5000, a wait of 2500 us. 0 ticks gives 2000, which is not after now, and callers treat that
    // as no wait.
    uint64_t tick = world().now / kDriverTickUs;
    return (tick + ticks) * kDriverTickUs;
}

uint64_t native_deadline(TickType_t ticks)
{
    if (ticks == portMAX_DELAY) {
        // No deadline means no timeout event is pushed for the wait.
        return UINT64_MAX;
    }
    uint64_t tick = world().now / kNativeTickUs;
    return (tick + ticks) * kNativeTickUs;
}

// ---- objects -------------------------------------------------------------

WaitObject *new_object(ObjKind kind)
{
    World &w = world();
    w.objects.push_back(std::make_unique<WaitObject>());
    WaitObject *obj = w.objects.back().get();
    obj->kind = kind;
    return obj;
}

bool valid_object(const void *handle)
{
    // A linear scan, so a handle not created here, or already deleted, is rejected before any cast
    // is used.
    for (auto &o : world().objects) {
        if (o.get() == handle && !o->deleted) {
            return true;
        }
    }
    return false;
}

void restore_holder_prio(Task *holder)
{
    // Drops any priority raised by inheritance back to the task's own level.
    holder->prio = holder->base_prio;
}

// Takes one unit (count, item or mutex) if available right now.
bool try_take(WaitObject *obj, void *buffer, bool peek)
{
    switch (obj->kind) {
    case ObjKind::Semaphore:
        if (obj->count == 0) {
            return false;
        }
        if (!peek) {
            --obj->count;
        }
        return true;
    case ObjKind::Queue:
        if (obj->items.empty()) {
            return false;
        }
        // With a null buffer or a zero item size, the item is still removed, just not copied.
        if (buffer && obj->item_size) {
            std::memcpy(buffer, obj->items.front().data(), obj->item_size);
        }
        if (!peek) {
            obj->items.pop_front();
        }
        return true;
    case ObjKind::Mutex:
        // The holder may take again; each take adds to recursion, and each give must match one.
        if (obj->holder && obj->holder != caller_identity()) {
            return false;
        }
        obj->holder = caller_identity();
        ++obj->recursion;
        return true;
    }
    return false;
}

// Gives one unit, handing it straight to the most urgent waiter if any.
// Returns false when the object is full (or a mutex not held by the caller).
bool give(WaitObject *obj, const void *item, bool to_front)
{
    switch (obj->kind) {
    case ObjKind::Semaphore:
        // The unit goes straight to the waiter, so the count does not change.
        if (Task *t = pop_best_waiter(obj->receivers)) {
            wake_waiter(t);
            return true;
        }
        if (obj->count >= obj->max) {
            return false;
        }
        ++obj->count;
        return true;
    case ObjKind::Queue: {
        if (Task *t = pop_best_waiter(obj->receivers)) {
            // The item is copied straight into the receiver's buffer, bypassing the deque, which
            // stays empty.
            if (t->recv_buffer && obj->item_size) {
                std::memcpy(t->recv_buffer, item, obj->item_size);
            }
            wake_waiter(t);
            return true;
        }
        if (obj->items.size() >= obj->capacity) {
            return false;
        }
        std::vector<uint8_t> bytes(obj->item_size);
        if (obj->item_size) {
            std::memcpy(bytes.data(), item, obj->item_size);
        }
        if (to_front) {
            obj->items.push_front(std::move(bytes));
        } else {
            obj->items.push_back(std::move(bytes));
        }
        return true;
    }
    case ObjKind::Mutex:
        if (obj->holder != caller_identity()) {
            return false;
        }
        // With nested takes, only the last give releases the mutex.
        if (--obj->recursion > 0) {
            return true;
        }
        restore_holder_prio(obj->holder);
        obj->holder = nullptr;
        if (Task *t = pop_best_waiter(obj->receivers)) {
            // Ownership passes directly with recursion 1, so the woken task returns from its take
            // already holding the mutex.
            obj->holder = t;
            obj->recursion = 1;
            wake_waiter(t);
        }
        return true;
    }
    return false;
}

// Wakes a task blocked in send on a full queue, now that there is room.
void admit_blocked_sender(WaitObject *obj)
{
    // Only queues have blocked senders, and there is nothing to do while the queue is still full.
    if (obj->kind != ObjKind::Queue || obj->items.size() >= obj->capacity) {
        return;
    }
    if (Task *t = pop_best_waiter(obj->senders)) {
        std::vector<uint8_t> bytes(obj->item_size);
        if (obj->item_size) {
            std::memcpy(bytes.data(), t->send_item, obj->item_size);
        }
        // Appended at the back, whatever position the blocked sender asked for.
        obj->items.push_back(std::move(bytes));
        wake_waiter(t);
    }
}

bool take_blocking(WaitObject *obj, void *buffer, bool peek, uint64_t deadline)
{
    if (try_take(obj, buffer, peek)) {
        // A successful take may have freed a slot, which a blocked sender fills at once.
        admit_blocked_sender(obj);
        return true;
    }
    // A zero timeout yields a deadline at or before now, so this fails without waiting.
    if (deadline <= world().now) {
        return false;  // no wait asked for
    }
    if (obj->kind == ObjKind::Mutex && t_self && obj->holder && obj->holder->prio > t_self->prio) {
        // Priority inheritance: the holder runs at least as urgently as the waiter, since a
        // smaller number is more urgent. It is restored to base_prio on release.
        obj->holder->prio = t_self->prio;  // priority inheritance
    }
    if (t_self) {
        t_self->recv_buffer = buffer;
    }
    bool ok = block_on(obj, &obj->receivers, deadline, [&] { return try_take(obj, buffer, peek); });
    // The controller took through try_take in its poll, which frees a slot. A woken task instead
    // got the item handed over directly, which frees none.
    if (ok && !t_self) {
        admit_blocked_sender(obj);
    }
    return ok;
}

void kill_task(Task *t)
{
    World &w = world();
    if (t->state == TaskState::Dead) {
        return;
    }
    if (t->waiting_on) {
        remove_waiter(t->waiting_on->receivers, t);
        remove_waiter(t->waiting_on->senders, t);
        t->waiting_on = nullptr;
    }
    // Each mutex the task holds is freed and passed to its best waiter, so waiters do not stay
    // blocked on a dead holder.
    for (auto &o : w.objects) {
        if (o->kind == ObjKind::Mutex && o->holder == t) {
            o->holder = nullptr;
            o->recursion = 0;
            if (Task *next = pop_best_waiter(o->receivers)) {
                o->holder = next;
                o->recursion = 1;
                wake_waiter(next);
            }
        }
    }
    // The thread itself unwinds only when it next holds the baton: in its own yield or in reap.
    t->killed = true;
    t->state = TaskState::Dead;
    record("delete " + t->name);
}

// Unwinds and joins the thread of a killed task (controller only).
void reap(Task *t)
{
    if (!t->thread.joinable()) {
        return;
    }
    World &w = world();
    // A killed thread still parked in a wait gets the baton once, throws TaskKilled, and hands the
    // baton back on exit, so the join below can complete.
    if (!t->exited) {
        std::unique_lock<std::mutex> lock(w.m);
        w.running = t;
        t->cv.notify_one();
        w.controller_cv.wait(lock, [&] { return w.running == nullptr; });
    }
    t->thread.join();
}

void reap_dead_tasks()
{
    for (auto &t : world().tasks) {
        // The calling thread is skipped because it cannot join itself.
        if (t->state == TaskState::Dead && t->thread.joinable() && t.get() != t_self) {
            reap(t.get());
        }
    }
}

Task *create_task(const std::string &name, unsigned prio, std::function<void()> body, const void *stack,
                  uint32_t stack_size)
{
    World &w = world();
    // Threads of dead tasks are joined first, but only when the controller is the creator.
    reap_dead_tasks_if_controller();
    auto task = std::make_unique<Task>();
    Task *t = task.get();
    t->id = w.next_task_id++;
    // An empty name becomes "task" plus the id, for example "task3".
    t->name = name.empty() ? "task" + std::to_string(t->id) : name;
    t->base_prio = t->prio = prio;
    t->body = std::move(body);
    t->stack = stack;
    t->stack_size = stack_size;
    make_ready(t);
    w.tasks.push_back(std::move(task));
    // The thread starts last, after the task is listed and Ready. It then waits for its baton.
    t->thread = std::thread(task_thread_main, t);
    record("create " + t->name);
    return t;
}

}  // namespace

void reap_dead_tasks_if_controller()
{
    if (!t_self) {
        reap_dead_tasks();
    }
}

bool in_isr()
{
    return world().isr_depth != 0;
}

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
    // Outside a critical section, the task marks itself busy and yields. step advances time for it
    // and serves more urgent tasks and due events in between.
    if (t_self && t_self->critical == 0) {
        t_self->busy_until = until;
        task_yield_to_controller();
        return;
    }
    // In a critical section, an interrupt handler or the controller: time
    // passes but nothing else may run.
    w.now = until;
}

// ---- test control --------------------------------------------------------

void reset(const ResetOptions &options)
{
    World &w = world();
    assert(!t_self && "reset from a task");
    // Every live task is killed, and its thread unwound and joined, before the containers holding
    // the tasks are cleared.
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
        // Handlers, enables and pending flags from the previous run are all discarded.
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
    // Hooks run after the built-in resets. reset_hooks itself is not cleared, so registered hooks
    // persist across resets.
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
    // Joins the threads of tasks that ended during the run.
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

uint32_t driver_ticks()
{
    // Whole ticks since time zero, wrapped modulo 2^32 by the cast.
    return static_cast<uint32_t>(world().now / kDriverTickUs);
}

uint32_t native_ticks()
{
    return static_cast<uint32_t>(world().now / kNativeTickUs);
}

void raise_irq(unsigned n)
{
    if (n < HLX_IRQ_COUNT) {
        world().irqs[n].pending = true;
    }
}

void raise_irq_at(uint64_t time_us, unsigned n)
{
    if (n < HLX_IRQ_COUNT) {
        push_event(EventKind::Irq, time_us, nullptr, 0, n);
    }
}

void at(uint64_t time_us, std::function<void()> fn)
{
    World &w = world();
    w.callbacks.push_back(std::move(fn));
    // Past times clamp to now, so the callback runs at the next step after events already due. n
    // is the index of the stored function.
    push_event(EventKind::Callback, std::max(time_us, w.now), nullptr, 0, unsigned(w.callbacks.size() - 1));
}

bool irq_enabled(unsigned n)
{
    return n < HLX_IRQ_COUNT && world().irqs[n].enabled;
}

bool irq_pending(unsigned n)
{
    return n < HLX_IRQ_COUNT && world().irqs[n].pending;
}

hlx_os_task_t spawn(const std::string &name, unsigned prio, std::function<void()> body)
{
    Task *t = create_task(name, prio, std::move(body), nullptr, 0);
    // From a task, this yields so a more urgent new task runs at once. From the controller, it
    // does nothing, and the task waits for the next run.
    scheduling_point();
    return reinterpret_cast<hlx_os_task_t>(t);
}

std::vector<TaskInfo> tasks()
{
    std::vector<TaskInfo> out;
    for (auto &t : world().tasks) {
        // Dead tasks stay listed, with alive false, until reset clears the list.
        out.push_back(TaskInfo{t->name, t->base_prio, t->stack_size, t->stack, t->state != TaskState::Dead});
    }
    return out;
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

// ---- hlx_os face -----------------------------------------------------------

extern "C" {

int hlx_os_sem_create(hlx_os_sem_t *sem, u32 initial)
{
    if (!sem) {
        return HLX_OS_ERR;
    }
    WaitObject *obj = new_object(ObjKind::Semaphore);
    obj->count = initial;
    *sem = reinterpret_cast<hlx_os_sem_t>(obj);
    return HLX_OS_OK;
}

int hlx_os_sem_acquire(hlx_os_sem_t sem, u32 timeout)
{
    // Acquiring from a handler is refused rather than blocking.
    if (!valid_object(sem) || in_isr()) {
        return HLX_OS_ERR;
    }
    WaitObject *obj = reinterpret_cast<WaitObject *>(sem);
    // HLX_OS_WAIT_FOREVER means no deadline; other timeouts are tick-aligned by driver_deadline.
    uint64_t deadline = timeout == HLX_OS_WAIT_FOREVER ? UINT64_MAX : driver_deadline(timeout);
    return take_blocking(obj, nullptr, false, deadline) ? HLX_OS_OK : HLX_OS_TIMEOUT;
}

int hlx_os_sem_release(hlx_os_sem_t sem)
{
    if (!valid_object(sem)) {
        return HLX_OS_ERR;
    }
    // give's result is dropped, so the call returns HLX_OS_OK even when a full semaphore refused
    // the unit.
    give(reinterpret_cast<WaitObject *>(sem), nullptr, false);
    if (!in_isr()) {
        // Releasing from a task lets a more urgent waiter it woke run at once.
        scheduling_point();
    }
    return HLX_OS_OK;
}

int hlx_os_sem_delete(hlx_os_sem_t sem)
{
    if (!valid_object(sem)) {
        return HLX_OS_ERR;
    }
    WaitObject *obj = reinterpret_cast<WaitObject *>(sem);
    // Refused while anyone waits. Once deleted, later calls with this handle fail valid_object.
    if (!obj->receivers.empty() || !obj->senders.empty()) {
        return HLX_OS_ERR;
    }
    obj->deleted = true;
    return HLX_OS_OK;
}

int hlx_os_task_create(hlx_os_task_t *handle, const char *name, hlx_os_task_entry_t entry, void *arg,
                       void *stack, u32 stack_size, u8 prio, u32 flags)
{
    (void)flags;
    // hlx_os priorities must be 0..31; flags are ignored.
    if (!entry || prio >= 32 || in_isr()) {
        return HLX_OS_ERR;
    }
    Task *t = create_task(name ? name : "", prio, [entry, arg] { entry(arg); }, stack, stack_size);
    if (handle) {
        *handle = reinterpret_cast<hlx_os_task_t>(t);
    }
    scheduling_point();
    return HLX_OS_OK;
}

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
    // A period of 0 becomes 1 tick.
    t->period = period ? period : 1;
    t->repeat = repeat != 0;
    // The default name counts every timer created since reset, deleted ones included, for example
    // "timer4".
    t->name = name ? name : "timer" + std::to_string(w.timers.size());
    *timer = reinterpret_cast<hlx_os_timer_t>(t);
    return HLX_OS_OK;
}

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
    // Bumping gen makes any fire already scheduled stale, so restarting a running timer moves its
    // expiry instead of adding a second one.
    ++t->gen;
    t->running = true;
    // The first expiry counts from the start of the current tick: with 1000 us ticks, now 2500 and
    // period 3, it is 5000.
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
    // Sets the new period and restarts the timer, even if it was stopped.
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

void hlx_os_time_delay(u32 ticks)
{
    // From a handler or a timer callback a delay does nothing, since those contexts cannot block.
    if (in_isr() || world().in_timer_context) {
        return;
    }
    if (ticks == 0) {
        if (t_self) {
            make_ready(t_self);  // behind tasks of the same priority
            scheduling_point();
        }
        return;
    }
    uint64_t deadline = driver_deadline(ticks);
    if (!t_self) {
        // The controller cannot sleep, so it runs the world up to the deadline instead.
        run_world_until(deadline);
        return;
    }
    // A delay is a wait on no object, so only its timeout ends it.
    block_on(nullptr, nullptr, deadline, [] { return false; });
}

u32 hlx_os_get_time(void)
{
    return driver_ticks();
}

u32 hlx_os_set_critical(void)
{
    World &w = world();
    uint32_t &nesting = t_self ? t_self->critical : w.controller_critical;
    // Returns the nesting before the increment: a first call returns 0 and leaves 1, and a nested
    // call returns 1 and leaves 2. Releasing with 1 and then 0 unwinds in order.
    return nesting++;
}

void hlx_os_release_critical(u32 saved)
{
    World &w = world();
    uint32_t &nesting = t_self ? t_self->critical : w.controller_critical;
    nesting = saved;
    // Leaving the outermost section is a scheduling point, so readiness changed inside it takes
    // effect here.
    if (nesting == 0 && !in_isr()) {
        scheduling_point();
    }
}

u32 hlx_get_isr_count(void)
{
    return world().isr_depth;
}

void delay_us(u32 n)
{
    busy_wait_us(n);
}

void hlx_sys_clk_get(u32 *clock)
{
    World &w = world();
    if (w.cpu_clock_hook) {
        // The hook's result is stored, so later reads see it even after the hook is removed.
        w.cpu_clock = w.cpu_clock_hook(w.cpu_clock);
    }
    if (clock) {
        *clock = w.cpu_clock;
    }
}

// ---- interrupts and hardware timers ---------------------------------------

int hlx_irq_register_handler(u32 n, hlx_irq_handler_t handler, void *data)
{
    if (n >= HLX_IRQ_COUNT) {
        return -1;
    }
    // Registering does not enable the line; a pending line waits until it is also enabled.
    world().irqs[n].handler = handler;
    world().irqs[n].data = data;
    return 0;
}

void hlx_irq_enable(u32 n)
{
    if (n < HLX_IRQ_COUNT) {
        world().irqs[n].enabled = true;
        record("enable irq " + std::to_string(n));
        if (!in_isr() && current_critical() == 0) {
            scheduling_point();
        }
    }
}

void hlx_irq_disable(u32 n)
{
    if (n < HLX_IRQ_COUNT) {
        world().irqs[n].enabled = false;
    }
}

int hlx_timer_create(const hlx_timer_cfg *config)
{
    if (!config || !config->callback || config->timeout == 0 ||
        (config->unit != HLX_TIMER_UNIT_US && config->unit != HLX_TIMER_UNIT_MS)) {
        return -1;
    }
    World &w = world();
    // Takes the first unused slot and returns its id. The timer is configured but not started
    // until hlx_timer_change.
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
    // The gen bump cancels any scheduled fire. The timer then arms from now: with unit ms and
    // timeout 5, it fires at now + 5000.
    ++hw.gen;
    hw.running = true;
    uint64_t unit = hw.cfg.unit == HLX_TIMER_UNIT_MS ? 1000 : 1;
    push_event(EventKind::HwTimerFire, w.now + uint64_t(timeout) * unit, &hw, hw.gen, id);
    return 0;
}

int hlx_timer_cancel(u8 id)
{
    World &w = world();
    if (id >= HLX_HW_TIMER_COUNT || !w.hw_timers[id].used) {
        return -1;
    }
    // The slot stays used, so hlx_timer_change can arm it again.
    ++w.hw_timers[id].gen;
    w.hw_timers[id].running = false;
    return 0;
}

// ---- native face -----------------------------------------------------------

BaseType_t xTaskGenericCreate(TaskFunction_t pxTaskCode, const char *pcName, u16 usStackDepth,
                              void *pvParameters, UBaseType_t uxPriority, TaskHandle_t *pxCreatedTask,
                              StackType_t *puxStackBuffer, const void *xRegions)
{
    (void)xRegions;
    if (!pxTaskCode || uxPriority >= configMAX_PRIORITIES || in_isr()) {
        return errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY;
    }
    // For example, native priority 2 becomes 64 - 1 - 2 = 61. A higher native priority gives a
    // smaller internal number, and all stay above 31.
    unsigned prio = kNativePrioBase - 1 - static_cast<unsigned>(uxPriority);
    Task *t = create_task(pcName ? pcName : "", prio, [pxTaskCode, pvParameters] { pxTaskCode(pvParameters); },
                          puxStackBuffer, uint32_t(usStackDepth) * sizeof(StackType_t));
    if (pxCreatedTask) {
        *pxCreatedTask = t;
    }
    scheduling_point();
    return pdPASS;
}

void vTaskDelete(TaskHandle_t xTaskToDelete)
{
    // A null handle deletes the caller.
    Task *t = xTaskToDelete ? static_cast<Task *>(xTaskToDelete) : t_self;
    if (!t) {
        return;
    }
    bool known = false;
    // Only tasks of this world are accepted; other handles are ignored before kill_task uses them.
    for (auto &task : world().tasks) {
        known = known || task.get() == t;
    }
    if (!known) {
        return;
    }
    kill_task(t);
    // Deleting another task only marks it; the controller unwinds and joins its thread later.
    if (t == t_self) {
        task_yield_to_controller();  // does not return: the thread unwinds
    }
}

void vTaskDelay(TickType_t xTicksToDelay)
{
    if (in_isr() || world().in_timer_context) {
        return;
    }
    if (xTicksToDelay == 0) {
        hlx_os_time_delay(0);
        return;
    }
    uint64_t deadline = native_deadline(xTicksToDelay);
    if (!t_self) {
        run_world_until(deadline);
        return;
    }
    block_on(nullptr, nullptr, deadline, [] { return false; });
}

TickType_t xTaskGetTickCount(void)
{
    return native_ticks();
}

TickType_t xTaskGetTickCountFromISR(void)
{
    return native_ticks();
}

QueueHandle_t xQueueGenericCreate(UBaseType_t uxQueueLength, UBaseType_t uxItemSize, u8 ucQueueType)
{
    if (uxQueueLength == 0) {
        return nullptr;
    }
    if (ucQueueType == queueQUEUE_TYPE_MUTEX) {
        return xQueueCreateMutex(ucQueueType);
    }
    // An item size of 0 makes a semaphore with max equal to the length and count 0.
    if (uxItemSize == 0) {
        WaitObject *obj = new_object(ObjKind::Semaphore);
        obj->max = static_cast<uint32_t>(uxQueueLength);
        return obj;
    }
    WaitObject *obj = new_object(ObjKind::Queue);
    obj->item_size = uxItemSize;
    obj->capacity = uxQueueLength;
    return obj;
}

QueueHandle_t xQueueCreateCountingSemaphore(UBaseType_t uxMaxCount, UBaseType_t uxInitialCount)
{
    if (uxMaxCount == 0 || uxInitialCount > uxMaxCount) {
        return nullptr;
    }
    WaitObject *obj = new_object(ObjKind::Semaphore);
    obj->max = static_cast<uint32_t>(uxMaxCount);
    obj->count = static_cast<uint32_t>(uxInitialCount);
    return obj;
}

QueueHandle_t xQueueCreateMutex(u8 ucQueueType)
{
    (void)ucQueueType;
    return new_object(ObjKind::Mutex);
}

BaseType_t xQueueGenericSend(QueueHandle_t xQueue, const void *pvItemToQueue, TickType_t xTicksToWait,
                             BaseType_t xCopyPosition)
{
    if (!valid_object(xQueue) || in_isr()) {
        return errQUEUE_FULL;
    }
    WaitObject *obj = static_cast<WaitObject *>(xQueue);
    bool ok = give(obj, pvItemToQueue, xCopyPosition == queueSEND_TO_FRONT);
    // After a failed give, only a queue waits for room; a full semaphore, or a mutex not held by
    // the caller, fails at once.
    if (!ok && obj->kind == ObjKind::Queue && xTicksToWait != 0) {
        if (t_self) {
            // Kept for admit_blocked_sender, which enqueues this item and wakes the task when a
            // slot frees.
            t_self->send_item = pvItemToQueue;
        }
        ok = block_on(obj, &obj->senders, native_deadline(xTicksToWait),
                      [&] { return give(obj, pvItemToQueue, xCopyPosition == queueSEND_TO_FRONT); });
    }
    // A scheduling point follows even a failed send.
    scheduling_point();
    return ok ? pdPASS : errQUEUE_FULL;
}

BaseType_t xQueueGenericSendFromISR(QueueHandle_t xQueue, const void *pvItemToQueue,
                                    BaseType_t *pxHigherPriorityTaskWoken, BaseType_t xCopyPosition)
{
    if (!valid_object(xQueue)) {
        return errQUEUE_FULL;
    }
    WaitObject *obj = static_cast<WaitObject *>(xQueue);
    Task *best_before = most_urgent_ready();
    // Mutexes are refused from a handler.
    bool ok = obj->kind != ObjKind::Mutex && give(obj, pvItemToQueue, xCopyPosition == queueSEND_TO_FRONT);
    Task *best_after = most_urgent_ready();
    // Reports a wake only when the most urgent ready task changed to one strictly more urgent, for
    // example a waiter at prio 3 woken while the best was at prio 8.
    if (pxHigherPriorityTaskWoken && best_after && best_after != best_before &&
        (!best_before || best_after->prio < best_before->prio)) {
        *pxHigherPriorityTaskWoken = pdTRUE;
    }
    return ok ? pdPASS : errQUEUE_FULL;
}

BaseType_t xQueueGenericReceive(QueueHandle_t xQueue, void *pvBuffer, TickType_t xTicksToWait,
                                BaseType_t xJustPeek)
{
    if (!valid_object(xQueue) || in_isr()) {
        return pdFAIL;
    }
    WaitObject *obj = static_cast<WaitObject *>(xQueue);
    // A nonzero xJustPeek copies the item without removing it, and 0 ticks means no wait.
    bool ok = take_blocking(obj, pvBuffer, xJustPeek != pdFALSE, native_deadline(xTicksToWait));
    scheduling_point();
    return ok ? pdPASS : pdFAIL;
}

UBaseType_t uxQueueMessagesWaiting(QueueHandle_t xQueue)
{
    if (!valid_object(xQueue)) {
        return 0;
    }
    WaitObject *obj = static_cast<WaitObject *>(xQueue);
    switch (obj->kind) {
    case ObjKind::Semaphore:
        return obj->count;
    case ObjKind::Queue:
        return obj->items.size();
    case ObjKind::Mutex:
        // A mutex counts 1 when free and 0 when held.
        return obj->holder ? 0 : 1;
    }
    return 0;
}

void vQueueDelete(QueueHandle_t xQueue)
{
    if (valid_object(xQueue)) {
        // Only marks the object deleted; later calls with this handle fail valid_object.
        static_cast<WaitObject *>(xQueue)->deleted = true;
    }
}

void vPortYieldFromISR(void)
{
    // The kernel re-schedules after every interrupt handler.
}

}  // extern "C"
