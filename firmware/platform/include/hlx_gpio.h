/* General-purpose pins, the carrier (PWM) timer and the delay timer block.
 *
 * Pins are numbered as the bits of the GPIO data register. The carrier timer
 * calls one installed handler per period; the handler re-arms it through its
 * control register. The delay timer is driven directly through its control
 * register and raises DELAY_TIMER_IRQn once per period while it runs.
 * Compiles as C and C++. */
#ifndef HLX_GPIO_H
#define HLX_GPIO_H

#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

/* Registers written by address. */
#define HR_GPIO_DATA 0x0F000C00u          /* one bit per pin: its output level */
#define HR_CARRIER_TIMER_CTRL 0x0F000E08u /* carrier (PWM) timer control */
#define HR_DELAY_TIMER_CTRL 0x0F000E0Cu   /* delay timer control */

/* Timer control word: period value from bit 8 up, run with interrupt, and
 * interrupt acknowledge. Writing TIMER_CTRL_ACK alone stops the timer. */
#define TIMER_CTRL_PERIOD_SHIFT 8u
#define TIMER_CTRL_RUN 0x0Cu
#define TIMER_CTRL_ACK 0x10u

#define DELAY_TIMER_IRQn 28

#define HLX_GPIO_DIR_OUTPUT 0u
#define HLX_GPIO_DIR_INPUT 1u

/* Configures a pin as input or output; attribute 0 is the plain pin. */
void hlx_gpio_cfg(u32 pin, u32 direction, u32 attribute);
/* Level of a pin (0 or 1). */
u32 hlx_gpio_read(u32 pin);
/* Drives an output pin (level 0 low, otherwise high). */
void hlx_gpio_write(u32 pin, u32 level);

typedef void (*hlx_timer_irq_handler_t)(void);
/* Installs the carrier timer's interrupt handler (replaces an earlier one). */
void hlx_timer_irq_register(hlx_timer_irq_handler_t handler);
/* Enables (1) or disables (0) the carrier output function. */
void hlx_set_pwm_flag(u32 flag);
/* Starts the carrier timer with the given period value. */
void hlx_timer_start(u32 period);
/* Stops the carrier timer; the pins keep their levels. */
void hlx_timer_stop(void);
/* Stops the carrier timer and the carrier output function. */
void hlx_pwm_stop(void);

/* Sleeps until the next interrupt has been served (the core's wait-for-
 * interrupt). Busy-waits on counters advanced by interrupt handlers call it. */
void hlx_wait_for_interrupt(void);

HLX_EXTERN_C_END

#endif
