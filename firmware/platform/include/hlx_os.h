/* Kernel services as the driver objects see them.
 *
 * Time is counted in kernel ticks of 2 ms (HLX_OS_TICKS_PER_SEC = 500);
 * time-outs are in ticks. A smaller task priority number is more urgent.
 * Compiles as C and C++. */
#ifndef HLX_OS_H
#define HLX_OS_H

#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

#define HLX_OS_TICKS_PER_SEC 500u
#define HLX_OS_MS_PER_TICK 2u
/* Milliseconds to driver ticks, rounded down (m * 500 / 1000). */
#define HLX_OS_MS_TO_TICKS(ms) ((u32)(((u64)(ms) * HLX_OS_TICKS_PER_SEC) / 1000u))

/* Waits without time-out when passed as a time-out. */
#define HLX_OS_WAIT_FOREVER 0u

#define HLX_OS_OK 0
#define HLX_OS_ERR (-1)
#define HLX_OS_TIMEOUT (-2)

typedef struct hlx_os_sem *hlx_os_sem_t;
typedef struct hlx_os_timer *hlx_os_timer_t;
typedef struct hlx_os_task *hlx_os_task_t;

typedef void (*hlx_os_task_entry_t)(void *arg);
typedef void (*hlx_os_timer_cb_t)(hlx_os_timer_t timer, void *arg);

/* Counting semaphore with the given initial count. Returns 0, or -1 when no
 * memory is left (then *sem is null). */
int hlx_os_sem_create(hlx_os_sem_t *sem, u32 initial);
/* Takes one count; timeout in ticks, HLX_OS_WAIT_FOREVER (0) waits without
 * limit. Returns 0, HLX_OS_TIMEOUT, or -1 on a bad handle or when called from
 * an interrupt handler. */
int hlx_os_sem_acquire(hlx_os_sem_t sem, u32 timeout);
/* Gives one count and wakes the most urgent waiter. Legal inside interrupt
 * handlers. Returns 0 or -1 on a bad handle. */
int hlx_os_sem_release(hlx_os_sem_t sem);
/* Deletes a semaphore no task waits on. */
int hlx_os_sem_delete(hlx_os_sem_t sem);

/* Creates and readies a task at once. handle and name may be null; the stack
 * memory belongs to the caller; prio: smaller is more urgent (0..31).
 * Returns 0 or -1. */
int hlx_os_task_create(hlx_os_task_t *handle, const char *name, hlx_os_task_entry_t entry,
                       void *arg, void *stack, u32 stack_size, u8 prio, u32 flags);

/* Software timer, created stopped. period in ticks; repeat non-zero for a
 * periodic timer. The callback runs in the kernel's timer context and must not
 * block. Returns 0 or -1. */
int hlx_os_timer_create(hlx_os_timer_t *timer, hlx_os_timer_cb_t cb, void *arg, u32 period,
                        u32 repeat, const char *name);
/* Sets the period (ticks, at least 1) and (re)starts the timer. */
int hlx_os_timer_change(hlx_os_timer_t timer, u32 ticks);
int hlx_os_timer_start(hlx_os_timer_t timer);
int hlx_os_timer_stop(hlx_os_timer_t timer);
int hlx_os_timer_delete(hlx_os_timer_t timer);

/* Blocks the calling task for the given number of ticks (0 just yields). */
void hlx_os_time_delay(u32 ticks);
/* Tick count since start, unsigned 32-bit; wraps. Compare with subtraction. */
u32 hlx_os_get_time(void);

/* Nestable critical section: no interrupt handler and no task switch runs
 * inside it. Returns the state to hand back to hlx_os_release_critical. */
u32 hlx_os_set_critical(void);
void hlx_os_release_critical(u32 saved);

/* Non-zero while an interrupt handler runs. */
u32 hlx_get_isr_count(void);

/* Busy-waits n microseconds. */
void delay_us(u32 n);
/* Current CPU clock in Hz. */
void hlx_sys_clk_get(u32 *clock);

HLX_EXTERN_C_END

#endif
