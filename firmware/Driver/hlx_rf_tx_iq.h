/*
 * Transmitter IQ-mismatch calibration: the gain (HR_BBP_IQ_ADJ_CTRL bits
 * 11-19, 128 neutral) and phase (HR_BBP_TX_PHASE, a word of the angel
 * table) that minimise the image. The image beats with the tone in the
 * self-mixing detector at twice the tone frequency, so a probe's power is
 * the squared correlation with the 16-sample reference (or FFT bin 32).
 *
 * Contract:
 * - tx_iqmismatch returns 0, or -1 when a capture failed or the buffers
 *   could not be allocated; then the gain and phase registers hold what
 *   they held before the run, so nothing wrong can be stored.
 * - A phase walk that never turns takes the end of its range (600 upwards,
 *   0 downwards) as its turning point.
 * - Only a tuned channel 1-14 has its synthesizer words rewritten.
 * - The correlation search finishes what the walks leave. The gain walk
 *   (every second code) ends with the codes either side of its best. The
 *   walks' phase (up to some 15 entries off: near the minimum the image of
 *   the gain code's residual dominates the power and hides the phase term)
 *   centres a fit: 13 probes 10 entries apart, 12 captures each (or the
 *   averages when more, up to 64), whose image vectors (cosine and sine
 *   correlations, not their power) give a complex line in the phase word's
 *   fields. From it the run takes the gain code that balances I and Q for
 *   the word found and the table entry of least predicted image at that
 *   gain. The result lies on the word that leaves the least image (the
 *   best run of entries: neighbouring entries often share a word, whose
 *   sine field counts 1/4096 rad) or on a neighbouring entry; noise of 4
 *   ADC codes leaves the fitted zero a standard error of about a quarter
 *   of a word step.
 *
 * Compiles as C and C++.
 */
#ifndef HLX_RF_TX_IQ_H
#define HLX_RF_TX_IQ_H

#include "hlx_types.h"
#include "lo_leak_cal.h"

HLX_EXTERN_C_BEGIN

#define IQ_ANGLE_ENTRIES 601
#define IQ_ANGLE_NEUTRAL 300
#define IQ_GAIN_NEUTRAL 128
#define IQ_GAIN_SHIFT 11
#define IQ_PWR_ENTRIES 64

/* Phase words, one per 0.01 degree from -3 to +3 degrees. */
extern const u32 angel[IQ_ANGLE_ENTRIES];
extern s64 gauiqpwr[IQ_PWR_ENTRIES];
extern u32 _set_chan_common_iqmismatch_20mrf[RF_LOOPBACK_REGS];

int tx_iqmismatch(int averages);
/* 0, or -1 when a capture failed (registers restored). */
int IQ_Mismatch_method(int method, int averages);
/* 0, or 1 when a capture failed. */
int IQ_mismatch_correlation_method(int averages);
int IQ_mismatch_power_cal(u64 *power, int averages, int table_choice);
int IQ_mismatch_phase_adjust_fft(int averages);

HLX_EXTERN_C_END

#endif
