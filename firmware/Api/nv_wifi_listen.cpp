// Listen (monitor) mode, the hardware address filters, channel changes and
// raw frame transmission of the Wi-Fi API.
#include <string.h>

#include "hlx_chip.h"
#include "hlx_mem.h"
#include "hlx_os.h"
#include "hlx_scan.h"
#include "hlx_wl_hw.h"
#include "hlx_wl_mgmt.h"
#include "hlx_wl_tx.h"
#include "nv_wifi_api.h"
#include "nv_wifi_internal.h"

extern "C" {
// Set only by hlx_wifi_set_listen_mode, inside its critical section, and read by
// hlx_wifi_get_listen_mode.
volatile u8 g_wifiListenMode;
}

namespace {

const u32 kBbpListenOn = 0x4C4C4C59u;
const u32 kBbpListenOff = 0x63717159u;
const u32 kBbpListenCfg1 = 0x30000944u;

const u32 kFilterCtrlClear = (0xFu << 11) | PAX_TA_RX_EN;  // bits 11-14 and 23
// Used by hlx_wifi_restore_bcast_mac_filter: it sets these control bits and clears listen mode and
// CRC receive.
const u32 kRestoreSet = PAX_SYNC_MODULE_EN | PAX_BEACON_RECV_EN | PAX_MULTICAST_ALL_PASS | PAX_BEACON_SYNC_METHOD |
                        PAX_TA_RX_EN;
const u32 kRestoreClear = PAX_LISTEN_MODE | PAX_CRC_RECV_EN;

// Sets or clears bit h of a 64-bit filter (LOW = bits 0-31, HI = 32-63).
void filter_bit(u32 low_reg, u32 hi_reg, u32 h, int receive)
{
    // h comes from hlx_wifi_addr_hash, so it lies in 0-63. For example, h = 37 selects hi_reg, bit
    // 5.
    const u32 reg = h < 32 ? low_reg : hi_reg;
    const u32 bit = 1u << (h % 32);
    if (receive) {
        HR_SET_BITS(reg, bit);
    } else {
        HR_CLEAR_BITS(reg, bit);
    }
}

// Builds a 24-byte 802.11 header with the body after it. Frame control is stored low byte first;
// duration and sequence stay zero; DA, SA and BSSID go at offsets 4, 10 and 16. The buffer is
// freed whether or not the send succeeds.
int send_raw_mgmt(u32 fc, const hlx_wifi_hdr_mac_t *mac, const u8 *ie, u32 ie_len, const hlx_wifi_tx_rate_t *tx)
{
    struct ieee80211_if_data *sdata = nv_wifi::if_data();
    // The callers limit ie_len before this point.
    const u32 len = 24 + ie_len;
    u8 *frame = static_cast<u8 *>(mem_alloc_debug(len));
    if (!frame) {
        return NV_FAILED;
    }
    memset(frame, 0, 24);
    frame[0] = u8(fc);
    frame[1] = u8(fc >> 8);
    memcpy(frame + 4, mac->da_addr, 6);
    memcpy(frame + 10, mac->sa_addr, 6);
    memcpy(frame + 16, mac->bssid, 6);
    if (ie_len) {
        memcpy(frame + 24, ie, ie_len);
    }
    // A type field (bits 2-3) of binary 10 means a data frame, which goes to the data path. All
    // other types go out by the management path at the given rate and gain.
    const int r = (fc & 0x0Cu) == 0x08u ? ieee80211_send_data(sdata, frame, len, tx->tx_rate, tx->tx_gain)
                                        : ieee80211_send_mgmt_by_rate(sdata, frame, len, tx->tx_rate, tx->tx_gain);
    mem_free_debug(frame);
    return r == 0 ? NV_SUCCESS : NV_FAILED;
}

}  // namespace

extern "C" {

// Folds the 48-bit address into 6 bits by XORing its eight 6-bit groups, which gives one bit index
// of a 64-bit filter. For example, 01:00:00:00:00:00 gives lo = 1 and every other group 0, so h =
// 1.
u32 hlx_wifi_addr_hash(const u8 *mac)
{
    const u32 lo = u32(mac[0]) | u32(mac[1]) << 8 | u32(mac[2]) << 16;
    const u32 hi = u32(mac[3]) | u32(mac[4]) << 8 | u32(mac[5]) << 16;
    u32 h = 0;
    for (int shift = 0; shift < 24; shift += 6) {
        h ^= (lo >> shift) & 0x3Fu;
        h ^= (hi >> shift) & 0x3Fu;
    }
    return h;
}

void hlx_wifi_set_listen_mode(int enable)
{
    // The MAC, security and BBP writes and the flag change together under one critical section.
    u32 saved = hlx_os_set_critical();
    if (enable) {
        HR_SET_BITS(HR_MAC_CTRL, PAX_LISTEN_MODE);
        HR_SET_BITS(HR_SEC_CTRL_0, SEC_CTRL_MODE_NO_ENC);
        HR_WRITE(HR_BBP_RX_CFG0, kBbpListenOn);
        g_wifiListenMode = 1;
    } else {
        HR_CLEAR_BITS(HR_MAC_CTRL, PAX_LISTEN_MODE);
        HR_CLEAR_BITS(HR_SEC_CTRL_0, SEC_CTRL_MODE_NO_ENC);
        HR_WRITE(HR_BBP_RX_CFG0, kBbpListenOff);
        g_wifiListenMode = 0;
    }
    // Written with the same value whether listen mode is turned on or off.
    HR_WRITE(HR_BBP_RX_CFG1, kBbpListenCfg1);
    hlx_os_release_critical(saved);
}

int hlx_wifi_get_listen_mode(void)
{
    return g_wifiListenMode ? 1 : 0;
}

int hlx_filter_mcast_mac(const u8 *mac, int receive)
{
    if (!mac) {
        return NV_FAILED;
    }
    const u32 h = hlx_wifi_addr_hash(mac);
    u32 saved = hlx_os_set_critical();
    // Multicast all-pass, listen mode and TA receive are turned off and the TA filter is emptied.
    // Only this address's multicast bit then changes; the other multicast bits keep their values.
    HR_CLEAR_BITS(HR_MAC_CTRL, PAX_MULTICAST_ALL_PASS | PAX_LISTEN_MODE | PAX_TA_RX_EN);
    HR_WRITE(HR_MAC_TA_FLT_LOW, 0);
    HR_WRITE(HR_MAC_TA_FLT_HI, 0);
    filter_bit(HR_MAC_MULTICAST_FLT_LOW, HR_MAC_MULTICAST_FLT_HI, h, receive);
    hlx_os_release_critical(saved);
    return NV_SUCCESS;
}

void hlx_wifi_set_bcast_mac_filter(const u8 *mac, int receive, int clear)
{
    if (!mac) {
        return;
    }
    const u32 h = hlx_wifi_addr_hash(mac);
    u32 saved = hlx_os_set_critical();
    u32 ctrl = HR_READ(HR_MAC_CTRL);
    HR_WRITE(HR_MAC_CTRL, (ctrl & ~kFilterCtrlClear) | PAX_BEACON_SYNC_METHOD);
    // With clear set, only this address's hash bit can remain set afterwards, and only if receive
    // is set.
    if (clear) {
        const u32 regs[6] = {HR_MAC_MULTICAST_FLT_LOW, HR_MAC_MULTICAST_FLT_HI, HR_MAC_TA_FLT_LOW,
                             HR_MAC_TA_FLT_HI,         HR_MAC_BROADCAST_HLT_LOW, HR_MAC_BROADCAST_HLT_HI};
        for (u32 reg : regs) {
            HR_WRITE(reg, 0);
        }
    }
    filter_bit(HR_MAC_MULTICAST_FLT_LOW, HR_MAC_MULTICAST_FLT_HI, h, receive);
    filter_bit(HR_MAC_TA_FLT_LOW, HR_MAC_TA_FLT_HI, h, receive);
    filter_bit(HR_MAC_BROADCAST_HLT_LOW, HR_MAC_BROADCAST_HLT_HI, h, receive);
    hlx_os_release_critical(saved);
}

void hlx_wifi_restore_bcast_mac_filter(void)
{
    u32 saved = hlx_os_set_critical();
    const u32 ctrl = HR_READ(HR_MAC_CTRL);
    HR_WRITE(HR_MAC_CTRL, (ctrl & ~kRestoreClear) | kRestoreSet);
    const u32 regs[6] = {HR_MAC_MULTICAST_FLT_LOW, HR_MAC_MULTICAST_FLT_HI, HR_MAC_TA_FLT_LOW,
                         HR_MAC_TA_FLT_HI,         HR_MAC_BROADCAST_HLT_LOW, HR_MAC_BROADCAST_HLT_HI};
    for (u32 reg : regs) {
        // Setting every filter bit lets every hash value through.
        HR_WRITE(reg, 0xFFFFFFFFu);
    }
    hlx_os_release_critical(saved);
}

void hlx_wifi_change_chanel(u32 chanid)
{
    // Channel numbers above 13 are ignored without any report; values 0-13 are passed on.
    if (chanid <= 13) {
        hlx_wl_change_chanel(chanid);
    }
}

int hlx_wifi_send_oneshotdata(const u8 *dst, const u8 *ssid, u32 ssid_len)
{
    struct ieee80211_if_data *sdata = nv_wifi::if_data();
    // A null ssid is accepted only when its length is 0. 32 bytes is the largest SSID that 802.11
    // allows.
    if (!sdata || (!ssid && ssid_len) || ssid_len > 32) {
        return NV_FAILED;
    }
    // The result of the probe send is not checked, so the function returns NV_SUCCESS once the
    // arguments pass.
    ieee80211_send_probe_req(sdata, dst, ssid, ssid_len, nullptr, 0);
    return NV_SUCCESS;
}

int hlx_wifi_send_mgmt(hlx_wifi_mgmt_type type, const hlx_wifi_hdr_mac_t *mac, const u8 *ie, u32 ie_len,
                       const hlx_wifi_tx_rate_t *tx)
{
    if (!nv_wifi::if_data() || !mac || !tx || (!ie && ie_len) || ie_len > NV_WIFI_MGMT_MAX_IE_LEN ||
        (u32(type) & ~0xF0u) != 0) {
        return NV_FAILED;
    }
    return send_raw_mgmt(u32(type), mac, ie, ie_len, tx);
}

int hlx_wifi_send_data(const hlx_wifi_hdr_mac_t *mac, const u8 *data, u32 data_len, const hlx_wifi_tx_rate_t *tx)
{
    if (!nv_wifi::if_data() || !mac || !tx || (!data && data_len) || data_len > NV_WIFI_DATA_MAX_LEN) {
        return NV_FAILED;
    }
    // Frame control 0x08 is a data frame with subtype 0.
    return send_raw_mgmt(0x08u, mac, data, data_len, tx);
}

u8 hlx_wifi_get_tx_gain_max(u32 tx_rate)
{
    const u8 *table = ieee80211_get_tx_gain();
    // The table is indexed by rate directly. When it is absent, or the rate is beyond the MCS32
    // index, 0 is returned.
    if (!table || tx_rate > NV_WIFI_TX_RATEIDX_MCS32) {
        return 0;
    }
    return table[tx_rate];
}

}  // extern "C"
