// Hardware access: ordered start-up, sleep and wake gated by the PMU,
// reception on/off and the MAC interrupt mask. BSS changes, keys and
// channels live in their own files of this object.
#include "hlx_wl_hw.h"

#include "hlx_os.h"
#include "hlx_wl_hw_internal.h"
#include "hlx_wl_rc.h"
#include "hlx_wl_rf.h"

namespace {

using hlx_hw_detail::Critical;
using hlx_hw_detail::write_addr_pair;

// Differs from kWatchdogOff only in bit 31 (0xBB8 is 3000). init_mac and hlx_wl_hw_wake_up write
// this value; hlx_wl_hw_sleep writes kWatchdogOff first, before it stops anything else.
const u32 kWatchdogOn = 0x80000BB8u;
const u32 kWatchdogOff = 3000;
// Sleep clears these HR_MAC_RF_CTRL bits and wake sets them again, so both paths must use this one
// constant.
const u32 kRfCtrlAwakeBits = 0x190;
const u32 kSoftClkSleepBits = 0x38;
// Holds every bit of kSoftClkSleepBits plus bit 6, so wake turns on one clock more than sleep
// turned off.
const u32 kSoftClkWakeBits = 0x78;

// ---- Start-up steps --------------------------------------------------------------

void reset_radio_blocks()
{
    // The radio block bits go low, then high, with 10 us after each edge. The blocks therefore see
    // a full pulse before hlx_wl_hw_init programs any of their registers.
    HR_CLEAR_BITS(HR_CLK_RST_CTL, CLK_RST_RADIO_BLOCKS);
    delay_us(10);
    HR_SET_BITS(HR_CLK_RST_CTL, CLK_RST_RADIO_BLOCKS);
    delay_us(10);
}

void init_mac(struct ieee80211_if_data *sdata)
{
    HR_WRITE(HR_MAC_IBSS_BCN_CW, 7);
    {
        Critical cs;
        // CRC receive is cleared while the sync, multicast, beacon-sync and TA-receive bits are
        // set. The other bits of HR_MAC_CTRL are kept, which is why this is a read-modify-write
        // under Critical.
        u32 ctrl = HR_READ(HR_MAC_CTRL) & ~PAX_CRC_RECV_EN;
        HR_WRITE(HR_MAC_CTRL,
                 ctrl | PAX_SYNC_MODULE_EN | PAX_MULTICAST_ALL_PASS | PAX_BEACON_SYNC_METHOD | PAX_TA_RX_EN);
    }
    HR_WRITE(HR_MAC_PRE_TBTT_NUM, 5);
    write_addr_pair(HR_MAC_STA_ADDR_LOW, HR_MAC_STA_ADDR_HI, sdata->addr);
    HR_WRITE(HR_MAC_ACK_CTS_TIMEOUT, 0x02000200u);
    HR_WRITE(HR_MAC_TBTT_OFFSET, 160);
    // All-ones transmitter-address and broadcast filters, low and high words.
    HR_WRITE(HR_MAC_TA_FLT_LOW, 0xFFFFFFFFu);
    HR_WRITE(HR_MAC_TA_FLT_HI, 0xFFFFFFFFu);
    HR_WRITE(HR_MAC_BROADCAST_HLT_LOW, 0xFFFFFFFFu);
    HR_WRITE(HR_MAC_BROADCAST_HLT_HI, 0xFFFFFFFFu);
    HR_WRITE(HR_MAC_TX_TIME_CFG, 0x10050030u);
    HR_WRITE(HR_MAC_RSP_FRM_RATE, RC_RSP_FRM_RATE_OFDM);
    // The watchdog is armed last, after every MAC timing register holds its value.
    HR_WRITE(HR_MAC_WATCHDOG_CFG, kWatchdogOn);
}

void init_security_engine()
{
    HR_WRITE(HR_SEC_DTX_BASE_ADDR, SEC_TX_DESC_BASE_ADDR);
    HR_WRITE(HR_SEC_MTX_BASE_ADDR, MGMT_TX_DESC_BASE_ADDR);
    HR_WRITE(HR_SEC_RX_BASE_ADDR, SEC_RX_DESC_BASE_ADDR);
    HR_WRITE(HR_SEC_DTX_LINK_EN, 1);
    HR_WRITE(HR_SEC_MTX_LINK_EN, 1);
    HR_WRITE(HR_SEC_RX_LINK_EN, 1);
    HR_WRITE(HR_SEC_INT_MASK, SEC_RX_INT);
    HR_WRITE(HR_SEC_CTRL_0, 0);
}

void init_buffer_memory()
{
    HR_WRITE(HR_MEM_TXBUF_BASE_ADDR, MAC_TXBUF_BASE_ADDR);
    HR_WRITE(HR_MEM_RXBUF_BASE_ADDR, MAC_RXBUF_BASE_ADDR);
    // Packs the receive buffer count into bits 0-7 and the transmit count from bit 8.
    HR_WRITE(HR_MEM_BUF_NUM_CFG, MAC_MAX_RXBUF_CNT | MAC_MAX_TXBUF_CNT << 8);
    // The same buffer size goes into the low and high halves.
    HR_WRITE(HR_MEM_BUF_SIZE_CFG, MAC_MAX_BUF_SIZE | MAC_MAX_BUF_SIZE << 16);
    HR_WRITE(HR_MAC_BEACON_DESC_ADDR, BEACON_BUF_ADDR);
    // The buffer memory is enabled only after its bases, counts and sizes are written.
    HR_WRITE(HR_MEM_BUF_EN, 1);
    HR_WRITE(HR_MAC_TXBD_BASE_ADDR, MAC_TX_WB_BD_BUFFER_ADDR);
    // Writes all ones to the TX descriptor bitmap and zero to its status.
    HR_WRITE(HR_MAC_TXBD_BITMAP, 0xFFFFFFFFu);
    HR_WRITE(HR_MAC_TXBD_BITMAP_STATUS, 0);
}

// Calibrated powers per rate, once the platform has filled the gain table:
// a table still empty (all zero) would set every rate's power to 0.
void apply_power_calibration(struct ieee80211_if_data *sdata)
{
    const u8 *gain = ieee80211_get_tx_gain();
    // The loop stops at the first nonzero byte and hands the whole table to hlx_wl_rc_init, so
    // that call runs at most once. A null table ends the loop at once.
    for (u32 i = 0; gain && i < RC_GAIN_TABLE_LEN; ++i) {
        if (gain[i] != 0) {
            hlx_wl_rc_init(sdata, gain, nullptr);
            return;
        }
    }
}

}  // namespace

extern "C" {

void hlx_wl_rf_set_channel(u32 hw_value, int channel_type)
{
    // Adapter with the signature of rf.set_channel. hlx_wl_hw_init installs it, and
    // hlx_wl_hw_config calls it under hw_sem.
    nv_rf_set_channel(hw_value, channel_type);
}

// ---- Start-up, power, reception ------------------------------------------------------

int hlx_wl_hw_init(struct ieee80211_if_data *sdata, u32 hwver)
{
    (void)hwver;
    sdata->region = wl_region;
    sdata->region_table_size = HLX_WL_NUM_REGIONS;
    sdata->region_code = HLX_WL_DEFAULT_REGION;
    reset_radio_blocks();
    // The whole key storage is zeroed and key_map cleared together, so the slot map starts out
    // matching an empty table.
    for (u32 i = 0; i < HR_SEC_KEY_STORAGE_WORDS; ++i) {
        HR_WRITE(HR_SEC_BASE_ADDR + 4 * i, 0);
    }
    sdata->key_map = 0;
    hlx_wl_bbp_init();
    apply_power_calibration(sdata);
    // init_mac reads sdata->addr for the station address registers, so that address must be set
    // before this call.
    init_mac(sdata);
    init_security_engine();
    init_buffer_memory();
    // The setter is installed before nv_rf_init and the first hw_config. The channel change at the
    // end therefore reaches the radio and tunes wl_channels[0], with no HT.
    sdata->rf.set_channel = hlx_wl_rf_set_channel;
    nv_rf_init();
    sdata->channel = &wl_channels[0];
    sdata->channel_type = IEEE80211_CHAN_NO_HT;
    ieee80211_hw_config(sdata, IEEE80211_CONF_CHANGE_CHANNEL);
    // Always returns 0; no step reports a failure.
    return 0;
}

void hlx_wl_hw_sleep(struct ieee80211_if_data *sdata)
{
    // One critical section from the test of hw_asleep to its update: a task
    // and the wake-up timer callback never interleave their writes.
    Critical cs;
    if (sdata->hw_asleep) {
        return;
    }
    bool acked = false;
    // Reads the PMU status up to HLX_WL_SLEEP_ACK_POLLS times, with no delay, inside the critical
    // section.
    for (int i = 0; i < HLX_WL_SLEEP_ACK_POLLS && !acked; ++i) {
        acked = (HR_READ(HR_PMU_WLAN_STTS) & PMU_WLAN_SLEEP_ACK) != 0;
    }
    if (!acked) {
        // Without an acknowledge nothing is written and hw_asleep stays 0, so a later call tries
        // again.
        return;
    }
    HR_WRITE(HR_MAC_WATCHDOG_CFG, kWatchdogOff);
    // Replaces only the low three bits of the BBP clock control, with 5.
    HR_WRITE(HR_CLK_BBP_CLT_CTRL, (HR_READ(HR_CLK_BBP_CLT_CTRL) & ~7u) | 5u);
    HR_CLEAR_BITS(HR_CLK_SOFT_CLK_MASK, kSoftClkSleepBits);
    HR_SET_BITS(HR_MAC_RX_TIME_CFG, MAC_RX_TIME_HOLD);
    HR_CLEAR_BITS(HR_MAC_RX_QUE_CMD, MAC_RX_QUE_EN);
    HR_CLEAR_BITS(HR_MAC_CTRL, PAX_MAC_TX_EN);
    HR_CLEAR_BITS(HR_MAC_RF_CTRL, kRfCtrlAwakeBits);
    // Set last, after every register write, so a wake that follows sees a complete sleep state to
    // undo.
    sdata->hw_asleep = 1;
}

void hlx_wl_hw_wake_up(struct ieee80211_if_data *sdata)
{
    Critical cs;
    if (!sdata->hw_asleep) {
        return;
    }
    // Writes the whole register to 0, not just the three bits sleep set.
    HR_WRITE(HR_CLK_BBP_CLT_CTRL, 0);
    HR_SET_BITS(HR_CLK_SOFT_CLK_MASK, kSoftClkWakeBits);
    HR_SET_BITS(HR_MAC_RX_QUE_CMD, MAC_RX_QUE_EN);
    HR_SET_BITS(HR_MAC_CTRL, PAX_MAC_TX_EN);
    HR_CLEAR_BITS(HR_MAC_RX_TIME_CFG, MAC_RX_TIME_HOLD);
    HR_SET_BITS(HR_MAC_RF_CTRL, kRfCtrlAwakeBits);
    // The watchdog comes back only after clocks, queue, transmit and RF are restored, the reverse
    // of sleep, where it went off first.
    HR_WRITE(HR_MAC_WATCHDOG_CFG, kWatchdogOn);
    sdata->hw_asleep = 0;
}

void hlx_wl_hw_enable_mac_int(u32 causes)
{
    Critical cs;
    // HR_MAC_INT_MASK is a mask: a cleared bit lets that cause through, a set bit blocks it.
    HR_CLEAR_BITS(HR_MAC_INT_MASK, causes);
}

void hlx_wl_hw_disable_mac_int(u32 causes)
{
    Critical cs;
    HR_SET_BITS(HR_MAC_INT_MASK, causes);
}

void hlx_wl_hw_enable_rx(struct ieee80211_if_data *sdata)
{
    (void)sdata;
    Critical cs;
    HR_SET_BITS(HR_MAC_RX_QUE_CMD, MAC_RX_QUE_EN);
    HR_CLEAR_BITS(HR_SEC_INT_MASK, SEC_RX_INT);
    // Queue, interrupt unmask, engine receive enable, in that order; hlx_wl_hw_disble_rx undoes
    // the same three registers.
    HR_WRITE(HR_SEC_RX_EN, 1);
}

void hlx_wl_hw_disble_rx(struct ieee80211_if_data *sdata)
{
    (void)sdata;
    Critical cs;
    HR_CLEAR_BITS(HR_MAC_RX_QUE_CMD, MAC_RX_QUE_EN);
    HR_SET_BITS(HR_SEC_INT_MASK, SEC_RX_INT);
    HR_WRITE(HR_SEC_RX_EN, 0);
}

}  // extern "C"
