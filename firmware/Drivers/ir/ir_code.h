/* Walks a decoded infrared code (pulse-table or duration form) and hands
 * each mark and space to a sink. Pure: no hardware, no state, so a code can
 * be checked in full before anything is sent. Compiles as C and C++. */
#ifndef IR_CODE_H
#define IR_CODE_H

#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

#define IR_CODE_FORM_PULSE_TABLE 0x40u

/* Outcome of a walk. */
#define IR_CODE_COMPLETE 0     /* every symbol or duration was handed over */
#define IR_CODE_ZERO_END 1     /* a zero duration ended the code early */
#define IR_CODE_TRUNCATED (-1) /* the code runs past its length */
#define IR_CODE_BAD_SYMBOL (-2) /* a symbol names a pair the table lacks */

/* Receives one piece: mark (non-zero) or space, and its length in ticks.
 * May be null to only check the code. */
typedef void (*ir_code_sink_t)(void *ctx, u32 is_mark, u32 ticks);

/* Reads one duration field at code[*pos] (one byte, or two when bit 7 is set)
 * and returns its value in ticks, advancing *pos; -1 when it runs past len. */
s32 ir_code_read_duration(const u8 *code, u32 len, u32 *pos);

/* Walks code[0..len) and returns one of IR_CODE_*. The pulse table of a
 * pulse-table code is left in pulse_list (16 pairs of mark, space ticks). */
int ir_code_walk(const u8 *code, u32 len, u16 pulse_list[16][2], ir_code_sink_t sink, void *ctx);

HLX_EXTERN_C_END

#endif
