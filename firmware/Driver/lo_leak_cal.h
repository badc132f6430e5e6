/*
 * Transmitter LO-leakage calibration and the loopback measuring primitives
 * the IQ-mismatch calibration shares.
 *
 * A run puts the radio into its internal loopback, plays a 32-sample tone
 * from the tone memory and captures the self-mixed output with the ADC.
 * LO leakage beats with the tone at the tone's own frequency, so the
 * leakage power of a probe is the squared correlation of the capture with
 * the 32-sample reference (or the power of FFT bin 16 of 512).
 *
 * Contract:
 * - Step sizes are clamped to 1..LO_STEP_MAX so that every probe of the
 *   coarse lines (63 - 5 step .. 63 + 5 step) is a 7-bit code and the
 *   refinement always moves.
 * - A capture that does not finish makes the search return LO_CAL_FAILED
 *   (1, never a register-13 word: those carry register 13 and bit 1); the run
 *   then keeps entry 13 of the base table, writes it back to the radio and
 *   reports -1, so that nothing is stored.
 * - The centre code 63 competes for the best code of each axis (its power is
 *   known from the coarse line, resp. from the first axis's refinement).
 * - A search with a step above 1 ends with a step-1 finish of each axis
 *   around its best code (the other axis at its final code), so that the
 *   result lies within one code of the optimum whatever the step: 3 to
 *   step + 1 probes per axis beyond the walk by step.
 *
 * Compiles as C and C++.
 */
#ifndef LO_LEAK_CAL_H
#define LO_LEAK_CAL_H

#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

#define LO_SAMPLE_NUM 512
#define LO_COARSE_PROBES 11
#define LO_STEP_MAX 12
#define LO_CODE_NEUTRAL 63
#define LO_CAL_FAILED 1
#define LO_PWR_ENTRIES 64
#define RF_LOOPBACK_REGS 22
#define LO_CAPTURE_POLLS 100

/* Register-13 word of an I and a Q code (7 bits each). */
#define LO_TRIM_WORD(i, q) ((13u << 17) | (((u32)(i) & 0x7Fu) << 9) | (((u32)(q) & 0x7Fu) << 2) | 2u)

/* One capture entry: I and Q as signed 32-bit values (after a transform,
 * the real and imaginary parts of a bin). */
typedef struct {
    s32 re;
    s32 im;
} rf_fft_cell;
HLX_STATIC_ASSERT(sizeof(rf_fft_cell) == 8, "fft cell layout");

extern int sample_num;
extern int tx_rx;
extern rf_fft_cell *FFT_Data;
extern s64 *tempRev;
extern u64 gauleakagepwrI[LO_PWR_ENTRIES];
extern u64 gauleakagepwrq[LO_PWR_ENTRIES];

/* Reference tones, amplitude 410: 16-sample period stored twice, and a
 * 32-sample period. */
extern const s16 sin16[32];
extern const s16 cos16[32];
extern const s16 sin132[32];
extern const s16 cos132[32];
/* Loopback register set; entry 13 follows the LO trim. */
extern u32 _set_chan_common_data_20mrf[RF_LOOPBACK_REGS];
/* Puts the radio and baseband into loopback with the 32-sample tone (the
 * first steps shared by both runs); returns the saved HR_MAC_RF_CTRL. */
u32 rf_cal_enter_loopback(const u32 *loopback_regs, u32 settle_us, u32 iq_adj);
/* Leaves the loopback: restores HR_MAC_RF_CTRL. */
void rf_cal_leave_loopback(u32 saved_rf_ctrl, u32 iq_adj_clear);

/* In-place radix-2 transform of n complex cells (n a power of two, 2..1024;
 * other lengths are left untouched). Bin b's parts end in cell b. k names
 * the bin the caller reads first; the whole spectrum is computed. */
void fft(rf_fft_cell *data, int n, int k);

/* LO-leakage run: 0, or -1 when it could not measure (nothing changed). */
int rf_loleakage_cal(int method, int step, int averages);
int LO_leakage_func_method(int method, int step, int averages);
u32 LO_Leakage_correlation(int step, int averages);
u32 LO_leakage_fft(int step, int k);

/* Measuring primitives. */
void prepare_IQ_data(int table_choice);
void prepare_IQ_data_fft(int table_choice);
/* One ADC capture: 0, or 1 when it does not finish. */
int data_acquire_once(void);
void read_IQ_data(int shift);
int rf_data_sample_correlation_cal(s64 *sin_sum, s64 *cos_sum, int averages, int table_choice);
/* The same over the sum of captures (0 counts as 1) instead of their
 * average: no per-sample division, so nothing is rounded away. 0, or 1 when
 * a capture does not finish. */
int rf_data_sample_correlation_sum(s64 *sin_sum, s64 *cos_sum, int captures, int table_choice);
int rf_data_sample_fft_cal(int k);
int rf_data_sample_fft_cal_t(int k);
/* Power of bin b of FFT_Data: re^2 + im^2. */
s64 rf_fft_bin_power(int b);

/* Allocates and zeroes FFT_Data and tempRev: 0, or -1 (none kept). */
int rf_cal_buffers_alloc(void);
void rf_cal_buffers_free(void);

HLX_EXTERN_C_END

#endif
