// Semaphores, queues and mutexes of the host kernel (both kernel faces): one
// wait object kind each, a give hands a unit straight to the most urgent
// waiter, a full queue blocks its sender.
#include "kernel_world.h"

#include <cstring>

namespace hlx_sim::kernel {
namespace {

// Drops the holder back to its creation priority, undoing any raise made by priority inheritance
// in take_blocking.
void restore_holder_prio(Task *holder)
{
    holder->prio = holder->base_prio;
}

}  // namespace

// The world list owns every object. Deletion only marks an object, so a handle stays a live
// pointer until the world is reset.
WaitObject *new_object(ObjKind kind)
{
    World &w = world();
    w.objects.push_back(std::make_unique<WaitObject>());
    WaitObject *obj = w.objects.back().get();
    obj->kind = kind;
    return obj;
}

// A linear search over every object ever made. A handle counts only if new_object returned it and
// it has not been marked deleted; every public entry checks this first.
bool valid_object(const void *handle)
{
    for (auto &o : world().objects) {
        if (o.get() == handle && !o->deleted) {
            return true;
        }
    }
    return false;
}

// A single non-blocking attempt. With peek, the semaphore count or the queued item stays in place.
// For a mutex, peek has no effect, and the current holder may take it again recursively.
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
        // A null buffer discards the item's bytes while still consuming it.
        if (buffer && obj->item_size) {
            std::memcpy(buffer, obj->items.front().data(), obj->item_size);
        }
        if (!peek) {
            obj->items.pop_front();
        }
        return true;
    case ObjKind::Mutex:
        if (obj->holder && obj->holder != caller_identity()) {
            return false;
        }
        obj->holder = caller_identity();
        ++obj->recursion;
        return true;
    }
    return false;
}

// Hands the unit straight to the most urgent receiver when one waits, without touching the count
// or the items. A queue item is copied into the buffer that receiver recorded in take_blocking.
bool give(WaitObject *obj, const void *item, bool to_front)
{
    switch (obj->kind) {
    case ObjKind::Semaphore:
        if (Task *t = pop_best_waiter(obj->receivers)) {
            wake_waiter(t);
            return true;
        }
        // Example: with max 1, count 1 and no waiter, the give fails.
        if (obj->count >= obj->max) {
            return false;
        }
        ++obj->count;
        return true;
    case ObjKind::Queue: {
        if (Task *t = pop_best_waiter(obj->receivers)) {
            if (t->recv_buffer && obj->item_size) {
                std::memcpy(t->recv_buffer, item, obj->item_size);
            }
            wake_waiter(t);
            return true;
        }
        // When the queue is full and no receiver waits, this returns false, and the caller decides
        // whether to block among the senders.
        if (obj->items.size() >= obj->capacity) {
            return false;
        }
        std::vector<uint8_t> bytes(obj->item_size);
        if (obj->item_size) {
            std::memcpy(bytes.data(), item, obj->item_size);
        }
        // to_front puts the item at the head, so it is taken before the items already queued.
        if (to_front) {
            obj->items.push_front(std::move(bytes));
        } else {
            obj->items.push_back(std::move(bytes));
        }
        return true;
    }
    case ObjKind::Mutex:
        // Only the holder may release. Ownership then passes directly to the most urgent waiter
        // with recursion 1, so no other task can grab the mutex in between.
        if (obj->holder != caller_identity()) {
            return false;
        }
        // A mutex taken three times needs three gives; only the last one frees it.
        if (--obj->recursion > 0) {
            return true;
        }
        restore_holder_prio(obj->holder);
        obj->holder = nullptr;
        if (Task *t = pop_best_waiter(obj->receivers)) {
            obj->holder = t;
            obj->recursion = 1;
            wake_waiter(t);
        }
        return true;
    }
    return false;
}

// After a take frees a slot, this appends the item of the most urgent blocked sender, copied from
// its send_item, and wakes that sender. One sender is admitted per call, matching the one slot
// freed.
void admit_blocked_sender(WaitObject *obj)
{
    if (obj->kind != ObjKind::Queue || obj->items.size() >= obj->capacity) {
        return;
    }
    if (Task *t = pop_best_waiter(obj->senders)) {
        std::vector<uint8_t> bytes(obj->item_size);
        if (obj->item_size) {
            std::memcpy(bytes.data(), t->send_item, obj->item_size);
        }
        obj->items.push_back(std::move(bytes));
        wake_waiter(t);
    }
}

// deadline is an absolute virtual time. A deadline at or before now makes the call a plain poll.
bool take_blocking(WaitObject *obj, void *buffer, bool peek, uint64_t deadline)
{
    if (try_take(obj, buffer, peek)) {
        admit_blocked_sender(obj);
        return true;
    }
    if (deadline <= world().now) {
        return false;  // no wait asked for
    }
    // When the caller is more urgent (a smaller number) than the holder, the holder is raised to
    // the caller's priority until it gives the mutex back.
    if (obj->kind == ObjKind::Mutex && t_self && obj->holder && obj->holder->prio > t_self->prio) {
        obj->holder->prio = t_self->prio;  // priority inheritance
    }
    if (t_self) {
        // Records where a direct hand-off in give should copy the item.
        t_self->recv_buffer = buffer;
    }
    // block_on waits among the receivers and retries through the lambda; ok tells whether a take
    // succeeded before the deadline.
    bool ok = block_on(obj, &obj->receivers, deadline, [&] { return try_take(obj, buffer, peek); });
    // Outside any task, this path admits one blocked sender into the slot the take freed.
    if (ok && !t_self) {
        admit_blocked_sender(obj);
    }
    return ok;
}

}  // namespace hlx_sim::kernel

using namespace hlx_sim;
using namespace hlx_sim::kernel;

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
    // Acquiring is refused from an interrupt handler, since it may block.
    if (!valid_object(sem) || in_isr()) {
        return HLX_OS_ERR;
    }
    WaitObject *obj = reinterpret_cast<WaitObject *>(sem);
    // HLX_OS_WAIT_FOREVER becomes a deadline that is never reached. Other timeouts are driver-face
    // ticks, turned into an absolute time.
    uint64_t deadline = timeout == HLX_OS_WAIT_FOREVER ? UINT64_MAX : driver_deadline(timeout);
    return take_blocking(obj, nullptr, false, deadline) ? HLX_OS_OK : HLX_OS_TIMEOUT;
}

int hlx_os_sem_release(hlx_os_sem_t sem)
{
    if (!valid_object(sem)) {
        return HLX_OS_ERR;
    }
    give(reinterpret_cast<WaitObject *>(sem), nullptr, false);
    // From an interrupt handler no reschedule happens here; the kernel reschedules after the
    // handler ends.
    if (!in_isr()) {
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
    // Deletion is refused while any task waits on the object, so no waiter is left blocked on a
    // marked object.
    if (!obj->receivers.empty() || !obj->senders.empty()) {
        return HLX_OS_ERR;
    }
    obj->deleted = true;
    return HLX_OS_OK;
}

// Dispatch rules: the mutex type gives a mutex, and a zero item size gives a semaphore whose max
// is the length. Anything else gives a queue of that many items, each of the given size.
QueueHandle_t xQueueGenericCreate(UBaseType_t uxQueueLength, UBaseType_t uxItemSize, u8 ucQueueType)
{
    if (uxQueueLength == 0) {
        return nullptr;
    }
    if (ucQueueType == queueQUEUE_TYPE_MUTEX) {
        return xQueueCreateMutex(ucQueueType);
    }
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
    // For example, max 2 with initial 3 is rejected, and so is max 0.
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
    // A bad handle and a call from interrupt context both report errQUEUE_FULL.
    if (!valid_object(xQueue) || in_isr()) {
        return errQUEUE_FULL;
    }
    WaitObject *obj = static_cast<WaitObject *>(xQueue);
    bool ok = give(obj, pvItemToQueue, xCopyPosition == queueSEND_TO_FRONT);
    // Only queues block on send. A full semaphore, or a mutex the caller does not hold, fails at
    // once.
    if (!ok && obj->kind == ObjKind::Queue && xTicksToWait != 0) {
        if (t_self) {
            // admit_blocked_sender copies from send_item, so the caller's item must stay valid for
            // the whole wait.
            t_self->send_item = pvItemToQueue;
        }
        ok = block_on(obj, &obj->senders, native_deadline(xTicksToWait),
                      [&] { return give(obj, pvItemToQueue, xCopyPosition == queueSEND_TO_FRONT); });
    }
    // Runs even after a failed send, giving the scheduler a chance to run any task the give woke.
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
    // The most urgent ready task is compared before and after the give. The flag is set only when
    // the give readied a more urgent task (a smaller prio), and it is never cleared here.
    Task *best_before = most_urgent_ready();
    // Mutexes cannot be given from an interrupt; that case reports errQUEUE_FULL.
    bool ok = obj->kind != ObjKind::Mutex && give(obj, pvItemToQueue, xCopyPosition == queueSEND_TO_FRONT);
    Task *best_after = most_urgent_ready();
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
    // native_deadline converts native-face ticks. Peek passes through, so the item stays queued.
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
        // A mutex reports 1 while free and 0 while held.
        return obj->holder ? 0 : 1;
    }
    return 0;
}

void vQueueDelete(QueueHandle_t xQueue)
{
    // This only marks the object; unlike hlx_os_sem_delete, it does not check for waiters.
    if (valid_object(xQueue)) {
        static_cast<WaitObject *>(xQueue)->deleted = true;
    }
}

void vPortYieldFromISR(void)
{
    // The kernel re-schedules after every interrupt handler.
}

}  // extern "C"
