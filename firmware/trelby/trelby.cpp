// RF test mode: transmit runs self-clocked by the data-transmit-done
// interrupt, receive statistics kept for the receive path.
#include "trelby.h"

#include <string.h>

#include "hlx_chip.h"
#include "hlx_mem.h"
#include "hlx_os.h"
#include "hlx_random.h"
#include "hlx_wl_core.h"
#include "hlx_wl_hw.h"
#include "hlx_wl_rc.h"
#include "hlx_wl_rf.h"
#include "hlx_wl_tx.h"
#include "hlx_wl_tx_internal.h"

extern "C" {

// Runs RF transmit tests and keeps receive test statistics. hlx_trelby_start allocates the
// transmit and receive records once and turns the mode on. hlx_tx_trelby_test_start prepares a
// random payload, rate index, gain and ACK/CTS timeout, then sends the first frame under the
// transmit semaphore. Each data-transmit-done interrupt reaches hlx_wl_trelby_test, which counts
// the frame and queues the next one without the semaphore until packetcount is reached or bprocess
// is cleared; trelb_tx_flag tells task code whether a frame is still in flight. Restart and stop
// wait on that flag before replacing or freeing rndmem.
int g_trby_testmode;
_trby_tx_info *g_trby_txinfo;
_trby_rx_info *g_trby_rxinfo;
// Payload copied into every frame body; replaced by fill_payload and freed on stop.
u8 *rndmem;
// Set by the interrupt after it queues a frame and cleared when the run ends; volatile because
// wait_in_flight polls it from task context.
volatile int trelb_tx_flag;

// kbit/s per internal rate index; rows 20-27 as the rate-control table has
// them.
const int rateArray[TRBY_RATE_ROWS] = {
    1000,  2000,  5500,  11000, 6000,  9000,  12000,  18000,  24000,  36000,
    48000, 54000, 6500,  13000, 19500, 26000, 39000,  52000,  58500,  65000,
    13500, 27500, 40500, 54000, 81500, 108000, 121500, 135000, 6000,
};

}  // extern "C"

namespace {

const u32 kHeaderLen = 24;
const int kFirstHtIndex = 12;
const int kFirst40Index = 20;
const int kMcs32Index = 28;
const int kDefaultIndex = 4;
const int kGainMcs32Entry = 20;
const u32 kDsssAckTimeout = 0x01000100u;
// The low four bits of the sequence field are the fragment number, so a step of 0x10 advances the
// sequence number by one, and the 0xFFF0 mask keeps the fragment at 0.
const u16 kSeqStep = 0x10;

u16 g_trby_seq;

bool is_dsss_code(int rate)
{
    return rate >= S2M && rate <= L11M;
}

// DSSS codes (S2M..L11M) use a fixed word; other rates take the airtime in microseconds of psdulen
// plus 28 bytes at the row's rate, kept to 10 bits in both halves. Example: psdulen 1000 at index
// 4 (6000 kbit/s) gives 1028*8000/6000 = 1370, masked to 346, so the word is 346 | 346<<16. A zero
// result becomes 128.
u32 ack_timeout_word(int rate, int index, int psdulen)
{
    if (is_dsss_code(rate)) {
        return kDsssAckTimeout;
    }
    u32 t = ((u32(psdulen) + 28u) * 8000u) / u32(rateArray[index]);
    t &= 0x3FFu;
    if (t == 0) {
        t = 128;
    }
    return t | t << 16;
}

// Default gain of a rate index from the per-rate gain table, else the entry
// of the gain map (an index outside the map takes the default).
u8 gain_for(int index, int gain_index)
{
    if (gain_index >= 0 && gain_index < RF_TXGAINMAP_LEN) {
        return pax_rf_txgainmap[gain_index];
    }
    const u8 *table = ieee80211_get_tx_gain();
    return table ? table[index == kMcs32Index ? kGainMcs32Entry : index] : 0;
}

// Frees the old payload first, so callers must wait until no frame is in flight, since send_frame
// copies from rndmem in the interrupt. The generator is reseeded from the OS time on each fill.
void fill_payload(int psdulen)
{
    mem_free_debug(rndmem);
    rndmem = static_cast<u8 *>(mem_alloc_debug(u32(psdulen)));
    if (rndmem) {
        hlx_crypto_random_init(hlx_os_get_time());
        hlx_crypto_random_bytes(rndmem, u32(psdulen));
        hlx_crypto_random_stop();
    }
}

// Returns early once the flag drops; after ticks one-tick delays it returns anyway, with the flag
// possibly still set.
void wait_in_flight(u32 ticks)
{
    for (u32 i = 0; i < ticks && trelb_tx_flag; ++i) {
        hlx_os_time_delay(1);
    }
}

// ctrl1 counts body, header and 4 more bytes; ctrl2 packs body+header low and header length high.
// For psdulen 1000: ctrl1 1028, ctrl2 1024 | 24<<16. HT flags apply from index 12, sideband bits
// only for indexes 20-28 on an HT40 channel. ctrl6 is 0 when the table is missing or the index is
// out of range, such as TRBY_RATE_NONE.
hlx_wl_mac_txbd test_descriptor(const _trby_tx_info *tx, u32 body_len)
{
    hlx_wl_mac_txbd mac;
    memset(&mac, 0, sizeof(mac));
    mac.ctrl0 = 0xF000u;
    mac.ctrl1 = body_len + kHeaderLen + 4;
    mac.ctrl2 = (body_len + kHeaderLen) | kHeaderLen << 16;
    mac.ctrl4 = 1;
    mac.ctrl5 = tx->longpreamble ? 0x10000000u : 0;
    int index = tx->datarate;
    if (index >= kFirstHtIndex) {
        if (tx->rifs) mac.ctrl1 += 0x1000u;
        if (tx->greenfield) mac.ctrl4 = 0x40001u;
        if (tx->gimode) mac.ctrl4 += 0x80000u;
        // The sideband is that of the 40 MHz channel the radio is tuned to.
        if (index >= kFirst40Index && index <= kMcs32Index &&
            (pax_rf_chan_type == IEEE80211_CHAN_HT40MINUS || pax_rf_chan_type == IEEE80211_CHAN_HT40PLUS)) {
            mac.ctrl4 |= pax_rf_chan_type == IEEE80211_CHAN_HT40MINUS ? 0x20000u : 0x30000u;
            mac.ctrl5 |= 0x1000000u;
        }
    }
    const struct ieee80211_rate_table *table = rc_get_rate_table(2);
    mac.ctrl6 = table && index < TRBY_RATE_ROWS ? table->info[index].ratecode : 0;
    mac.ctrl7 = tx->txgain;
    return mac;
}

// Data frame to broadcast (address 1) with the interface address as addresses 2 and 3; the
// sequence is post-incremented.
void write_header(struct ieee80211_if_data *sdata, u8 *hdr)
{
    memset(hdr, 0, kHeaderLen);
    hdr[0] = 0x08;  // data
    memset(hdr + 4, 0xFF, 6);
    memcpy(hdr + 10, sdata->addr, 6);
    memcpy(hdr + 16, sdata->addr, 6);
    u16 seq = g_trby_seq;
    g_trby_seq = u16((seq + kSeqStep) & 0xFFF0u);
    hdr[22] = u8(seq);
    hdr[23] = u8(seq >> 8);
}

// The header sits in chip memory right after the descriptor in the header area; the body copy runs
// in a critical section so it does not interleave with other access to the buffer.
void send_frame(struct ieee80211_if_data *sdata, const _trby_tx_info *tx)
{
    struct hlx_wl_txbuf *txbuf = sdata->tx.current_txbuf;
    if (!txbuf) {
        return;  // no transmit-done follows: the run stops
    }
    u32 body_len = u32(tx->psdulen);
    u8 *hdr = hlx_chip_mem(hlx_tx::header_area_address(sdata, txbuf) + HLX_WL_MAC_TXBD_LEN, kHeaderLen);
    write_header(sdata, hdr);
    if (rndmem) {
        u32 saved = hlx_os_set_critical();
        memcpy(txbuf->buf, rndmem, body_len);
        hlx_os_release_critical(saved);
    }
    txbuf->hdr = hdr;
    txbuf->hdr_len = kHeaderLen;
    txbuf->body_addr = hlx_tx::buffer_address(sdata, txbuf);
    txbuf->body_len = body_len;
    hlx_wl_mac_txbd mac = test_descriptor(tx, body_len);
    hlx_tx::hand_to_engine(sdata, txbuf, &mac, body_len | kHeaderLen << TX_DESC_HDR_LEN_SHIFT, 0);
}

}  // namespace

extern "C" {

// Examples: S5M5 (1) -> 2, L1M (3) -> 0, R06M -> 4, MCS7 (519) -> 19, MCS10 (528) -> 22, MCS32 ->
// 28; any other code -> 4.
int trby_rate_index(int rate, int *short_preamble)
{
    if (short_preamble) {
        *short_preamble = rate >= S2M && rate <= S11M;
    }
    if (rate >= S2M && rate <= S11M) return rate + 1;
    if (rate >= L1M && rate <= L11M) return rate - L1M;
    if (rate >= R06M && rate <= R54M) return rate - R06M + 4;
    if (rate >= MCS0 && rate <= MCS9) return rate - MCS0 + 12;
    if (rate >= MCS10 && rate <= MCS15) return rate - MCS10 + 22;
    if (rate == MCS32) return kMcs32Index;
    return kDefaultIndex;
}

// A second start returns the current mode unchanged. The records are kept across stop; clear_data
// only zeroes them.
int hlx_trelby_start(void)
{
    if (g_trby_testmode) {
        return g_trby_testmode;
    }
    if (!g_trby_txinfo) {
        g_trby_txinfo = static_cast<_trby_tx_info *>(mem_alloc_debug(sizeof(_trby_tx_info)));
        if (g_trby_txinfo) memset(g_trby_txinfo, 0, sizeof(_trby_tx_info));
    }
    if (!g_trby_rxinfo) {
        g_trby_rxinfo = static_cast<_trby_rx_info *>(mem_alloc_debug(sizeof(_trby_rx_info)));
        if (g_trby_rxinfo) memset(g_trby_rxinfo, 0, sizeof(_trby_rx_info));
    }
    if (!g_trby_txinfo || !g_trby_rxinfo) {
        return 0;  // the mode stays off; a later start retries the missing one
    }
    g_trby_testmode = 1;
    return 1;
}

// At 40 MHz, channels 1-9 use HT40+, 10-13 HT40-, and 14 stays 20 MHz (type 0). The driver channel
// is zero-based.
void hlx_set_test_channel(int channel, int is_40mhz)
{
    if (channel < 1 || channel > 14) {
        return;
    }
    u32 type = 0;
    if (is_40mhz) {
        type = channel <= 9 ? IEEE80211_CHAN_HT40PLUS : channel <= 13 ? IEEE80211_CHAN_HT40MINUS : 0;
    }
    if (g_trby_txinfo) g_trby_txinfo->channel = u8(channel);
    if (g_trby_rxinfo) g_trby_rxinfo->channel = u8(channel);
    hlx_wl_change_channel_info(u32(channel - 1), type);
}

void hlx_tx_trelby_test_start(int packetcount, int psdulen, int gain_index, int rate, int gimode, int greenfield,
                              int rifs)
{
    _trby_tx_info *tx = g_trby_txinfo;
    if (!tx || psdulen < 1 || psdulen > TRBY_MAX_PSDU || packetcount < 0) {
        return;
    }
    // packetcount 0 means the run never ends on its own.
    tx->packetcount = packetcount;
    tx->psdulen = psdulen;
    int short_preamble = 0;
    int index = trby_rate_index(rate, &short_preamble);
    tx->longpreamble = short_preamble ? 0 : 1;
    HR_WRITE(HR_MAC_ACK_CTS_TIMEOUT, ack_timeout_word(rate, index, psdulen));
    bool ht = index >= kFirstHtIndex;
    tx->gimode = ht ? u8(gimode) : 0;
    tx->greenfield = ht ? u8(greenfield) : 0;
    tx->rifs = ht ? u8(rifs) : 0;
    // Clearing bprocess before waiting stops the interrupt from chaining frames, so the payload
    // can be replaced safely.
    tx->bprocess = 0;
    wait_in_flight(TRBY_START_WAIT_TICKS);
    fill_payload(psdulen);
    tx->datarate = u8(index);
    // TRBY_GAIN_DEFAULT selects the per-rate gain table instead of the gain map.
    tx->txgain = gain_for(index, gain_index == TRBY_GAIN_DEFAULT ? -1 : gain_index);
    tx->cnt_total = 0;
    tx->bprocess = 1;
    hlx_tx_send_trelby(0);
}

// Read by each following frame's descriptor; a datarate at or above TRBY_RATE_ROWS is ignored.
void hlx_tx_trelby_param_update(u8 txgain, u8 datarate)
{
    _trby_tx_info *tx = g_trby_txinfo;
    if (!tx) {
        return;
    }
    if (tx->txgain != txgain) tx->txgain = txgain;
    if (tx->datarate != datarate && datarate < TRBY_RATE_ROWS) tx->datarate = datarate;
}

int hlx_tx_trelby_test_get_totalsnd(void)
{
    return g_trby_txinfo ? g_trby_txinfo->cnt_total : 0;
}

// Receive counting and the transmit chain stop first, then the payload is freed only after the
// wait.
void hlx_txrx_trelby_test_stop(void)
{
    if (g_trby_rxinfo) g_trby_rxinfo->bprocess = 0;
    g_trby_testmode = 0;
    if (g_trby_txinfo) {
        g_trby_txinfo->bprocess = 0;
        g_trby_txinfo->datarate = TRBY_RATE_NONE;
    }
    wait_in_flight(TRBY_STOP_WAIT_TICKS);
    mem_free_debug(rndmem);
    rndmem = nullptr;
}

void hlx_txrx_trelby_clear_data(void)
{
    if (g_trby_txinfo) memset(g_trby_txinfo, 0, sizeof(_trby_tx_info));
    if (g_trby_rxinfo) {
        memset(g_trby_rxinfo, 0, sizeof(_trby_rx_info));
        g_trby_rxinfo->rate = TRBY_RATE_NONE;
    }
}

// bandwidth is passed as the 40 MHz flag. An out-of-range channel leaves the radio unchanged but
// is still recorded.
int hlx_rx_trelby_test_start(int channel, int bandwidth)
{
    _trby_rx_info *rx = g_trby_rxinfo;
    if (!rx) {
        return 0;
    }
    rx->cnt_total = rx->cnt_good = rx->cnt_bad = 0;
    rx->channel = u8(channel);
    rx->bandwidth = u8(bandwidth);
    hlx_set_test_channel(channel, bandwidth);
    rx->bprocess = 1;
    return 1;
}

void hlx_rx_trelby_test_result(int *total, int *good, int *bad)
{
    if (!total || !good || !bad || !g_trby_rxinfo) {
        return;
    }
    *total = g_trby_rxinfo->cnt_total;
    *good = g_trby_rxinfo->cnt_good;
    *bad = g_trby_rxinfo->cnt_bad;
}

void hlx_rx_trelby_pwr_result(u8 *valid, u8 *snr, u8 *rcpi)
{
    if (!valid || !snr || !rcpi || !g_trby_rxinfo) {
        return;
    }
    *valid = g_trby_rxinfo->valid;
    *snr = g_trby_rxinfo->snr;
    *rcpi = g_trby_rxinfo->rcpi;
}

void hlx_rx_trelby_test_rate(u8 rate)
{
    if (g_trby_rxinfo) g_trby_rxinfo->rate = rate;
}

// If the semaphore is not acquired within HLX_WL_TX_WAIT_TICKS, nothing is sent, so no
// transmit-done interrupt follows to continue the run.
void hlx_tx_send_trelby(int in_isr)
{
    struct ieee80211_if_data *sdata = hlx_get_ieee80211_if_data();
    _trby_tx_info *tx = g_trby_txinfo;
    if (!sdata || !tx) {
        return;
    }
    if (in_isr) {
        // An interrupt cannot wait for the semaphore; while a run is active
        // the test mode alone feeds the data ring.
        send_frame(sdata, tx);
        return;
    }
    if (hlx_os_sem_acquire(sdata->tx_sem, HLX_WL_TX_WAIT_TICKS) != 0) {
        return;
    }
    send_frame(sdata, tx);
    hlx_os_sem_release(sdata->tx_sem);
}

// cnt_total counts completions, the first frame included. With packetcount 3, sends continue after
// completions 1 and 2 and stop at 3, so exactly 3 frames go out.
void hlx_wl_trelby_test(void)
{
    _trby_tx_info *tx = g_trby_txinfo;
    if (!tx) {
        return;
    }
    ++tx->cnt_total;
    if (tx->bprocess && (tx->packetcount == 0 || tx->cnt_total < tx->packetcount)) {
        hlx_tx_send_trelby(1);
        trelb_tx_flag = 1;
    } else {
        trelb_tx_flag = 0;
    }
}

// The driver's data-transmit-done interrupt.
void hlx_rf_test_tx_done(void)
{
    if (g_trby_testmode) {
        hlx_wl_trelby_test();
    }
}

}  // extern "C"
