/*
 * RF front-end control: the radio's 16-bit registers over the chip's RF SPI
 * port, the base register set, channel tuning for 20 and 40 MHz, and radio
 * start-up with the stored (or freshly run) transmitter calibrations.
 *
 * Contract:
 * - Every SPI transfer waits for the port's busy bit at most
 *   RF_SPI_BUSY_POLLS times; a port that never finishes ends the transfer
 *   with an error (rf_spi_read returns RF_SPI_READ_FAILED) instead of
 *   hanging the hardware-configuration path.
 * - nv_rf_set_channel tunes only channels 1-14 and types 0-3 that have
 *   synthesizer words (HT40 on channel 14 has none): anything else is
 *   refused with -1 and the radio stays where it was.
 * - Start-up restores stored LO-leakage and IQ values (the IQ gain and phase
 *   are applied to the baseband); a value not stored is calibrated by the
 *   transmitter-calibration objects and stored. A calibration that could
 *   not measure stores nothing, so the next start-up runs it again.
 * - Only the HR_MAC_CTRL and HR_MAC_RF_CTRL updates run in critical
 *   sections; callers serialise the SPI port (the driver holds hw_sem).
 *
 * Compiles as C and C++.
 */
#ifndef HLX_WL_RF_H
#define HLX_WL_RF_H

#include "hlx_param.h"
#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

#define RF_NUM_BASE_REGS 22
#define RF_COMMON_DATA_LEN 30
#define RF_NUM_CHAN_ROWS 15
#define RF_FILTER_SEQ_LEN 8
#define RF_SPI_BUSY_POLLS 1000
#define RF_SPI_READ_FAILED 0xFFFFFFFFu
#define RF_DC_CAL_POLLS 1000

/* Radio register word: bits 21-17 register, bits 15-0 value. */
#define RF_REG_WORD(reg, value) ((((u32)(reg) & 0x1Fu) << 17) | ((u32)(value) & 0xFFFFu))
#define RF_REG_LO_TRIM 13

/* Base registers 0-21 and the 20 MHz filter sequence (entries 22-29);
 * entry 13 is rewritten by the LO-leakage trim. */
extern u32 rf_set_chan_common_data_20m[RF_COMMON_DATA_LEN];
/* Synthesizer words (registers 1 and 2) per channel index 0-14. */
extern const u32 rf_chan24g_20m[RF_NUM_CHAN_ROWS][2];
/* Channel index whose words serve a 40 MHz channel: [0] HT40 minus,
 * [1] HT40 plus; 0 = none. */
extern const u8 central_freq[RF_NUM_CHAN_ROWS][2];
extern const u32 rf_filter_20m[RF_FILTER_SEQ_LEN];
extern const u32 rf_filter_40m[RF_FILTER_SEQ_LEN];

/* Transmit power codes selectable by index, and per-channel values. */
#define RF_TXGAINMAP_LEN 64
extern const u8 pax_rf_txgainmap[RF_TXGAINMAP_LEN];
extern const u8 oneppm[RF_NUM_CHAN_ROWS];

/* Last tuned channel (0 = none yet) and its type. */
extern int pax_rf_current_channel;
extern unsigned pax_rf_chan_type;

void rf_spi_init(void);
/* Writes one radio register word; 0, or -1 when the port stayed busy. */
int rf_spi_write(u32 word);
/* Value of radio register reg, or RF_SPI_READ_FAILED. */
u32 rf_spi_read(u32 reg);
/* Writes the 20 MHz (0) or 40 MHz (non-zero) filter sequence. */
void nv_rf_band_switch(int is_40mhz);
/* Tunes channel 1-14 with channel type 0-3: 0, or -1 (nothing changed).
 * HT40 minus on channels 1-2 and plus on 12-13 tune the only 40 MHz channel
 * holding them, with the other sideband; pax_rf_chan_type keeps the type
 * actually tuned. */
int nv_rf_set_channel(u32 channel, int channel_type);
/* Radio start-up with calibration values restored or calibrated. */
void nv_rf_init(void);
/* Start-up without calibration runs. */
void nv_rf_reinit(void);
/* Prints registers 0-21 as read back. */
void nv_show_rf_reg(void);

/* Test tones: one period of a complex tone (I bits 0-9, Q bits 10-19, 10-bit
 * two's complement) at 1, 2, 5 and 10 MHz. */
#define RF_TONE_STOP_ONLY 400
#define RF_TONE_UNKNOWN 255
extern const u32 cos_1M[40];
extern const u32 cos_2M[20];
extern const u32 cos_5M[8];
extern const u32 cos_10M[4];
/* Continuous test tone of type 1, 2, 5 or 10 (MHz), I and Q shifted right by
 * shift (silence from 16 on): 0; 400 only stops; others 255 (after the
 * running tone was stopped). */
int hlx_tx_wave_start(int type, u32 shift);
/* Ends the test tone: 0. */
int hlx_tx_wave_stop(void);
/* Prints count raw ADC samples (0 or above 1024: 1024). */
void hlx_rx_data_from_adc(u32 count);

/* Stored calibration values: hlx_get_tx_lo and its twins (hlx_param.h). */

/* Transmitter calibrations: lo_leak_cal.h (rf_loleakage_cal, which leaves
 * its result in rf_set_chan_common_data_20m[13]) and hlx_rf_tx_iq.h
 * (tx_iqmismatch, which leaves gain and phase in HR_BBP_IQ_ADJ_CTRL bits
 * 11-19 and HR_BBP_TX_PHASE); both return -1 when they could not measure. */

HLX_EXTERN_C_END

#endif
