// Tasks of the host kernel: one host thread per task, the baton that lets one
// of them run at a time, blocking and waking, critical sections, creation,
// deletion and delays of both kernel faces.
//
// Priorities: hlx_os tasks use 0..31 (smaller more urgent); native tasks use
// 0..configMAX_PRIORITIES-1 (larger more urgent) and are placed below every
// hlx_os task on the same internal scale.
#include "kernel_world.h"

#include <algorithm>

namespace hlx_sim::kernel {
namespace {

// Body of each task thread. The thread records its Task in t_self, then sleeps until the baton
// (w.running) names it, so a new thread never runs alongside the controller. A TaskKilled thrown
// from task_yield_to_controller unwinds the body back to here. On exit the task is marked Dead and
// exited, and running is cleared, which releases the controller waiting in controller_run_task or
// reap.
void task_thread_main(Task *self)
{
    World &w = world();
    t_self = self;
    {
        std::unique_lock<std::mutex> lock(w.m);
        self->cv.wait(lock, [&] { return w.running == self; });
    }
    try {
        // A task killed before it ever got the baton is woken only by reap; it skips its body and
        // goes straight to exit.
        if (!self->killed) {
            self->body();
        }
    } catch (const TaskKilled &) {
    }
    std::unique_lock<std::mutex> lock(w.m);
    self->state = TaskState::Dead;
    self->exited = true;
    w.running = nullptr;
    w.controller_cv.notify_one();
}

// Removes every occurrence of t; if t is absent, the list is unchanged.
void remove_waiter(std::vector<Task *> &list, Task *t)
{
    list.erase(std::remove(list.begin(), list.end(), t), list.end());
}

}  // namespace

thread_local Task *t_self = nullptr;  // the task this thread runs, if any

// Task threads get their own Task; the controller thread gets one static Task that stands for it
// on every call.
Task *caller_identity()
{
    static Task controller_identity;
    return t_self ? t_self : &controller_identity;
}

uint32_t current_critical()
{
    World &w = world();
    return t_self ? t_self->critical : w.controller_critical;
}

// Stamps a fresh sequence number, which is shared with push_event and so always grows. Among ready
// tasks of equal priority, the one made ready earliest runs first.
void make_ready(Task *t)
{
    t->state = TaskState::Ready;
    t->ready_seq = world().seq++;
}

// Must run on a task thread. Under the lock it clears the baton, wakes the controller and sleeps
// until the controller names this task again. If the task was killed meanwhile, TaskKilled unwinds
// it to task_thread_main.
void task_yield_to_controller()
{
    World &w = world();
    Task *self = t_self;
    std::unique_lock<std::mutex> lock(w.m);
    w.running = nullptr;
    w.controller_cv.notify_one();
    self->cv.wait(lock, [&] { return w.running == self; });
    if (self->killed) {
        throw TaskKilled{};
    }
}

// Controller side of the baton: gives it to t and blocks until t yields, blocks or exits, since
// each of these clears w.running.
void controller_run_task(Task *t)
{
    World &w = world();
    std::unique_lock<std::mutex> lock(w.m);
    w.running = t;
    t->cv.notify_one();
    w.controller_cv.wait(lock, [&] { return w.running == nullptr; });
}

// The smaller prio value wins, and ties go to the lower ready_seq. Example: A (prio 3, seq 10), B
// (prio 3, seq 7) and C (prio 5) gives B. Returns null when no task is ready.
Task *most_urgent_ready()
{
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

// Only a task outside a critical section yields here. For the controller this returns at once.
// Inside a critical section the yield is deferred to hlx_os_release_critical.
void scheduling_point()
{
    if (t_self && t_self->critical == 0) {
        task_yield_to_controller();
    }
}

// The strict < keeps the earliest entry among equal priorities, so waiters of one priority are
// served in push order. Returns null on an empty list.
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

// Called when a wait's deadline passes. The task is removed from both lists because either may
// hold it. Leaving wait_satisfied false makes block_on return false.
void wait_timed_out(Task *t)
{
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
    // A pending TaskTimeout event carrying the old generation is then ignored.
    ++t->wait_gen;  // cancels its time-out
    make_ready(t);
    record("wake " + t->name);
}

// Returns true if woken through wake_waiter and false on time-out. UINT64_MAX means no deadline,
// and list may be null for a plain sleep.
bool block_on(WaitObject *obj, std::vector<Task *> *list, uint64_t deadline_us,
              const std::function<bool()> &ready_for_controller)
{
    World &w = world();
    if (!t_self) {
        // The controller cannot sleep: it drives the world until the object
        // is ready or the deadline passes.
        while (!ready_for_controller()) {
            // A false step means nothing more can happen before the deadline.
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
    // A new generation, so a time-out event left over from an earlier wait cannot end this one.
    ++self->wait_gen;
    if (list) {
        list->push_back(self);
    }
    if (deadline_us != UINT64_MAX) {
        push_event(EventKind::TaskTimeout, deadline_us, self, self->wait_gen);
    }
    // Returns only after the controller hands the baton back, following a wake or a time-out.
    task_yield_to_controller();
    return self->wait_satisfied;
}

// Does nothing for a task that is already Dead. Each mutex the task holds passes to its most
// urgent waiter with recursion 1, so the waiters are not left stuck. The thread is not stopped
// here: the killed flag makes it throw when next resumed, and reap joins it later.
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
    t->killed = true;
    t->state = TaskState::Dead;
    record("delete " + t->name);
}

// If the thread has not exited, it gets the baton once; being killed, it skips or unwinds its body
// and clears the baton. It is then joined. Threads already joined are skipped.
void reap(Task *t)
{
    if (!t->thread.joinable()) {
        return;
    }
    World &w = world();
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
        // A task cannot join its own thread, so the caller's task is skipped.
        if (t->state == TaskState::Dead && t->thread.joinable() && t.get() != t_self) {
            reap(t.get());
        }
    }
}

// Unnamed tasks are named from their id, e.g. "task3" for the third task created after reset. The
// new task is Ready but waits for the baton. The caller's scheduling point lets it run at once if
// it is more urgent.
Task *create_task(const std::string &name, unsigned prio, std::function<void()> body, const void *stack,
                  uint32_t stack_size)
{
    World &w = world();
    reap_dead_tasks_if_controller();
    auto task = std::make_unique<Task>();
    Task *t = task.get();
    t->id = w.next_task_id++;
    t->name = name.empty() ? "task" + std::to_string(t->id) : name;
    t->base_prio = t->prio = prio;
    t->body = std::move(body);
    t->stack = stack;
    t->stack_size = stack_size;
    make_ready(t);
    w.tasks.push_back(std::move(task));
    // The thread starts only after the Task is filled in and owned by the world, so the pointer it
    // receives stays valid.
    t->thread = std::thread(task_thread_main, t);
    record("create " + t->name);
    return t;
}

}  // namespace hlx_sim::kernel

namespace hlx_sim {

using namespace kernel;

// Reaping drives the baton and joins threads, which only the controller may do.
void reap_dead_tasks_if_controller()
{
    if (!t_self) {
        reap_dead_tasks();
    }
}

hlx_os_task_t spawn(const std::string &name, unsigned prio, std::function<void()> body)
{
    Task *t = create_task(name, prio, std::move(body), nullptr, 0);
    scheduling_point();
    return reinterpret_cast<hlx_os_task_t>(t);
}

std::vector<TaskInfo> tasks()
{
    std::vector<TaskInfo> out;
    for (auto &t : world().tasks) {
        // base_prio is reported, not the current prio. Dead tasks stay listed with the alive flag
        // false.
        out.push_back(TaskInfo{t->name, t->base_prio, t->stack_size, t->stack, t->state != TaskState::Dead});
    }
    return out;
}

}  // namespace hlx_sim

using namespace hlx_sim;
using namespace hlx_sim::kernel;

extern "C" {

int hlx_os_task_create(hlx_os_task_t *handle, const char *name, hlx_os_task_entry_t entry, void *arg,
                       void *stack, u32 stack_size, u8 prio, u32 flags)
{
    (void)flags;
    // Priority must be 0..31; creation from an interrupt handler fails.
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

// Returns at once in an interrupt handler or timer callback. Zero ticks means yield. Otherwise the
// deadline lies on a driver-tick boundary: at 2.5 ticks, a 1-tick delay ends at tick 3, half a
// tick later.
void hlx_os_time_delay(u32 ticks)
{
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
        run_world_until(deadline);
        return;
    }
    // The task waits on no object and no list, so only its time-out wakes it.
    block_on(nullptr, nullptr, deadline, [] { return false; });
}

// Returns the nesting level from before this call, then raises it by one.
u32 hlx_os_set_critical(void)
{
    World &w = world();
    uint32_t &nesting = t_self ? t_self->critical : w.controller_critical;
    return nesting++;
}

// Restores the saved level rather than decrementing, so nested pairs must be released in reverse
// order. On reaching zero, any deferred yield happens here.
void hlx_os_release_critical(u32 saved)
{
    World &w = world();
    uint32_t &nesting = t_self ? t_self->critical : w.controller_critical;
    nesting = saved;
    if (nesting == 0 && !in_isr()) {
        scheduling_point();
    }
}

BaseType_t xTaskGenericCreate(TaskFunction_t pxTaskCode, const char *pcName, u16 usStackDepth,
                              void *pvParameters, UBaseType_t uxPriority, TaskHandle_t *pxCreatedTask,
                              StackType_t *puxStackBuffer, const void *xRegions)
{
    (void)xRegions;
    if (!pxTaskCode || uxPriority >= configMAX_PRIORITIES || in_isr()) {
        return errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY;
    }
    // A larger native priority gives a smaller internal value, i.e. more urgent: uxPriority 2 maps
    // to kNativePrioBase - 3.
    unsigned prio = kNativePrioBase - 1 - static_cast<unsigned>(uxPriority);
    Task *t = create_task(pcName ? pcName : "", prio, [pxTaskCode, pvParameters] { pxTaskCode(pvParameters); },
                          puxStackBuffer, uint32_t(usStackDepth) * sizeof(StackType_t));
    if (pxCreatedTask) {
        *pxCreatedTask = t;
    }
    scheduling_point();
    return pdPASS;
}

// A null handle means the calling task. Handles not found among the world's tasks are ignored.
void vTaskDelete(TaskHandle_t xTaskToDelete)
{
    Task *t = xTaskToDelete ? static_cast<Task *>(xTaskToDelete) : t_self;
    if (!t) {
        return;
    }
    bool known = false;
    for (auto &task : world().tasks) {
        known = known || task.get() == t;
    }
    if (!known) {
        return;
    }
    kill_task(t);
    if (t == t_self) {
        task_yield_to_controller();  // does not return: the thread unwinds
    }
}

// portMAX_DELAY yields a deadline of UINT64_MAX. A task then blocks with no time-out, and the
// controller runs until nothing more can happen.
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

}  // extern "C"
