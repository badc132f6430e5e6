// Hardware access: start-up, sleep and wake, reception, channel and BSS
// changes, the beacon, and the security engine's key tables.
#include "hlx_wl_hw.h"

#include <stdio.h>
#include <string.h>

#include "hlx_os.h"
#include "hlx_wl_rc.h"
#include "hlx_wl_rf.h"

namespace {

const u32 kKeyInfoCipherClear = 0xF9FFF9FFu;
const u32 kKeyInfoWepLong = 0x08000800u;
const u32 kMacCtrlIbssBeacon = 0x0302000Du;
const u32 kMacCtrlApBeacon = 0x0200000Eu;
const u32 kMacCtrlApKeep = 0xFEFDFFFCu;
const u32 kWatchdogOn = 0x80000BB8u;
const u32 kWatchdogOff = 3000;
const u32 kRfCtrlAwakeBits = 0x190;
const u32 kSoftClkSleepBits = 0x38;
const u32 kSoftClkWakeBits = 0x78;
const u32 kSlotTimeMask = 0xFF00u;

struct Critical {
    u32 saved;
    Critical() : saved(hlx_os_set_critical()) {}
    ~Critical() { hlx_os_release_critical(saved); }
};

void write_addr_pair(u32 low_reg, u32 hi_reg, const u8 *a)
{
    HR_WRITE(low_reg, (u32)a[0] | (u32)a[1] << 8 | (u32)a[2] << 16 | (u32)a[3] << 24);
    HR_WRITE(hi_reg, (u32)a[4] | (u32)a[5] << 8);
}

u32 mac_slot_byte_addr(int slot, int k)
{
    u32 i = (u32)slot;
    return HR_SEC_MAC_TABLE_ADDR + (u32)k * 16 + (i < 16 ? i : 0x60 + (i - 16));
}

u32 key_info_addr(int slot)
{
    return HR_SEC_KEY_CTRL_BASE_ADDR + 4u * (u32)slot;
}

bool valid_slot(int slot)
{
    return slot >= 0 && slot < (int)SEC_MAC_TABLE_SLOTS;
}

// 16 key bytes reversed into a table entry of entry_size bytes (the rest
// zeroed).
void write_reversed_key(u32 entry, const u8 *key, u32 entry_size)
{
    for (u32 j = 0; j < entry_size; ++j) {
        HR_WRITE8(entry + j, j < 16 ? key[15 - j] : 0);
    }
}

void zero_entry(u32 entry, u32 size)
{
    for (u32 j = 0; j < size; ++j) {
        HR_WRITE8(entry + j, 0);
    }
}

bool slot_holds(struct ieee80211_if_data *sdata, int slot, const u8 *addr)
{
    if (!valid_slot(slot) || !(sdata->key_map & (1u << slot))) {
        return false;
    }
    for (int k = 0; k < 6; ++k) {
        if (HR_READ8(mac_slot_byte_addr(slot, k)) != addr[k]) {
            return false;
        }
    }
    return true;
}

void release_slot(struct ieee80211_if_data *sdata, int slot)
{
    pax_sec_clr_mac_addr(slot);
    HR_WRITE(key_info_addr(slot), 0);
    sdata->key_map &= ~(1u << slot);
}

// ---- Key-info words ------------------------------------------------------------

// WEP key idx (0-7) in the key-info word of slot.
void set_wep_key_info(int slot, int idx, u32 keylen)
{
    static const u32 kSet[8] = {0x000000A0u, 0x00000120u, 0x00A10000u, 0x01210000u,
                                0x000010A2u, 0x00001122u, 0x20A30000u, 0x21230000u};
    static const u32 kClear[8] = {1u << 12, 1u << 12, 1u << 29, 1u << 29, 0, 0, 0, 0};
    u32 word = HR_READ(key_info_addr(slot)) & kKeyInfoCipherClear;
    word = (word & ~kClear[idx]) | kSet[idx];
    if (keylen == HLX_KEY_LEN_WEP40) {
        word &= ~kKeyInfoWepLong;
    } else {
        word |= kKeyInfoWepLong;
    }
    HR_WRITE(key_info_addr(slot), word);
}

// TKIP/CCMP key idx (0 or 1) of slot.
void set_pairwise_key_info(int slot, int idx, bool ccmp)
{
    u32 word = HR_READ(key_info_addr(slot)) & kKeyInfoCipherClear;
    u32 cipher = ccmp ? SEC_KEYINFO_CCMP : SEC_KEYINFO_TKIP;
    if (idx == 0) {
        word = (word & ~SEC_KEYINFO_LOCATION_MASK) | cipher | (u32)slot | SEC_KEYINFO_VALID;
    } else {
        word = (word & ~(SEC_KEYINFO_LOCATION_MASK << 16)) | cipher | cipher << 16 | (u32)slot << 16 |
               SEC_KEYINFO_VALID << 16;
    }
    HR_WRITE(key_info_addr(slot), word);
}

void set_ctrl_reg(struct ieee80211_if_data *sdata, const struct ieee80211_key *key)
{
    u32 ctrl = HR_READ(HR_SEC_CTRL_0) & ~SEC_CTRL_ENC_TYPE_MASK;
    int idx = key->conf.keyidx;
    u32 valid;
    if (key->conf.cipher == HLX_CIPHER_WEP40 || key->conf.cipher == HLX_CIPHER_WEP104) {
        ctrl = key->conf.keylen == HLX_KEY_LEN_WEP40 ? ctrl & ~SEC_CTRL_WEP_128 : ctrl | SEC_CTRL_WEP_128;
        valid = 1u << idx;
    } else {
        u32 type = key->conf.cipher == HLX_CIPHER_TKIP ? 1u : 2u;
        ctrl |= type << SEC_CTRL_ENC_TYPE_SHIFT;
        valid = idx < 2 ? 1u << idx : 1u;
    }
    ctrl = (sdata->mode & IEEE80211_MODE_IBSS) ? ctrl | SEC_CTRL_IBSS_KEY_TYPE : ctrl & ~SEC_CTRL_IBSS_KEY_TYPE;
    HR_WRITE(HR_SEC_CTRL_0, ctrl | valid);
}

// ---- Key installation -----------------------------------------------------------

bool is_wep(u32 cipher)
{
    return cipher == HLX_CIPHER_WEP40 || cipher == HLX_CIPHER_WEP104;
}

int set_wep_pairwise(struct ieee80211_if_data *sdata, struct ieee80211_key *key, struct sta_info *sta)
{
    if (!sta) {
        return -1;
    }
    int slot;
    int first_key;
    if (sta->mode == STA_INFO_MODE_JOINED_AP) {
        slot = 0;
        sdata->key_map |= 1u;
        first_key = 0;
    } else if (sta->mode == STA_INFO_MODE_SOFTAP_CLIENT) {
        slot = pax_get_key_table_idx(sdata, 1);
        first_key = 4;
    } else {
        return -1;
    }
    if (slot < 0) {
        return -1;
    }
    pax_sec_set_mac_addr(sta->addr, slot);
    for (int i = first_key; i < first_key + 4; ++i) {
        if (sdata->keys[i]) {
            set_wep_key_info(slot, i, sdata->keys[i]->conf.keylen);
        }
    }
    sta->hw_key_mac_idx = slot;
    sta->cipher = key->conf.cipher;
    key->conf.hw_key_idx = slot;
    return 0;
}

int set_wep_group(struct ieee80211_if_data *sdata, struct ieee80211_key *key)
{
    int idx = key->conf.keyidx;
    if (idx < 0 || idx >= HLX_KEY_IF_SLOTS || key->conf.keylen > SEC_WEP_KEY_ENTRY_SIZE) {
        return -1;
    }
    u32 entry = HR_SEC_MUL_KEY_TBL_ADDR + (u32)idx * SEC_WEP_KEY_ENTRY_SIZE;
    for (u32 j = 0; j < SEC_WEP_KEY_ENTRY_SIZE; ++j) {
        HR_WRITE8(entry + j, j < key->conf.keylen ? key->conf.key[j] : 0);
    }
    if (idx < 4) {
        set_wep_key_info(0, idx, key->conf.keylen);
        set_ctrl_reg(sdata, key);
        if (key->default_key) {
            sdata->default_key = key;
            sdata->broadcast_key = key;
        }
    } else if (key->default_key) {
        sdata->default_key2 = key;
        sdata->broadcast_key2 = key;
    }
    key->conf.hw_key_idx = HLX_HW_GROUP_KEY_BASE + idx / 2;
    return 0;
}

int set_tkip_ccmp_pairwise(struct ieee80211_if_data *sdata, struct ieee80211_key *key, struct sta_info *sta)
{
    int idx = key->conf.keyidx;
    if (!sta || idx < 0 || idx > 1) {
        return -1;
    }
    int slot = pax_get_key_table_idx(sdata, 0);
    if (slot < 0) {
        return -1;
    }
    pax_sec_set_mac_addr(sta->addr, slot);
    write_reversed_key(HR_SEC_UNI_KEY_TBL_ADDR + (u32)slot * SEC_UNI_KEY_ENTRY_SIZE, key->conf.key,
                       SEC_UNI_KEY_ENTRY_SIZE);
    set_pairwise_key_info(slot, idx, key->conf.cipher == HLX_CIPHER_CCMP);
    sta->hw_key_mac_idx = slot;
    sta->cipher = key->conf.cipher;
    key->conf.hw_key_idx = slot;
    return 0;
}

// Group entry of a TKIP/CCMP group key index: 0-2 the station's keys (2
// shares entry 0), 3 and up the soft AP's (3 in entry 3, others in 2).
int group_entry(int idx)
{
    if (idx < 3) {
        return idx == 2 ? 0 : idx;
    }
    return idx == 3 ? 3 : 2;
}

int set_tkip_ccmp_group(struct ieee80211_if_data *sdata, struct ieee80211_key *key)
{
    int idx = key->conf.keyidx;
    if (idx < 0 || idx >= HLX_KEY_IF_SLOTS) {
        return -1;
    }
    int entry = group_entry(idx);
    if (idx < 3) {
        sdata->broadcast_key = key;
        set_ctrl_reg(sdata, key);
    } else {
        sdata->broadcast_key2 = key;
    }
    write_reversed_key(HR_SEC_MUL_KEY_TBL_ADDR + (u32)entry * SEC_GROUP_KEY_ENTRY_SIZE, key->conf.key,
                       SEC_GROUP_KEY_ENTRY_SIZE);
    key->conf.hw_key_idx = HLX_HW_GROUP_KEY_BASE + entry;
    return 0;
}

// ---- Beacon -------------------------------------------------------------------------

// The beacon frame the soft AP has built (after its 32-byte descriptor).
const u8 *built_beacon(struct ieee80211_if_data *sdata, u32 *len)
{
    u8 *head = ieee80211_beacon_get(sdata);
    if (!head || sdata->ap.len <= HLX_WL_BEACON_DESC_LEN) {
        return nullptr;
    }
    *len = sdata->ap.len - HLX_WL_BEACON_DESC_LEN;
    return head + HLX_WL_BEACON_DESC_LEN;
}

void install_beacon(struct ieee80211_if_data *sdata)
{
    u32 len = 0;
    const u8 *frame = built_beacon(sdata, &len);
    if (!frame) {
        return;
    }
    {
        Critical cs;
        HR_CLEAR_BITS(HR_MAC_CTRL, PAX_SEND_BEACON_EN);
    }
    if (hlx_wl_hw_set_beacon(sdata, frame, len) != 0) {
        printf("hw: beacon of %u bytes refused\n", (unsigned)len);
        return;  // beacons stay off rather than overrun the buffer
    }
    Critical cs;
    u32 ctrl = HR_READ(HR_MAC_CTRL);
    if (sdata->mode & IEEE80211_MODE_IBSS) {
        HR_WRITE(HR_MAC_CTRL, (ctrl & ~3u) | kMacCtrlIbssBeacon);
    } else if (sdata->mode & IEEE80211_MODE_AP) {
        HR_WRITE(HR_MAC_CTRL, (ctrl & kMacCtrlApKeep) | kMacCtrlApBeacon);
    }
}

void update_slot_time(struct ieee80211_if_data *sdata)
{
    u32 slot = sdata->bss_conf.use_short_slot ? HLX_WL_SLOT_SHORT : HLX_WL_SLOT_LONG;
    u32 timer = HR_READ(HR_MAC_TIMER_CTRL_0);
    if (((timer & kSlotTimeMask) >> 8) != slot) {
        HR_WRITE(HR_MAC_TIMER_CTRL_0, (timer & ~kSlotTimeMask) | slot << 8);
    }
}

// ---- Start-up steps --------------------------------------------------------------

void reset_radio_blocks()
{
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
        u32 ctrl = HR_READ(HR_MAC_CTRL) & ~PAX_CRC_RECV_EN;
        HR_WRITE(HR_MAC_CTRL,
                 ctrl | PAX_SYNC_MODULE_EN | PAX_MULTICAST_ALL_PASS | PAX_BEACON_SYNC_METHOD | PAX_TA_RX_EN);
    }
    HR_WRITE(HR_MAC_PRE_TBTT_NUM, 5);
    write_addr_pair(HR_MAC_STA_ADDR_LOW, HR_MAC_STA_ADDR_HI, sdata->addr);
    HR_WRITE(HR_MAC_ACK_CTS_TIMEOUT, 0x02000200u);
    HR_WRITE(HR_MAC_TBTT_OFFSET, 160);
    HR_WRITE(HR_MAC_TA_FLT_LOW, 0xFFFFFFFFu);
    HR_WRITE(HR_MAC_TA_FLT_HI, 0xFFFFFFFFu);
    HR_WRITE(HR_MAC_BROADCAST_HLT_LOW, 0xFFFFFFFFu);
    HR_WRITE(HR_MAC_BROADCAST_HLT_HI, 0xFFFFFFFFu);
    HR_WRITE(HR_MAC_TX_TIME_CFG, 0x10050030u);
    HR_WRITE(HR_MAC_RSP_FRM_RATE, RC_RSP_FRM_RATE_OFDM);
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
    HR_WRITE(HR_MEM_BUF_NUM_CFG, MAC_MAX_RXBUF_CNT | MAC_MAX_TXBUF_CNT << 8);
    HR_WRITE(HR_MEM_BUF_SIZE_CFG, MAC_MAX_BUF_SIZE | MAC_MAX_BUF_SIZE << 16);
    HR_WRITE(HR_MAC_BEACON_DESC_ADDR, BEACON_BUF_ADDR);
    HR_WRITE(HR_MEM_BUF_EN, 1);
    HR_WRITE(HR_MAC_TXBD_BASE_ADDR, MAC_TX_WB_BD_BUFFER_ADDR);
    HR_WRITE(HR_MAC_TXBD_BITMAP, 0xFFFFFFFFu);
    HR_WRITE(HR_MAC_TXBD_BITMAP_STATUS, 0);
}

}  // namespace

extern "C" {

void hlx_wl_rf_set_channel(u32 hw_value, int channel_type)
{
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
    for (u32 i = 0; i < HR_SEC_KEY_STORAGE_WORDS; ++i) {
        HR_WRITE(HR_SEC_BASE_ADDR + 4 * i, 0);
    }
    sdata->key_map = 0;
    hlx_wl_bbp_init();
    hlx_wl_rc_init(sdata, ieee80211_get_tx_gain(), nullptr);
    init_mac(sdata);
    init_security_engine();
    init_buffer_memory();
    sdata->rf.set_channel = hlx_wl_rf_set_channel;
    nv_rf_init();
    sdata->channel = &wl_channels[0];
    sdata->channel_type = IEEE80211_CHAN_NO_HT;
    ieee80211_hw_config(sdata, IEEE80211_CONF_CHANGE_CHANNEL);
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
    for (int i = 0; i < HLX_WL_SLEEP_ACK_POLLS && !acked; ++i) {
        acked = (HR_READ(HR_PMU_WLAN_STTS) & PMU_WLAN_SLEEP_ACK) != 0;
    }
    if (!acked) {
        return;
    }
    HR_WRITE(HR_MAC_WATCHDOG_CFG, kWatchdogOff);
    HR_WRITE(HR_CLK_BBP_CLT_CTRL, (HR_READ(HR_CLK_BBP_CLT_CTRL) & ~7u) | 5u);
    HR_CLEAR_BITS(HR_CLK_SOFT_CLK_MASK, kSoftClkSleepBits);
    HR_SET_BITS(HR_MAC_RX_TIME_CFG, MAC_RX_TIME_HOLD);
    HR_CLEAR_BITS(HR_MAC_RX_QUE_CMD, MAC_RX_QUE_EN);
    HR_CLEAR_BITS(HR_MAC_CTRL, PAX_MAC_TX_EN);
    HR_CLEAR_BITS(HR_MAC_RF_CTRL, kRfCtrlAwakeBits);
    sdata->hw_asleep = 1;
}

void hlx_wl_hw_wake_up(struct ieee80211_if_data *sdata)
{
    Critical cs;
    if (!sdata->hw_asleep) {
        return;
    }
    HR_WRITE(HR_CLK_BBP_CLT_CTRL, 0);
    HR_SET_BITS(HR_CLK_SOFT_CLK_MASK, kSoftClkWakeBits);
    HR_SET_BITS(HR_MAC_RX_QUE_CMD, MAC_RX_QUE_EN);
    HR_SET_BITS(HR_MAC_CTRL, PAX_MAC_TX_EN);
    HR_CLEAR_BITS(HR_MAC_RX_TIME_CFG, MAC_RX_TIME_HOLD);
    HR_SET_BITS(HR_MAC_RF_CTRL, kRfCtrlAwakeBits);
    HR_WRITE(HR_MAC_WATCHDOG_CFG, kWatchdogOn);
    sdata->hw_asleep = 0;
}

void hlx_wl_hw_enable_mac_int(u32 causes)
{
    Critical cs;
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

// ---- BSS ----------------------------------------------------------------------------

void hlx_wl_hw_reset_tsf(void)
{
    HR_WRITE(HR_MAC_TSF_LOW, 0);
    HR_WRITE(HR_MAC_TSF_HI, 0);
}

void hlx_wl_hw_bss_info_changed(struct ieee80211_if_data *sdata, u32 changed)
{
    if (!changed) {
        return;
    }
    hlx_os_sem_acquire(sdata->hw_sem, HLX_OS_WAIT_FOREVER);
    bool beacon = (changed & BSS_CHANGED_BEACON) != 0;
    if ((changed & BSS_CHANGED_BSSID) && beacon && sdata->bss_conf.bssid) {
        write_addr_pair(HR_MAC_BSSID_1_LOW, HR_MAC_BSSID_1_HI, sdata->bss_conf.bssid);
        write_addr_pair(HR_MAC_BCN_BSSID_LOW, HR_MAC_BCN_BSSID_HI, sdata->bss_conf.bssid);
        HR_WRITE(HR_MAC_BSSID_EN, 2);
        install_beacon(sdata);
    } else if (beacon) {
        install_beacon(sdata);
    } else if (changed & BSS_CHANGED_BEACON_ENABLED) {
        if (sdata->bss_conf.enable_beacon) {
            install_beacon(sdata);
        }
    }
    if ((changed & BSS_CHANGED_BEACON_ENABLED) && !sdata->bss_conf.enable_beacon) {
        Critical cs;
        HR_CLEAR_BITS(HR_MAC_CTRL, PAX_SEND_BEACON_EN);
    }
    if (changed & BSS_CHANGED_ERP_SLOT) {
        update_slot_time(sdata);
    }
    hlx_os_sem_release(sdata->hw_sem);
}

int hlx_wl_hw_set_beacon(struct ieee80211_if_data *sdata, const u8 *frame, u32 len)
{
    if (!frame || len == 0 || len > HLX_WL_BEACON_MAX_LEN) {
        return -1;
    }
    u8 *buf = hlx_chip_mem(BEACON_BUF_ADDR, BEACON_BUF_SIZE);
    if (!buf) {
        return -1;
    }
    memcpy(buf + HLX_WL_BEACON_DESC_LEN, frame, len);
    hlx_wl_mac_txbd txbd;
    memset(&txbd, 0, sizeof(txbd));
    txbd.ctrl0 = BEACON_BUF_ADDR;
    txbd.ctrl1 = len + 0x30000004u;
    txbd.ctrl2 = len + 0x20180000u;
    txbd.ctrl4 = 1;
    txbd.ctrl5 = 0x10000001u;
    hw_set_tx_rate_and_power(sdata, &txbd, 1000);
    const u32 words[8] = {txbd.ctrl0, txbd.ctrl1, txbd.ctrl2, txbd.ctrl3,
                          txbd.ctrl4, txbd.ctrl5, txbd.ctrl6, txbd.ctrl7};
    for (int i = 0; i < 8; ++i) {
        hlx_chip_put_le32(buf + 4 * i, words[i]);
    }
    HR_WRITE(HR_MAC_BEACON_PERIOD, sdata->bss_conf.beacon_int);
    HR_WRITE(HR_MAC_BEACON_DESC_ADDR, BEACON_BUF_ADDR);
    return 0;
}

// ---- MAC table and slots --------------------------------------------------------------------

int pax_get_key_table_idx(struct ieee80211_if_data *sdata, int start)
{
    if (sdata->key_map == 0xFFFFFFFFu) {
        return -1;
    }
    for (int i = start < 0 ? 0 : start; i < (int)SEC_MAC_TABLE_SLOTS; ++i) {
        if (!(sdata->key_map & (1u << i))) {
            sdata->key_map |= 1u << i;
            return i;
        }
    }
    return -1;
}

void pax_sec_set_mac_addr(const u8 *addr, int slot)
{
    if (!valid_slot(slot) || !addr) {
        return;
    }
    for (int k = 0; k < 6; ++k) {
        HR_WRITE8(mac_slot_byte_addr(slot, k), addr[k]);
    }
}

void pax_sec_clr_mac_addr(int slot)
{
    if (!valid_slot(slot)) {
        return;
    }
    for (int k = 0; k < 6; ++k) {
        HR_WRITE8(mac_slot_byte_addr(slot, k), 0);
    }
}

int hlx_sec_find_hw_idx(const u8 *addr)
{
    struct ieee80211_if_data *sdata = hlx_get_ieee80211_if_data();
    if (!sdata || !addr) {
        return HLX_HW_NO_SLOT;
    }
    // Only slots in use: a free slot's stale or zero address matches nothing.
    for (int slot = 0; slot < (int)SEC_MAC_TABLE_SLOTS; ++slot) {
        if (slot_holds(sdata, slot, addr)) {
            return slot;
        }
    }
    return HLX_HW_NO_SLOT;
}

// ---- Keys ----------------------------------------------------------------------------------

int hlx_wl_hw_set_key(struct ieee80211_if_data *sdata, struct ieee80211_key *key, struct sta_info *sta)
{
    if (!sdata || !key) {
        return -1;
    }
    u32 cipher = key->conf.cipher;
    if (is_wep(cipher)) {
        if (key->conf.keylen != (cipher == HLX_CIPHER_WEP40 ? HLX_KEY_LEN_WEP40 : HLX_KEY_LEN_WEP104)) {
            return -1;
        }
        return key->conf.pairwise ? set_wep_pairwise(sdata, key, sta) : set_wep_group(sdata, key);
    }
    if (cipher != HLX_CIPHER_TKIP && cipher != HLX_CIPHER_CCMP) {
        return -1;
    }
    if (key->conf.keylen != (cipher == HLX_CIPHER_TKIP ? HLX_KEY_LEN_TKIP : HLX_KEY_LEN_CCMP)) {
        return -1;
    }
    return key->conf.pairwise ? set_tkip_ccmp_pairwise(sdata, key, sta) : set_tkip_ccmp_group(sdata, key);
}

int hlx_wl_hw_del_key(struct ieee80211_if_data *sdata, struct ieee80211_key *key, struct sta_info *wep_sta)
{
    if (!sdata) {
        return -1;
    }
    if (!key) {
        // A WEP station's slot: only when that slot really is the station's.
        if (!wep_sta || !slot_holds(sdata, wep_sta->hw_key_mac_idx, wep_sta->addr)) {
            return -1;
        }
        release_slot(sdata, wep_sta->hw_key_mac_idx);
        return 0;
    }
    int idx = key->conf.keyidx;
    if (idx < 0 || idx >= HLX_KEY_IF_SLOTS) {
        return -1;
    }
    if (is_wep(key->conf.cipher)) {
        zero_entry(HR_SEC_MUL_KEY_TBL_ADDR + (u32)idx * SEC_WEP_KEY_ENTRY_SIZE, SEC_WEP_KEY_ENTRY_SIZE);
        if (key->default_key && idx < 4) {
            sdata->default_key = sdata->default_key == key ? nullptr : sdata->default_key;
            sdata->broadcast_key = sdata->broadcast_key == key ? nullptr : sdata->broadcast_key;
        } else if (key->default_key) {
            sdata->default_key2 = sdata->default_key2 == key ? nullptr : sdata->default_key2;
            sdata->broadcast_key2 = sdata->broadcast_key2 == key ? nullptr : sdata->broadcast_key2;
        }
        return 0;
    }
    if (key->conf.cipher != HLX_CIPHER_TKIP && key->conf.cipher != HLX_CIPHER_CCMP) {
        return -1;
    }
    if (key->conf.pairwise) {
        int slot = key->conf.hw_key_idx;
        const u8 *owner = key->sta ? key->sta->addr : nullptr;
        if (!valid_slot(slot) || !(sdata->key_map & (1u << slot)) || (owner && !slot_holds(sdata, slot, owner))) {
            return -1;
        }
        if (idx <= 1) {
            HR_CLEAR_BITS(key_info_addr(slot), SEC_KEYINFO_VALID << (16 * idx));
        }
        zero_entry(HR_SEC_UNI_KEY_TBL_ADDR + (u32)slot * SEC_UNI_KEY_ENTRY_SIZE, SEC_UNI_KEY_ENTRY_SIZE);
        pax_sec_clr_mac_addr(slot);
        sdata->key_map &= ~(1u << slot);
        key->conf.hw_key_idx = HLX_KEY_NO_HW_IDX;
        return 0;
    }
    if (idx < 3) {
        sdata->broadcast_key = sdata->broadcast_key == key ? nullptr : sdata->broadcast_key;
    } else {
        sdata->broadcast_key2 = sdata->broadcast_key2 == key ? nullptr : sdata->broadcast_key2;
    }
    zero_entry(HR_SEC_MUL_KEY_TBL_ADDR + (u32)group_entry(idx) * SEC_GROUP_KEY_ENTRY_SIZE, SEC_GROUP_KEY_ENTRY_SIZE);
    return 0;
}

int hlx_hw_set_multicast_key(const u8 *addr)
{
    struct ieee80211_if_data *sdata = hlx_get_ieee80211_if_data();
    if (!sdata || !addr) {
        return -1;
    }
    u32 cipher = (sdata->mode & IEEE80211_MODE_AP) ? sdata->group_cipher2 : sdata->group_cipher;
    u32 word;
    if (cipher == HLX_CIPHER_TKIP) {
        word = HLX_KEYINFO_MCAST_TKIP;
    } else if (cipher == HLX_CIPHER_CCMP) {
        word = HLX_KEYINFO_MCAST_CCMP;
    } else if (is_wep(cipher)) {
        word = HR_READ(key_info_addr(0));
    } else {
        return -1;
    }
    int slot = pax_get_key_table_idx(sdata, 0);
    if (slot < 0) {
        return -1;
    }
    pax_sec_set_mac_addr(addr, slot);
    HR_WRITE(key_info_addr(slot), word);
    return slot;
}

int hlx_hw_del_multicast_key(const u8 *addr)
{
    struct ieee80211_if_data *sdata = hlx_get_ieee80211_if_data();
    int slot = hlx_sec_find_hw_idx(addr);
    if (!sdata || slot == HLX_HW_NO_SLOT) {
        return -1;
    }
    release_slot(sdata, slot);
    return 0;
}

}  // extern "C"
