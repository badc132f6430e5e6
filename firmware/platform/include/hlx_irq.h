/* Hardware timers and interrupt control. Compiles as C and C++. */
#ifndef HLX_IRQ_H
#define HLX_IRQ_H

#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

/* The chip's interrupt numbers. */
#define MAC_IRQn 4
#define SEC_RX_IRQn 6
#define SEC_TX_MNGT_IRQn 7
#define SEC_TX_DAT_IRQn 8
#define PMU_SLP_INTVL_IRQn 10
#define PMU_GPIO_WAKE_IRQn 11
#define HLX_IRQ_COUNT 32

typedef void (*hlx_irq_handler_t)(void *data);

/* Installs the handler of interrupt n (replaces an earlier one). Returns 0, or
 * -1 for a number out of range. The line stays disabled until enabled. */
int hlx_irq_register_handler(u32 n, hlx_irq_handler_t handler, void *data);
void hlx_irq_enable(u32 n);
void hlx_irq_disable(u32 n);

/* Hardware timers: one-shot or repeating, callback in interrupt context. */
#define HLX_TIMER_UNIT_US 0
#define HLX_TIMER_UNIT_MS 1
#define HLX_HW_TIMER_COUNT 8

typedef void (*hlx_hw_timer_cb_t)(void *arg);

typedef struct hlx_timer_cfg {
    u8 unit;      /* HLX_TIMER_UNIT_US or HLX_TIMER_UNIT_MS */
    u8 repeat;    /* non-zero: restart after every expiry */
    u16 reserved;
    u32 timeout;  /* in unit */
    hlx_hw_timer_cb_t callback;
    void *arg;
} hlx_timer_cfg;

/* Creates a stopped hardware timer; returns its id (0..HLX_HW_TIMER_COUNT-1)
 * or -1 when none is free or the configuration is invalid. */
int hlx_timer_create(const hlx_timer_cfg *config);
/* Sets the time-out (in the timer's unit) and restarts the timer. */
int hlx_timer_change(u8 id, u32 timeout);
/* Stops the timer without releasing it. */
int hlx_timer_cancel(u8 id);

HLX_EXTERN_C_END

#endif
