// Shared state of the host kernel's parts (virtual time, tasks, queues,
// timers, interrupts): the world record and the operations the parts call in
// each other. Host platform only; firmware code never sees it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

#include "hlx_irq.h"
#include "hlx_os.h"
#include "hlx_rtos.h"
#include "kernel_internal.h"
#include "sim.h"

namespace hlx_sim::kernel {

constexpr uint64_t kDriverTickUs = 1'000'000 / HLX_OS_TICKS_PER_SEC;
constexpr uint64_t kNativeTickUs = 1'000'000 / configTICK_RATE_HZ;
constexpr unsigned kNativePrioBase = 64;  // internal = base - native prio

// Thrown into a task thread to end it (task deleted or world reset).
struct TaskKilled {};

enum class TaskState { Ready, Blocked, Dead };

struct WaitObject;

struct Task {
    unsigned id = 0;
    std::string name;
    unsigned base_prio = 0;
    unsigned prio = 0;  // may be raised while holding a mutex
    uint64_t ready_seq = 0;
    TaskState state = TaskState::Ready;
    bool killed = false;
    bool exited = false;  // the thread has left the task body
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
    uint64_t wait_gen = 0;
    void *recv_buffer = nullptr;
    const void *send_item = nullptr;
};

enum class ObjKind { Semaphore, Queue, Mutex };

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
    bool deleted = false;
};

struct SwTimer {
    hlx_os_timer_cb_t cb = nullptr;
    void *arg = nullptr;
    uint32_t period = 1;
    bool repeat = false;
    bool running = false;
    uint64_t gen = 0;
    uint64_t expiry_us = 0;
    bool deleted = false;
    std::string name;
};

struct HwTimer {
    bool used = false;
    hlx_timer_cfg cfg{};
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
    unsigned n;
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
    uint64_t seq = 0;
    unsigned next_task_id = 1;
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
    std::vector<std::function<void()>> callbacks;  // scheduled hardware events
    Task *last_run = nullptr;
    uint32_t cpu_clock = 80'000'000;
    std::function<uint32_t(uint32_t)> cpu_clock_hook;
};

// ---- virtual time (virtual_time.cpp) ----------------------------------------

World &world();
void record(const std::string &event);
void push_event(EventKind kind, uint64_t time, void *target, uint64_t gen, unsigned n = 0);
// One step of the world up to limit: a pending interrupt, a task run, or the
// next event. Returns false when nothing is left to do before limit.
// In idle mode a busy-waiting task may run past limit to the end of its wait:
// it is computing, not waiting.
bool step(uint64_t limit, bool idle_mode = false);
void run_world_until(uint64_t limit);
void run_world_idle();
uint64_t driver_deadline(uint32_t ticks);
uint64_t native_deadline(TickType_t ticks);

// ---- tasks, blocking and waking (tasks.cpp) ---------------------------------

extern thread_local Task *t_self;  // the task this thread runs, if any
// Identity of the caller for mutex ownership: the task, or the controller.
Task *caller_identity();
uint32_t current_critical();
void make_ready(Task *t);
// Called by a task thread: hand the baton to the controller and wait for it
// to come back. Ends the thread (by unwinding) when the task was killed.
void task_yield_to_controller();
// Called by the controller: run task t until it hands the baton back.
void controller_run_task(Task *t);
Task *most_urgent_ready();
// A kernel call from a task that may have changed readiness: let the
// scheduler decide who runs next. Inside a critical section nothing switches.
void scheduling_point();
Task *pop_best_waiter(std::vector<Task *> &list);
void wait_timed_out(Task *t);
void wake_waiter(Task *t);
// Blocks the calling task (or, for the controller, runs the world) until
// woken or until deadline_us. Returns true when woken by the object.
bool block_on(WaitObject *obj, std::vector<Task *> *list, uint64_t deadline_us,
              const std::function<bool()> &ready_for_controller);
void kill_task(Task *t);
// Unwinds and joins the thread of a killed task (controller only).
void reap(Task *t);
void reap_dead_tasks();
Task *create_task(const std::string &name, unsigned prio, std::function<void()> body, const void *stack,
                  uint32_t stack_size);

// ---- wait objects (queues.cpp) ----------------------------------------------

WaitObject *new_object(ObjKind kind);
bool valid_object(const void *handle);
// Takes one unit (count, item or mutex) if available right now.
bool try_take(WaitObject *obj, void *buffer, bool peek);
// Gives one unit, handing it straight to the most urgent waiter if any.
// Returns false when the object is full (or a mutex not held by the caller).
bool give(WaitObject *obj, const void *item, bool to_front);
// Wakes a task blocked in send on a full queue, now that there is room.
void admit_blocked_sender(WaitObject *obj);
bool take_blocking(WaitObject *obj, void *buffer, bool peek, uint64_t deadline);

// ---- timers (timers.cpp) ----------------------------------------------------

void fire_sw_timer(SwTimer *timer);
void fire_hw_timer(unsigned id);

// ---- interrupts (interrupts.cpp) --------------------------------------------

void service_irqs();

}  // namespace hlx_sim::kernel
