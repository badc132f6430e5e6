/* The SDK's timers: a fixed pool of one-shot or repeating timers on the
 * porting layer's millisecond clock. They fire only inside qdv_timer_run,
 * which the SDK thread calls, so their callbacks run on that thread. */
#ifndef QDV_TIMER_H
#define QDV_TIMER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { QDV_TIMERS_MAX = 16, QDV_TIMER_NONE = -1 };

typedef void (*qdv_timer_cb)(void *arg);

/* A stopped timer's id, or QDV_TIMER_NONE when the pool is used up. */
int qdv_timer_create(qdv_timer_cb cb, void *arg);
/* (Re)starts it: due ms from now, then every ms when repeat is set. A period
 * of 0 is taken as 1 ms, so a repeating timer never fires on every pass. */
int qdv_timer_start(int id, uint32_t ms, int repeat);
int qdv_timer_stop(int id);
int qdv_timer_is_running(int id);
/* Milliseconds until it is due, 0 when due or stopped. */
uint32_t qdv_timer_remaining(int id);
/* Fires every due timer once; the number fired. */
int qdv_timer_run(void);
/* Frees the whole pool. */
void qdv_timer_reset(void);

#ifdef __cplusplus
}
#endif

#endif
