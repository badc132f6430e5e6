/*
 * RF test mode: a run of identical broadcast data frames at a fixed rate,
 * gain and channel, self-clocked by the data-transmit-done interrupt, and
 * receive statistics of the test frames the receive path counts.
 *
 * Contract:
 * - hlx_trelby_start returns 0 and leaves the mode off when a record cannot
 *   be allocated.
 * - hlx_tx_trelby_test_start refuses (nothing changes) a psdulen outside
 *   1..TRBY_MAX_PSDU, the size of a transmit data buffer.
 * - Frames after the first are queued from the transmit-done interrupt
 *   without waiting on the transmit semaphore (an interrupt cannot wait):
 *   the test mode owns the data ring while a run is active.
 * - 40 MHz rates carry the sideband of the channel type the radio is tuned
 *   to (nothing on a 20 MHz channel).
 * - Rates of rows 20-27 are those of the rate-control table.
 *
 * Compiles as C and C++.
 */
#ifndef TRELBY_H
#define TRELBY_H

#include "hlx_types.h"

HLX_EXTERN_C_BEGIN

#define TRBY_RATE_ROWS 29
#define TRBY_RATE_NONE 255
#define TRBY_GAIN_DEFAULT 0xFFFF
#define TRBY_MAX_PSDU 1624
#define TRBY_START_WAIT_TICKS 1000
#define TRBY_STOP_WAIT_TICKS 500

/* Test rate codes. */
enum Rate {
    S2M = 0, S5M5 = 1, S11M = 2, L1M = 3, L2M = 4, L5M5 = 5, L11M = 6,
    R06M = 256, R09M = 257, R12M = 258, R18M = 259, R24M = 260, R36M = 261, R48M = 262, R54M = 263,
    MCS0 = 512, MCS1, MCS2, MCS3, MCS4, MCS5, MCS6, MCS7, MCS8, MCS9,
    MCS10 = 528, MCS11, MCS12, MCS13, MCS14, MCS15,
    MCS32 = 562
};

typedef struct _trby_tx_info {
    int cnt_total;
    int packetcount;
    int psdulen;
    u8 txgain;
    u8 datarate;
    u8 gimode;
    u8 greenfield;
    u8 rifs;
    u8 bprocess;
    u8 channel;
    u8 longpreamble;
} _trby_tx_info;
HLX_STATIC_ASSERT(sizeof(_trby_tx_info) == 20, "transmit test record");

/* Also read by the receive path (which counts test frames into it). */
struct trby_rx_info {
    int cnt_total;
    int cnt_good;
    int cnt_bad;
    u8 valid;
    u8 snr;
    u8 rcpi;
    u8 rate;
    u8 channel;
    u8 bandwidth;
    u8 bprocess;
};
typedef struct trby_rx_info _trby_rx_info;
HLX_STATIC_ASSERT(sizeof(_trby_rx_info) == 20, "receive test record");

extern int g_trby_testmode;
extern _trby_tx_info *g_trby_txinfo;
extern _trby_rx_info *g_trby_rxinfo;
extern u8 *rndmem;
extern volatile int trelb_tx_flag;
extern const int rateArray[TRBY_RATE_ROWS];

/* Internal rate index of a test rate code (4 for unknown codes); *short_preamble
 * (may be null) is set for the three short-preamble codes. */
int trby_rate_index(int rate, int *short_preamble);

int hlx_trelby_start(void);
void hlx_set_test_channel(int channel, int is_40mhz);
void hlx_tx_trelby_test_start(int packetcount, int psdulen, int gain_index, int rate, int gimode, int greenfield,
                              int rifs);
void hlx_tx_trelby_param_update(u8 txgain, u8 datarate);
int hlx_tx_trelby_test_get_totalsnd(void);
void hlx_txrx_trelby_test_stop(void);
void hlx_txrx_trelby_clear_data(void);
int hlx_rx_trelby_test_start(int channel, int bandwidth);
void hlx_rx_trelby_test_result(int *total, int *good, int *bad);
void hlx_rx_trelby_pwr_result(u8 *valid, u8 *snr, u8 *rcpi);
void hlx_rx_trelby_test_rate(u8 rate);
/* Transmit-done hook (interrupt context). */
void hlx_wl_trelby_test(void);
/* Sends one test frame; in_isr: called from the transmit-done interrupt. */
void hlx_tx_send_trelby(int in_isr);

HLX_EXTERN_C_END

#endif
