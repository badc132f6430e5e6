// Virtual-time kernel: time jumps, tick wrap, priorities, wake order,
// critical sections, interrupts, timers and the native (100 Hz) face.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hlx_irq.h"
#include "hlx_os.h"
#include "hlx_rtos.h"
#include "sim.h"

namespace {

// Virtual time is kept in microseconds, so kHour is 3.6e9 of them; every expected instant below is
// written in these units.
constexpr uint64_t kSecond = 1'000'000;
constexpr uint64_t kHour = 3600 * kSecond;

// Resetting both before and after each test keeps tasks, timers, pending interrupts and the clock
// of one test out of the next.
class Kernel : public ::testing::Test {
protected:
    void SetUp() override { hlx_sim::reset(); }
    void TearDown() override { hlx_sim::reset(); }
};

// Holds the virtual instant of each timer fire and the simulator's trace of one simulated day, so
// two runs can be compared field by field.
struct HourlyRun {
    std::vector<uint64_t> fire_times;
    std::vector<std::string> trace;
};

// Timer callback: arg is the HourlyRun handed to hlx_os_timer_create, and each fire appends the
// current virtual time.
void record_fire(hlx_os_timer_t, void *arg)
{
    static_cast<HourlyRun *>(arg)->fire_times.push_back(hlx_sim::now_us());
}

// Resets the world itself so the test can call it twice and start both runs from the same empty
// state and clock.
HourlyRun run_hourly_timer_for_a_day()
{
    hlx_sim::reset();
    HourlyRun run;
    hlx_os_timer_t timer = nullptr;
    // The period is 3600 s expressed in driver ticks, and the repeat flag 1 makes the timer
    // periodic, which is what lets it fire 24 times in a day.
    EXPECT_EQ(hlx_os_timer_create(&timer, record_fire, &run, 3600 * HLX_OS_TICKS_PER_SEC, 1, "hourly"), 0);
    EXPECT_EQ(hlx_os_timer_start(timer), 0);
    // A task that wakes every ten minutes keeps the scheduler busy too.
    hlx_sim::spawn("ticker", 8, [] {
        for (;;) {
            hlx_os_time_delay(600 * HLX_OS_TICKS_PER_SEC);
        }
    });
    // run_until takes an absolute time; the fire due at exactly 24 h is still delivered, as the
    // 24th expected entry shows.
    hlx_sim::run_until(24 * kHour);
    // Copied out before the next reset clears the simulator's trace.
    run.trace = hlx_sim::trace();
    return run;
}

TEST_F(Kernel, HourlyTimerFiresOncePerHourOverADayAndReplaysIdentically)
{
    HourlyRun first = run_hourly_timer_for_a_day();
    ASSERT_EQ(first.fire_times.size(), 24u);
    for (size_t i = 0; i < first.fire_times.size(); ++i) {
        EXPECT_EQ(first.fire_times[i], (i + 1) * kHour);
    }
    EXPECT_EQ(hlx_sim::now_us(), 24 * kHour);
    HourlyRun second = run_hourly_timer_for_a_day();
    EXPECT_EQ(first.fire_times, second.fire_times);
    EXPECT_EQ(first.trace, second.trace);
    // The ticker wakes every 600 s, which is 144 times in 24 h; together with the 24 fires that
    // gives the floor the trace must exceed.
    EXPECT_GT(first.trace.size(), 24u + 144u);
}

TEST_F(Kernel, TickCounterWrapsAndDelaysCrossTheWrap)
{
    // Ten ticks before the 32-bit driver tick count wraps.
    hlx_sim::ResetOptions options;
    // A driver tick lasts 2000 µs, so starting at 2^32 ticks minus 10 ticks makes the 32-bit
    // counter read 0xFFFFFFF6.
    options.start_us = (uint64_t(1) << 32) * 2000 - 10 * 2000;
    hlx_sim::reset(options);
    EXPECT_EQ(hlx_os_get_time(), 0xFFFFFFF6u);
    uint32_t before = 0, after = 0;
    hlx_sim::spawn("waiter", 5, [&] {
        before = hlx_os_get_time();
        // 0xFFFFFFF6 plus 25 ticks passes 0xFFFFFFFF and lands on 15.
        hlx_os_time_delay(25);
        after = hlx_os_get_time();
    });
    hlx_sim::run_for(kSecond);
    EXPECT_EQ(before, 0xFFFFFFF6u);
    EXPECT_EQ(after, 15u);
    EXPECT_EQ(after - before, 25u);  // unsigned difference survives the wrap

    // A timer armed across the wrap fires on time.
    int fired = 0;
    hlx_os_timer_t timer = nullptr;
    // Same start again: the first waiter is discarded and the clock returns to ten ticks before
    // the wrap.
    hlx_sim::reset(options);
    // Created with period 1 and repeat 0, and not started; the capture-free lambda counts fires
    // through arg.
    hlx_os_timer_create(&timer, [](hlx_os_timer_t, void *arg) { ++*static_cast<int *>(arg); }, &fired, 1, 0, "t");
    // Changing the period to 20 ticks also arms the timer, since it fires afterwards with no
    // explicit start.
    hlx_os_timer_change(timer, 20);
    hlx_sim::run_for(19 * 2000);
    EXPECT_EQ(fired, 0);
    hlx_sim::run_for(2000);
    EXPECT_EQ(fired, 1);
    // 0xFFFFFFF6 plus 20 ticks wraps to 10, so the fire happened on the far side of the wrap.
    EXPECT_EQ(hlx_os_get_time(), 10u);
}

TEST_F(Kernel, MostUrgentReadyTaskRunsFirstAndEqualPrioritiesKeepCreationOrder)
{
    std::vector<std::string> order;
    hlx_sim::spawn("p10", 10, [&] { order.push_back("p10"); });
    hlx_sim::spawn("p4", 4, [&] { order.push_back("p4"); });
    hlx_sim::spawn("p7a", 7, [&] { order.push_back("p7a"); });
    hlx_sim::spawn("p7b", 7, [&] { order.push_back("p7b"); });
    hlx_sim::run_until_idle();
    // A lower number is more urgent: 4, then 7, then 10, while the two priority-7 tasks run in the
    // order they were spawned.
    EXPECT_EQ(order, (std::vector<std::string>{"p4", "p7a", "p7b", "p10"}));
}

TEST_F(Kernel, SemaphoreWakesMostUrgentWaiterFirstThenInArrivalOrder)
{
    hlx_os_sem_t sem = nullptr;
    ASSERT_EQ(hlx_os_sem_create(&sem, 0), 0);
    std::vector<std::string> woken;
    // Spawn order is low, high, mid1, mid2, so arrival order alone would wake low first.
    for (auto [name, prio] : std::vector<std::pair<std::string, unsigned>>{{"low", 9}, {"high", 3}, {"mid1", 6}, {"mid2", 6}}) {
        // name is copied into the lambda because the loop variable is gone by the time the task
        // runs.
        hlx_sim::spawn(name, prio, [&, name = name] {
            ASSERT_EQ(hlx_os_sem_acquire(sem, HLX_OS_WAIT_FOREVER), 0);
            woken.push_back(name);
        });
    }
    hlx_sim::run_until_idle();
    // The count starts at 0, so every waiter stays blocked until a release.
    EXPECT_TRUE(woken.empty());
    for (int i = 0; i < 4; ++i) {
        hlx_os_sem_release(sem);
        // Draining after each release lets exactly one waiter finish before the next release.
        hlx_sim::run_until_idle();
    }
    EXPECT_EQ(woken, (std::vector<std::string>{"high", "mid1", "mid2", "low"}));
}

TEST_F(Kernel, ReleasingToAMoreUrgentTaskPreemptsAtOnceButNotInsideACriticalSection)
{
    hlx_os_sem_t sem = nullptr;
    hlx_os_sem_create(&sem, 0);
    std::vector<std::string> log;
    hlx_sim::spawn("urgent", 2, [&] {
        // The urgent task runs first and blocks here; a timeout of 0 waits until a release, as
        // "release 1" is logged before "urgent runs".
        hlx_os_sem_acquire(sem, 0);
        log.push_back("urgent runs");
        hlx_os_sem_acquire(sem, 0);
        log.push_back("urgent runs again");
    });
    hlx_sim::spawn("worker", 8, [&] {
        log.push_back("release 1");
        hlx_os_sem_release(sem);
        log.push_back("after release 1");
        // The value saved on entry is handed back on exit; while the section is held, a release
        // wakes the waiter but does not switch to it.
        u32 saved = hlx_os_set_critical();
        hlx_os_sem_release(sem);
        log.push_back("still in critical");
        hlx_os_release_critical(saved);
        log.push_back("after critical");
    });
    hlx_sim::run_until_idle();
    EXPECT_EQ(log, (std::vector<std::string>{"release 1", "urgent runs", "after release 1", "still in critical",
                                             "urgent runs again", "after critical"}));
}

TEST_F(Kernel, AcquireTimesOutAfterTheGivenTicks)
{
    hlx_os_sem_t sem = nullptr;
    hlx_os_sem_create(&sem, 0);
    int result = 1;
    uint64_t returned_at = 0;
    hlx_sim::spawn("w", 5, [&] {
        result = hlx_os_sem_acquire(sem, 50);
        returned_at = hlx_sim::now_us();
    });
    hlx_sim::run_for(kSecond);
    EXPECT_EQ(result, HLX_OS_TIMEOUT);
    // 50 ticks at 2000 µs each is 100000 µs after a start at 0.
    EXPECT_EQ(returned_at, 50u * 2000);
    EXPECT_EQ(hlx_os_sem_acquire(nullptr, 0), HLX_OS_ERR);

    // Outside any task the wait drives the world: time passes, and a task
    // that gives the semaphore ends the wait early.
    uint64_t before = hlx_sim::now_us();
    // Called from the test thread rather than a task, the wait itself advances virtual time by the
    // full 10 ticks, which is 20000 µs.
    EXPECT_EQ(hlx_os_sem_acquire(sem, 10), HLX_OS_TIMEOUT);
    EXPECT_EQ(hlx_sim::now_us(), before + 10 * 2000);
    hlx_sim::spawn("giver", 5, [&] {
        hlx_os_time_delay(3);
        hlx_os_sem_release(sem);
    });
    before = hlx_sim::now_us();
    // The giver releases after 3 ticks, so the wait ends with 0 after 6000 µs instead of running
    // to 100 ticks.
    EXPECT_EQ(hlx_os_sem_acquire(sem, 100), 0);
    EXPECT_EQ(hlx_sim::now_us(), before + 3 * 2000);
}

// Shared by the handler and the test: handled counts handler runs, and isr_count_seen is the
// interrupt nesting count read inside the handler.
struct IrqCtx {
    hlx_os_sem_t sem;
    int handled = 0;
    uint32_t isr_count_seen = 0;
};

// The handler gets the data pointer given at registration and releases the semaphore that the rx
// task waits on.
void release_from_irq(void *data)
{
    auto *ctx = static_cast<IrqCtx *>(data);
    ++ctx->handled;
    ctx->isr_count_seen = hlx_get_isr_count();
    hlx_os_sem_release(ctx->sem);
}

TEST_F(Kernel, InterruptHandlerRunsOutsideCriticalSectionsAndWakesTheWaitingTask)
{
    IrqCtx ctx;
    hlx_os_sem_create(&ctx.sem, 0);
    ASSERT_EQ(hlx_irq_register_handler(6, release_from_irq, &ctx), 0);
    // HLX_IRQ_COUNT lies one past the last valid line, so registering it fails with -1.
    EXPECT_EQ(hlx_irq_register_handler(HLX_IRQ_COUNT, release_from_irq, &ctx), -1);
    int wakes = 0;
    hlx_sim::spawn("rx", 7, [&] {
        for (;;) {
            hlx_os_sem_acquire(ctx.sem, 0);
            ++wakes;
        }
    });
    hlx_sim::run_until_idle();

    hlx_sim::raise_irq(6);  // line disabled: stays pending
    hlx_sim::run_until_idle();
    EXPECT_EQ(ctx.handled, 0);
    EXPECT_TRUE(hlx_sim::irq_pending(6));
    // Enabling the line delivers the interrupt that was left pending, on the next run.
    hlx_irq_enable(6);
    hlx_sim::run_until_idle();
    EXPECT_EQ(ctx.handled, 1);
    // The nesting count reads 1 inside the handler and 0 again once it returns.
    EXPECT_EQ(ctx.isr_count_seen, 1u);
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(hlx_get_isr_count(), 0u);

    // Raised while a task holds a critical section: delivered on release.
    std::vector<int> seen_in_critical;
    hlx_sim::spawn("holder", 3, [&] {
        u32 saved = hlx_os_set_critical();
        hlx_sim::raise_irq(6);
        // A zero delay gives the scheduler a turn, yet the interrupt stays held while the critical
        // section is open, so handled is still 1.
        hlx_os_time_delay(0);
        seen_in_critical.push_back(ctx.handled);
        hlx_os_release_critical(saved);
        seen_in_critical.push_back(ctx.handled);
    });
    hlx_sim::run_until_idle();
    EXPECT_EQ(seen_in_critical, (std::vector<int>{1, 2}));
    EXPECT_EQ(wakes, 2);

    // raise_irq_at takes an absolute instant; the handler runs exactly at the deadline and not a
    // microsecond earlier.
    hlx_sim::raise_irq_at(hlx_sim::now_us() + 5000, 6);
    hlx_sim::run_for(4999);
    EXPECT_EQ(ctx.handled, 2);
    hlx_sim::run_for(1);
    EXPECT_EQ(ctx.handled, 3);
}

TEST_F(Kernel, HardwareTimersAndBusyWaitsServeInterruptsInVirtualTime)
{
    // Static because the callback is a capture-free lambda that converts to a plain function
    // pointer.
    static int ticks;
    ticks = 0;
    hlx_timer_cfg cfg{};
    cfg.unit = HLX_TIMER_UNIT_US;
    cfg.repeat = 1;
    cfg.timeout = 100;
    cfg.callback = [](void *) {
        // The callback runs in interrupt context, where the nesting count is non-zero.
        EXPECT_NE(hlx_get_isr_count(), 0u);
        ++ticks;
    };
    int id = hlx_timer_create(&cfg);
    ASSERT_GE(id, 0);
    EXPECT_EQ(ticks, 0);  // created stopped
    // Changing the timeout starts the timer, with 100 µs between ticks.
    hlx_timer_change(static_cast<u8>(id), 100);
    int seen = -1;
    hlx_sim::spawn("busy", 5, [&] {
        // The busy wait advances virtual time and services interrupts on the way, so the timer
        // fires at 100, 200, up to 1000 µs: ten times in 1050 µs.
        delay_us(1050);
        seen = ticks;
    });
    hlx_sim::run_until_idle();
    EXPECT_EQ(seen, 10);
    EXPECT_EQ(hlx_sim::now_us(), 1050u);
    hlx_timer_cancel(static_cast<u8>(id));
    // Once cancelled, a further 10 ms adds no ticks.
    hlx_sim::run_for(10'000);
    EXPECT_EQ(ticks, 10);

    hlx_timer_cfg bad{};
    // A zero-filled config and a null pointer are both refused.
    EXPECT_EQ(hlx_timer_create(&bad), -1);
    EXPECT_EQ(hlx_timer_create(nullptr), -1);
}

TEST_F(Kernel, NativeFaceCountsOneHundredTicksPerSecondOnTheSameClock)
{
    uint32_t native_before = 0, native_after = 0, driver_after = 0;
    hlx_sim::spawn("cloud", 40, [&] {
        native_before = xTaskGetTickCount();
        // Native ticks run at 100 Hz, so 150 of them are 1.5 s.
        vTaskDelay(150);  // 1.5 s
        native_after = xTaskGetTickCountFromISR();
        driver_after = hlx_os_get_time();
    });
    hlx_sim::run_for(2 * kSecond);
    EXPECT_EQ(native_after - native_before, 150u);
    // The driver clock counts 500 ticks per second from a reset at 0, so 1.5 s reads 750.
    EXPECT_EQ(driver_after, 750u);

    // Every native priority is less urgent than any driver task.
    std::vector<std::string> order;
    TaskHandle_t handle = nullptr;
    // The native task is created first and given native priority 31, yet the driver task with the
    // same number 31 runs before it.
    ASSERT_EQ(xTaskGenericCreate([](void *arg) { static_cast<std::vector<std::string> *>(arg)->push_back("native31"); },
                                 "n", 256, &order, 31, &handle, nullptr, nullptr),
              pdPASS);
    hlx_sim::spawn("driver31", 31, [&] { order.push_back("driver31"); });
    hlx_sim::run_until_idle();
    EXPECT_EQ(order, (std::vector<std::string>{"driver31", "native31"}));
}

TEST_F(Kernel, CountingSemaphoreQueueAndMutexBehaveAsTheNativeKernelDocuments)
{
    // A maximum of 2 with a count of 1: one give reaches the maximum and the next reports
    // errQUEUE_FULL; an initial count above the maximum yields nullptr.
    QueueHandle_t counting = xQueueCreateCountingSemaphore(2, 1);
    ASSERT_NE(counting, nullptr);
    EXPECT_EQ(xSemaphoreGive(counting), pdPASS);
    EXPECT_EQ(xSemaphoreGive(counting), errQUEUE_FULL);  // at its maximum
    EXPECT_EQ(uxQueueMessagesWaiting(counting), 2u);
    EXPECT_EQ(xQueueCreateCountingSemaphore(1, 2), nullptr);

    QueueHandle_t queue = xQueueCreate(2, sizeof(int));
    int v = 7;
    EXPECT_EQ(xQueueSend(queue, &v, 0), pdPASS);
    v = 8;
    EXPECT_EQ(xQueueSend(queue, &v, 0), pdPASS);
    EXPECT_EQ(xQueueSend(queue, &v, 0), errQUEUE_FULL);
    int out = 0;
    // The queue is first in, first out, so the first receive returns 7.
    EXPECT_EQ(xQueueReceive(queue, &out, 0), pdPASS);
    EXPECT_EQ(out, 7);

    // Mutex: only the holder gives it back; a more urgent waiter lends its
    // priority to the holder.
    SemaphoreHandle_t mutex = xSemaphoreCreateMutex();
    std::vector<std::string> log;
    // The owner holds the mutex through its 10-tick delay, which ends at 20 ms.
    hlx_sim::spawn("owner", 20, [&] {
        ASSERT_EQ(xSemaphoreTake(mutex, portMAX_DELAY), pdPASS);
        log.push_back("owner took");
        hlx_os_time_delay(10);
        log.push_back("owner gives");
        EXPECT_EQ(xSemaphoreGive(mutex), pdPASS);
        log.push_back("owner after give");
    });
    // Medium wakes at 10 ms and busy-waits three times 10 ms, so it is still running when the
    // owner's wait ends.
    hlx_sim::spawn("medium", 10, [&] {
        hlx_os_time_delay(5);
        for (int i = 0; i < 3; ++i) {
            log.push_back("medium works");
            delay_us(10'000);  // longer than the owner's wait
        }
    });
    hlx_sim::spawn("urgent", 2, [&] {
        hlx_os_time_delay(2);
        // Giving a mutex the caller does not hold fails; the urgent task then blocks on the take
        // and lends priority 2 to the owner.
        EXPECT_EQ(xSemaphoreGive(mutex), pdFAIL);  // not the holder
        ASSERT_EQ(xSemaphoreTake(mutex, portMAX_DELAY), pdPASS);
        log.push_back("urgent took");
        xSemaphoreGive(mutex);
    });
    hlx_sim::run_for(kSecond);
    // Without inheritance the medium task would run before the owner gives.
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0], "owner took");
    EXPECT_EQ(log[1], "medium works");
    EXPECT_EQ(log[2], "owner gives");
    EXPECT_EQ(log[3], "urgent took");
}

TEST_F(Kernel, FromIsrSendReportsAWokenMoreUrgentTask)
{
    // Static so the capture-free handler lambda can reach them.
    static QueueHandle_t sem;
    static BaseType_t woken;
    sem = xQueueCreateCountingSemaphore(5, 0);
    woken = pdFALSE;
    // The handler gives from interrupt context with no item; woken is the flag the give sets when
    // it unblocks a task.
    hlx_irq_register_handler(3, [](void *) { xQueueGenericSendFromISR(sem, nullptr, &woken, queueSEND_TO_BACK); }, nullptr);
    hlx_irq_enable(3);
    bool got = false;
    hlx_sim::spawn("waiter", 4, [&] { got = xSemaphoreTake(sem, portMAX_DELAY) == pdPASS; });
    hlx_sim::run_until_idle();
    hlx_sim::raise_irq(3);
    hlx_sim::run_until_idle();
    EXPECT_TRUE(got);
    EXPECT_EQ(woken, pdTRUE);
}

TEST_F(Kernel, DeletedTasksStopAndTheirStackAndPriorityAreReported)
{
    int runs = 0;
    TaskHandle_t victim = nullptr;
    xTaskGenericCreate([](void *arg) {
        for (;;) {
            ++*static_cast<int *>(arg);
            // One native tick is 10 ms, so the victim counts about five times in 50 ms.
            vTaskDelay(1);
        }
    }, "victim", 128, &runs, 3, &victim, nullptr, nullptr);
    hlx_sim::run_for(50'000);
    int before = runs;
    EXPECT_GT(before, 0);
    vTaskDelete(victim);
    hlx_sim::run_for(50'000);
    // After deletion the count never moves again.
    EXPECT_EQ(runs, before);

    // vTaskDelete(nullptr) deletes the calling task; reaching the next statement counts as a
    // failure.
    hlx_sim::spawn("self", 5, [] { vTaskDelete(nullptr); ADD_FAILURE() << "returned from self-delete"; });
    hlx_sim::run_until_idle();
    // A caller-supplied stack, which hlx_sim::tasks() reports back with its size and priority.
    static u32 stack[64];
    // The 100000-tick delay keeps the task alive while the task list is inspected.
    hlx_os_task_create(nullptr, "static", [](void *) { hlx_os_time_delay(100000); }, nullptr, stack,
                       sizeof stack, 9, 0);
    bool found = false;
    for (const auto &t : hlx_sim::tasks()) {
        if (t.name == "static") {
            found = true;
            EXPECT_EQ(t.prio, 9u);
            EXPECT_EQ(t.stack_size, sizeof stack);
            EXPECT_EQ(t.stack, stack);
        }
        if (t.name == "self" || t.name == "victim") {
            EXPECT_FALSE(t.alive);
        }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(hlx_os_task_create(nullptr, "bad", nullptr, nullptr, nullptr, 0, 1, 0), HLX_OS_ERR);
    // A null entry function fails, and so does priority 32, while 31 was accepted above.
    EXPECT_EQ(hlx_os_task_create(nullptr, "bad", [](void *) {}, nullptr, nullptr, 0, 32, 0), HLX_OS_ERR);
}

TEST_F(Kernel, StoppedAndRestartedTimersFireFromTheirLastStart)
{
    static std::vector<uint64_t> fires;
    fires.clear();
    hlx_os_timer_t t = nullptr;
    // A one-shot period of 100 ticks is 200 ms; the timer is not started here.
    hlx_os_timer_create(&t, [](hlx_os_timer_t, void *) { fires.push_back(hlx_sim::now_us()); }, nullptr, 100, 0, "one");
    hlx_sim::run_for(kSecond);
    EXPECT_TRUE(fires.empty());  // created stopped
    hlx_os_timer_start(t);
    hlx_sim::run_for(100'000);
    // Stopped after 100 ms, half its period; that elapsed part does not carry over.
    hlx_os_timer_stop(t);
    hlx_sim::run_for(kSecond);
    EXPECT_TRUE(fires.empty());
    // The new period of 50 ticks, 100 ms, counts from this call at 2.1 s, so the single fire lands
    // at 2.2 s.
    hlx_os_timer_change(t, 50);
    hlx_sim::run_for(kSecond);
    ASSERT_EQ(fires.size(), 1u);
    EXPECT_EQ(fires[0], 2'100'000u + 100'000u);
    hlx_os_timer_delete(t);
    // A handle whose timer was deleted is refused.
    EXPECT_EQ(hlx_os_timer_start(t), HLX_OS_ERR);
}

}  // namespace

namespace {

TEST(SupplicantStandIn, RecordsPostedEventsInOrderAndResetsWithTheWorld)
{
    hlx_sim::reset();
    hlx_sim::supplicant_state()->wpa_state = WPA_COMPLETED;
    // Each posted event is recorded as a string, in order; send_event records the event number and
    // the data length.
    supplicant_event_reload_config();
    const u8 req[3] = {1, 2, 3};
    EXPECT_EQ(supplicant_send_event(7, req, sizeof req), 0);
    // Null data with a non-zero length returns -1 and records nothing.
    EXPECT_EQ(supplicant_send_event(7, nullptr, 4), -1);
    supplicant_event_disconnect_softap();
    EXPECT_EQ(hlx_sim::supplicant_events(),
              (std::vector<std::string>{"reload_config", "send_event 7 3", "disconnect_softap"}));
    // Resetting the world clears the recorded events and puts wpa_state back to WPA_DISCONNECTED.
    hlx_sim::reset();
    EXPECT_TRUE(hlx_sim::supplicant_events().empty());
    EXPECT_EQ(hlx_sim::supplicant_state()->wpa_state, WPA_DISCONNECTED);
}

}  // namespace
