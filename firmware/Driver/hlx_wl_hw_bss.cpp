// BSS changes on the MAC: BSSID registers, the beacon buffer and its
// descriptor (at most 480 bytes of frame), beacon sending, slot time, TSF.
#include <stdio.h>
#include <string.h>

#include "hlx_mem.h"
#include "hlx_wl_hw.h"
#include "hlx_wl_hw_internal.h"
#include "hlx_wl_rc.h"

namespace {

using hlx_hw_detail::Critical;
using hlx_hw_detail::write_addr_pair;

// The IBSS value is ORed in after bits 0-1 are cleared. The AP value is ORed in after masking with
// kMacCtrlApKeep.
const u32 kMacCtrlIbssBeacon = 0x0302000Du;
const u32 kMacCtrlApBeacon = 0x0200000Eu;
const u32 kMacCtrlApKeep = 0xFEFDFFFCu;
// Slot time sits in HR_MAC_TIMER_CTRL_0 bits 8-15.
const u32 kSlotTimeMask = 0xFF00u;

// ---- Beacon -------------------------------------------------------------------------

// Installs the soft AP's beacon: a built copy of head and tail, written to
// the beacon buffer and freed. The record's lengths are read under hw_sem,
// which the caller holds and under which the interface operations replace
// the record.
void install_beacon(struct ieee80211_if_data *sdata)
{
    const struct beacon_data *b = sdata->ap.beacon;
    if (!b) {
        return;
    }
    // The length comes from the record's head and tail. It is trusted to match the frame that
    // ieee80211_beacon_get builds.
    const u32 len = b->head_len + b->tail_len;
    u8 *frame = ieee80211_beacon_get(sdata);
    if (!frame) {
        return;
    }
    {
        Critical cs;
        // Beacon sending stops before the buffer is rewritten, so the MAC never sends a
        // half-written frame.
        HR_CLEAR_BITS(HR_MAC_CTRL, PAX_SEND_BEACON_EN);
    }
    int refused = hlx_wl_hw_set_beacon(sdata, frame, len);
    // The built copy is freed whether or not the buffer took it.
    mem_free_debug(frame);
    if (refused) {
        printf("hw: beacon of %u bytes refused\n", (unsigned)len);
        return;  // beacons stay off rather than overrun the buffer
    }
    Critical cs;
    u32 ctrl = HR_READ(HR_MAC_CTRL);
    // If the mode is neither IBSS nor AP, beacon sending stays off after the buffer is written.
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
    // Written only when the field differs. For example, a short slot puts 9 << 8 = 0x0900 into
    // bits 8-15.
    if (((timer & kSlotTimeMask) >> 8) != slot) {
        HR_WRITE(HR_MAC_TIMER_CTRL_0, (timer & ~kSlotTimeMask) | slot << 8);
    }
}

}  // namespace

extern "C" {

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
    // The BSSID registers are written only when the beacon changes in the same call and a BSSID is
    // set. A BSSID change on its own leaves them untouched.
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
    // Runs after any install above, so when beacons are turned off in the same call, sending ends
    // up off.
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
    // The frame goes after the descriptor space. The descriptor itself is written from offset 0
    // below.
    memcpy(buf + HLX_WL_BEACON_DESC_LEN, frame, len);
    hlx_wl_mac_txbd txbd;
    memset(&txbd, 0, sizeof(txbd));
    txbd.ctrl0 = BEACON_BUF_ADDR;
    // Both words are the frame length added to a constant. For example, len 100 gives ctrl1
    // 0x30000068 and ctrl2 0x20180064.
    txbd.ctrl1 = len + 0x30000004u;
    txbd.ctrl2 = len + 0x20180000u;
    txbd.ctrl4 = 1;
    txbd.ctrl5 = 0x10000001u;
    // hw_set_tx_rate_and_power can fill further descriptor words. Any word it leaves alone stays
    // zero from the memset.
    hw_set_tx_rate_and_power(sdata, &txbd, 1000);
    const u32 words[8] = {txbd.ctrl0, txbd.ctrl1, txbd.ctrl2, txbd.ctrl3,
                          txbd.ctrl4, txbd.ctrl5, txbd.ctrl6, txbd.ctrl7};
    // The eight descriptor words are stored little-endian at offsets 0 to 28.
    for (int i = 0; i < 8; ++i) {
        hlx_chip_put_le32(buf + 4 * i, words[i]);
    }
    // The period and descriptor address are set only after the buffer is complete.
    HR_WRITE(HR_MAC_BEACON_PERIOD, sdata->bss_conf.beacon_int);
    HR_WRITE(HR_MAC_BEACON_DESC_ADDR, BEACON_BUF_ADDR);
    return 0;
}

}  // extern "C"
