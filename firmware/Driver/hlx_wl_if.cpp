// Interface operations: modes, BSSID/SSID, scans and results, EDCA,
// announcements, transmission, power save, standby and the error number.
// Security (auth parameters, keys), soft-AP clients and the beacon are in
// hlx_wl_if_sec.cpp and hlx_wl_if_ap.cpp.
#include "hlx_wl_if.h"

#include <stdio.h>
#include <string.h>

#include "hlx_mem.h"
#include "hlx_os.h"
#include "hlx_scan.h"
#include "hlx_sta_table.h"
#include "hlx_wl_bss.h"
#include "hlx_wl_hw.h"
#include "hlx_wl_if_internal.h"
#include "hlx_wl_mgmt.h"
#include "hlx_wl_mlme.h"
#include "hlx_wl_rc.h"
#include "hlx_wl_tx.h"
#include "hlx_wl_util.h"

extern "C" {
const char *const err_info[HLX_WL_IF_ERR_TEXTS] = {"", "Ap may be not exist", "Pre-shared key may be incorrect",
                                                   "Low signal intensity"};
volatile u8 sleepmode;
}

namespace {

int g_errno;

const u8 kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// EDCA registers per queue: contention window, and the byte of the TXOP
// and AIFS registers.
struct EdcaQueue {
    u32 cw_reg;
    unsigned byte;
};
const EdcaQueue kEdca[4] = {
    {HR_MAC_BE_CW, 1},
    {HR_MAC_BK_CW, 0},
    {HR_MAC_VI_CW, 2},
    {HR_MAC_VO_CW, 3},
};

// Read-modify-write of one byte lane: byte 2 gives shift 16, so bits 16-23 are cleared and
// replaced by value while the other three bytes keep their contents.
void write_reg_byte(u32 reg, unsigned byte, u8 value)
{
    const u32 shift = byte * 8u;
    u32 v = HR_READ(reg);
    v = (v & ~(0xFFu << shift)) | (u32(value) << shift);
    HR_WRITE(reg, v);
}

void fill_bss_info(const struct ieee80211_bss *bss, hlx_bss_info_t *info)
{
    memset(info, 0, sizeof(*info));
    memcpy(info->bssid, bss->bssid, 6);
    // Capability bit 1 (0x2) selects IBSS; every other capability reads as infrastructure. Bit 4
    // (0x10) becomes the privacy flag.
    info->mode = (bss->capability & 0x2u) ? HLX_BSS_MODE_IBSS : HLX_BSS_MODE_INFRA;
    // A result with no channel record reports channel 0 instead of dereferencing it.
    info->channel = bss->channel ? u8(ieee80211_frequency_to_channel(bss->channel->center_freq)) : 0;
    info->privacy = (bss->capability & 0x10u) ? 1 : 0;
    // The SSID is clamped to the 32 bytes of info->ssid, so an oversized ssid_len cannot overrun
    // the record.
    const u32 len = bss->ssid_len > 32 ? 32 : bss->ssid_len;
    info->ssid_len = u8(len);
    memcpy(info->ssid, bss->ssid, len);
    // rssi is truncated to its low byte.
    info->rssi = u8(bss->rssi);
}

// Converts at 500 ticks per second (ms * 500 / 1000) in 64 bits, so large delays cannot overflow.
// For example, 10 ms gives 5 ticks and 1 ms gives 0, which is raised to 1. Results above 32 bits
// saturate at 0xFFFFFFFF.
u32 ms_to_ticks_at_least_one(u32 ms)
{
    const u64 ticks = u64(ms) * 500u / 1000u;
    if (ticks == 0) {
        return 1;
    }
    return ticks > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(ticks);
}

// Returns -1 without touching sleepmode when there is no interface or no wakeup timer. Otherwise
// it records the wake time and type on the interface, stops the timer, sets sleepmode, and re-arms
// the timer last, so the new mode and times are in place before the timer can fire.
int arm_standby(u32 type, u32 delay, u32 wake_time, u8 mode)
{
    struct ieee80211_if_data *sdata = hlx_get_ieee80211_if_data();
    if (!sdata || !sdata->wakeup_timer) {
        return -1;
    }
    sdata->wake_time = wake_time;
    sdata->wake_type = type;
    hlx_os_timer_stop(sdata->wakeup_timer);
    sleepmode = mode;
    // A zero period is not a timer: a delay shorter than a tick waits one.
    hlx_os_timer_change(sdata->wakeup_timer, ms_to_ticks_at_least_one(delay));
    return 0;
}

}  // namespace

namespace hlx_wl_if_detail {

// The single lookup every operation uses to get from the outer record to the interface; a null wif
// yields null, which callers turn into -1.
struct ieee80211_if_data *if_data(struct hlx_wif *wif)
{
    return wif ? wif->priv : nullptr;
}

}  // namespace hlx_wl_if_detail

using hlx_wl_if_detail::if_data;

extern "C" {

// ---- Modes and addresses -------------------------------------------------------

int hlx_wl_if_set_mode(struct hlx_wif *wif, u32 mode)
{
    struct ieee80211_if_data *sdata = if_data(wif);
    if (!sdata) {
        return -1;
    }
    // The interface is changed only when at least one requested bit is missing. Asking again for
    // bits that are already all set does nothing and still returns 0.
    if ((sdata->mode & mode) != mode) {
        ieee80211_change_iface(sdata, mode);
    }
    return 0;
}

int hlx_wl_if_clear_mode(struct hlx_wif *wif, u32 mode)
{
    struct ieee80211_if_data *sdata = if_data(wif);
    // Refuses a zero mask, or a mask with any bit not currently set. For example, with mode 0x1
    // set, clearing 0x3 fails and changes nothing.
    if (!sdata || !mode || (sdata->mode & mode) != mode) {
        return -1;
    }
    sdata->mode &= ~mode;
    return 0;
}

int hlx_wl_if_set_bssid(struct hlx_wif *wif, const u8 *addr, int mode)
{
    struct ieee80211_if_data *sdata = if_data(wif);
    if (!sdata || !addr) {
        return -1;
    }
    // In station mode only the managed BSSID field is stored; no register is written.
    if (mode == HLX_WL_BSSID_STATION) {
        memcpy(sdata->mgd.bssid, addr, 6);
        return 0;
    }
    if (mode != HLX_WL_BSSID_SOFTAP) {
        return -1;
    }
    // In soft-AP mode the address is kept as addr2 and programmed into the MAC. This is done in a
    // critical section with the sync module disabled while both halves are written. For example,
    // 02:11:22:33:44:55 gives LOW 0x33221102 and HI 0x5544.
    memcpy(sdata->addr2, addr, 6);
    u32 saved = hlx_os_set_critical();
    HR_CLEAR_BITS(HR_MAC_CTRL, PAX_SYNC_MODULE_EN);
    HR_WRITE(HR_MAC_BSSID_1_LOW, u32(addr[0]) | u32(addr[1]) << 8 | u32(addr[2]) << 16 | u32(addr[3]) << 24);
    HR_WRITE(HR_MAC_BSSID_1_HI, u32(addr[4]) | u32(addr[5]) << 8);
    HR_WRITE(HR_MAC_BSSID_EN, 2);
    HR_SET_BITS(HR_MAC_CTRL, PAX_SYNC_MODULE_EN);
    hlx_os_release_critical(saved);
    return 0;
}

int hlx_wl_if_set_ssid(struct hlx_wif *wif, const struct iw_ssid_params *params)
{
    struct ieee80211_if_data *sdata = if_data(wif);
    // Every argument is checked before extra_ie is touched, so a refused call leaves the old IEs
    // in place.
    if (!sdata || !params || params->ssid_len > IEEE80211_MAX_SSID_LEN || (params->ie_len && !params->ie)) {
        return -1;
    }
    u8 *ie = nullptr;
    // The new IE copy is made before the old one is freed, so an allocation failure also leaves
    // the old IEs intact. An ie_len of 0 leaves extra_ie null.
    if (params->ie_len) {
        ie = static_cast<u8 *>(mem_alloc_debug(params->ie_len));
        if (!ie) {
            return -1;
        }
        memcpy(ie, params->ie, params->ie_len);
    }
    mem_free_debug(sdata->extra_ie);
    sdata->extra_ie = ie;
    sdata->extra_ie_len = params->ie_len;
    // Only in infrastructure mode is the SSID used. The MLME state is reset to disabled before the
    // SSID is set and authentication requested; in other modes only the IEs are stored.
    if (sdata->mode & IEEE80211_MODE_INFRA) {
        sdata->mgd.state = IEEE80211_STA_MLME_DISABLED;
        ieee80211_sta_set_ssid(sdata, params->ssid, params->ssid_len);
        ieee80211_sta_req_auth(sdata);
    }
    return 0;
}

int hlx_wl_if_set_freq(struct hlx_wif *wif, int freq)
{
    struct ieee80211_if_data *sdata = if_data(wif);
    if (!sdata) {
        return -1;
    }
    ieee80211_set_freq(sdata, freq);
    return 0;
}

int hlx_wl_if_set_rate_mode(struct hlx_wif *wif, u32 rate_mode)
{
    struct ieee80211_if_data *sdata = if_data(wif);
    if (!sdata) {
        return -1;
    }
    // Any nonzero rate_mode becomes 1. The basic-rate mask and the rate table are both chosen from
    // that normalised value.
    sdata->rate_mode = rate_mode ? 1 : 0;
    sdata->bss_conf.basic_rates = sdata->rate_mode ? 3 : 15;
    sdata->rate_table = rc_get_rate_table(sdata->rate_mode);
    return 0;
}

int hlx_wl_if_set_max_rate(struct hlx_wif *wif, u32 max_rate_idx)
{
    struct ieee80211_if_data *sdata = if_data(wif);
    // The index must be below rate_cnt of the current rate table, so set_rate_mode has to have
    // supplied a table first.
    if (!sdata || !sdata->rate_table || max_rate_idx >= u32(sdata->rate_table->rate_cnt)) {
        return -1;
    }
    sdata->max_rate_idx = u8(max_rate_idx);
    return 0;
}

int hlx_wl_if_get_max_rate(struct hlx_wif *wif)
{
    struct ieee80211_if_data *sdata = if_data(wif);
    return sdata ? sdata->max_rate_idx : -1;
}

int hlx_wl_if_set_adhoc(struct hlx_wif *wif, u8 adhoc_automode)
{
    struct ieee80211_if_data *sdata = if_data(wif);
    if (!sdata) {
        return -1;
    }
    sdata->ibss.automode = adhoc_automode;
    return 0;
}

const u8 *hlx_wl_if_get_rates(struct hlx_wif *)
{
    return nullptr;
}

// ---- Scans ------------------------------------------------------------------------

int hlx_wl_if_scan(struct hlx_wif *wif, const struct iw_scan_req *iwreq, u32 size)
{
    struct ieee80211_if_data *sdata = if_data(wif);
    // A second scan is refused while a request is pending or a scan is running. size protects
    // against a caller struct shorter than iw_scan_req.
    if (!sdata || !iwreq || size < sizeof(*iwreq) || sdata->scan_req || sdata->scanning) {
        return -1;
    }
    if (iwreq->num_channels > HLX_SCAN_MAX_CHANNELS || (iwreq->extra_ies_len && !iwreq->extra_ies)) {
        return -1;
    }
    struct hlx_scan_request *req = alloc_scan_req(iwreq->extra_ies_len);
    if (!req) {
        return -1;
    }
    if (iwreq->scan_type == IW_SCAN_TYPE_PASSIVE) {
        req->flags |= HLX_SCAN_FLAG_PASSIVE;
    }
    memcpy(req->bssid, iwreq->bssid, 6);
    // An SSID is copied only when its length is 1-32. Otherwise the request keeps whatever
    // alloc_scan_req set.
    if (iwreq->ssid_len >= 1 && iwreq->ssid_len <= IEEE80211_MAX_SSID_LEN) {
        req->ssid_len = iwreq->ssid_len;
        memcpy(req->ssid, iwreq->ssid, iwreq->ssid_len);
    }
    req->n_channels = iwreq->num_channels;
    memcpy(req->channels, iwreq->channel_list, iwreq->num_channels);
    if (iwreq->extra_ies_len) {
        memcpy(hlx_scan_req_ies(req), iwreq->extra_ies, iwreq->extra_ies_len);
    }
    // The request is freed here only when ieee80211_request_scan fails; on success it is left with
    // the scan code.
    if (ieee80211_request_scan(sdata, req) != 0) {
        mem_free_debug(req);
        return -1;
    }
    return 0;
}

int hlx_wl_if_get_scan_res(struct hlx_wif *wif, u8 *buf, u32 buf_size)
{
    struct ieee80211_if_data *sdata = if_data(wif);
    if (!sdata || !buf || buf_size < HLX_SCAN_RES_MIN_BUF) {
        return -1;
    }
    u32 count = 0;
    u32 length = 0;
    // Records start after the 8-byte count/length header. The minimum size of 52 leaves room for
    // the header and at least one 43-byte record.
    u32 left = buf_size - HLX_SCAN_BSS_HDR_LEN;
    u8 *out = buf + HLX_SCAN_BSS_HDR_LEN;
    hlx_os_sem_acquire(sdata->bss_list_sem, HLX_OS_WAIT_FOREVER);
    struct list_head *pos;
    list_for_each(pos, &sdata->bss_list)
    {
        // Stops at the first record that does not fit. For example, buf_size 100 leaves 92 bytes:
        // two records use 86, and the 6 left stop the loop with count 2 and length 86.
        if (left < sizeof(hlx_bss_info_t)) {
            break;
        }
        const struct ieee80211_bss *bss = hlx_container_of(pos, struct ieee80211_bss, list);
        hlx_bss_info_t info;
        fill_bss_info(bss, &info);
        memcpy(out, &info, sizeof(info));
        out += sizeof(info);
        left -= sizeof(info);
        length += sizeof(info);
        ++count;
    }
    hlx_os_sem_release(sdata->bss_list_sem);
    // The header is written in little-endian byte order after the list lock is released, matching
    // the u32 count/length layout of hlx_scan_bss_t.
    const u8 header[8] = {u8(count), u8(count >> 8), u8(count >> 16), u8(count >> 24),
                          u8(length), u8(length >> 8), u8(length >> 16), u8(length >> 24)};
    memcpy(buf, header, sizeof(header));
    // The table is flushed even when not every entry fit, so each result is returned at most once.
    ieee80211_bss_flush(sdata);
    return 0;
}

// ---- Stations -----------------------------------------------------------------------

int hlx_wl_if_sta_flush(struct hlx_wif *wif, u8 mode)
{
    struct ieee80211_if_data *sdata = if_data(wif);
    if (!sdata) {
        return -1;
    }
    sta_info_flush(sdata, mode);
    return 0;
}

int hlx_wl_if_sta_deauth(struct hlx_wif *wif, const u8 *own_addr, const u8 *addr, u16 reason)
{
    struct ieee80211_if_data *sdata = if_data(wif);
    if (!sdata || !own_addr || !addr) {
        return -1;
    }
    ieee80211_send_deauth_disassoc(sdata, IEEE80211_STYPE_DEAUTH, own_addr, addr, reason);
    return 0;
}

int hlx_wl_if_sta_disassoc(struct hlx_wif *wif, const u8 *own_addr, const u8 *addr, u16 reason)
{
    struct ieee80211_if_data *sdata = if_data(wif);
    if (!sdata || !own_addr || !addr) {
        return -1;
    }
    ieee80211_send_deauth_disassoc(sdata, IEEE80211_STYPE_DISASSOC, own_addr, addr, reason);
    return 0;
}

int hlx_wl_if_set_sta_flags(struct hlx_wif *wif, const u8 *addr, u32 flags)
{
    struct ieee80211_if_data *sdata = if_data(wif);
    if (!sdata || !addr) {
        return -1;
    }
    struct sta_info *sta = sta_info_get(sdata, addr);
    if (!sta) {
        return -1;
    }
    // Flags are only ORed in; this call never clears one. sta_info_put balances the sta_info_get
    // above.
    sta->flags |= flags;
    sta_info_put(sta);
    return 0;
}

int hlx_wl_if_get_inact_sec(struct hlx_wif *wif, const u8 *addr)
{
    struct ieee80211_if_data *sdata = if_data(wif);
    if (!sdata || !addr) {
        return -1;
    }
    struct sta_info *sta = sta_info_get(sdata, addr);
    if (!sta) {
        return -1;
    }
    // Unsigned subtraction keeps the difference right across one wrap of the tick count. Dividing
    // by 500 ticks per second gives seconds; for example, 1250 ticks is 2.
    const u32 idle = hlx_os_get_time() - sta->last_rx;  // wraps with the tick count
    sta_info_put(sta);
    return int(idle / 500u);
}

int hlx_wl_if_disconnect(struct hlx_wif *wif)
{
    struct ieee80211_if_data *sdata = if_data(wif);
    if (!sdata) {
        return -1;
    }
    // Only infrastructure mode disassociates and then deletes whichever of key slots 0-3 are
    // filled. The scan state is set to stop in every mode.
    if (sdata->mode & IEEE80211_MODE_INFRA) {
        ieee80211_set_disassoc(sdata, 1, 1, 1);
        for (int i = 0; i < 4; ++i) {
            if (sdata->keys[i]) {
                ieee80211_del_key(sdata, sdata->keys[i]->conf.cipher, i, 0, nullptr);
            }
        }
    }
    sdata->scan_state = SCAN_ACTIVE_STOP;
    return 0;
}

// ---- Frames ---------------------------------------------------------------------------

int hlx_wl_if_set_tx_queue_params(struct hlx_wif *wif, int queue, int aifs, int cw_min, int cw_max, int txop)
{
    if (!if_data(wif)) {
        return -1;
    }
    // Queues outside 0-3 are accepted with 0 and write nothing. Queue 0 maps to BE in byte lane 1,
    // 1 to BK in lane 0, 2 to VI in lane 2, and 3 to VO in lane 3.
    if (queue < 0 || queue > 3) {
        return 0;  // not an EDCA queue of the MAC
    }
    const EdcaQueue &q = kEdca[queue];
    // cw_min fills bits 0-14 and cw_max bits 16-30. For example, cw_min 15 and cw_max 1023 give
    // 0x03FF000F. txop and aifs are truncated to one byte in the queue's lane.
    HR_WRITE(q.cw_reg, (u32(cw_min) & 0x7FFFu) | ((u32(cw_max) << 16) & 0x7FFFFFFFu));
    write_reg_byte(HR_MAC_TXOP_0, q.byte, u8(txop));
    write_reg_byte(HR_MAC_ASIF, q.byte, u8(aifs));
    return 0;
}

int hlx_wl_if_send_mlme(struct hlx_wif *wif, const u8 *frame, u32 len)
{
    struct ieee80211_if_data *sdata = if_data(wif);
    if (!sdata || !frame) {
        return -1;
    }
    return ieee80211_send_mgmt(sdata, frame, len);
}

int hlx_wl_if_send_channel_switch(struct hlx_wif *wif, const u8 *ownaddr, u8 newch)
{
    struct ieee80211_if_data *sdata = if_data(wif);
    if (!sdata || !ownaddr) {
        return -1;
    }
    u8 *frame = static_cast<u8 *>(mem_alloc_debug(HLX_WL_CSA_FRAME_LEN));
    if (!frame) {
        return -1;
    }
    memset(frame, 0, HLX_WL_CSA_FRAME_LEN);
    // Builds a 31-byte action frame (frame control 0xD0) to broadcast, with own address as both
    // transmitter and BSSID. The 7-byte body is spectrum-management category 0, action 4 and a
    // Channel Switch element of length 3 (mode 1, newch, count 0), which fills bytes 24-30.
    frame[0] = 0xD0;
    memcpy(frame + 4, kBroadcast, 6);
    memcpy(frame + 10, ownaddr, 6);
    memcpy(frame + 16, ownaddr, 6);
    const u8 body[7] = {0, 4, WLAN_EID_CHANNEL_SWITCH, 3, 1, newch, 0};
    memcpy(frame + 24, body, sizeof(body));
    // The frame is freed whatever the send returned, and that result is passed back to the caller.
    const int r = ieee80211_send_mgmt(sdata, frame, HLX_WL_CSA_FRAME_LEN);
    mem_free_debug(frame);
    return r;
}

int hlx_wl_if_switch_channel_width(struct hlx_wif *wif, const u8 *ownaddr)
{
    struct ieee80211_if_data *sdata = if_data(wif);
    if (!sdata || !ownaddr) {
        return -1;
    }
    // An interface already at no-HT sends nothing and returns 0.
    if (sdata->channel_type == IEEE80211_CHAN_NO_HT) {
        return 0;
    }
    u8 frame[HLX_WL_CHAN_WIDTH_FRAME_LEN];
    memset(frame, 0, sizeof(frame));
    frame[0] = 0xD0;
    memcpy(frame + 4, sdata->mgd.bssid, 6);
    memcpy(frame + 10, ownaddr, 6);
    memcpy(frame + 16, sdata->mgd.bssid, 6);
    // The 27-byte frame is the 24-byte header to the BSSID plus 3 body bytes. The local channel
    // type is dropped to no-HT and the hardware reconfigured after the send, whose result is not
    // checked.
    frame[24] = 7;  // HT category
    frame[25] = 0;  // notify channel width
    frame[26] = 0;  // 20 MHz
    ieee80211_send_mgmt(sdata, frame, sizeof(frame));
    sdata->channel_type = IEEE80211_CHAN_NO_HT;
    sdata->conf.channel_type = IEEE80211_CHAN_NO_HT;
    ieee80211_hw_config(sdata, IEEE80211_CONF_CHANGE_CHANNEL);
    return 0;
}

int hlx_wl_if_channel_info_updata(struct hlx_wif *wif)
{
    struct ieee80211_if_data *sdata = if_data(wif);
    if (!sdata) {
        return -1;
    }
    // Copies the configured channel and type into the current ones.
    sdata->channel = sdata->conf.channel;
    sdata->channel_type = sdata->conf.channel_type;
    return 0;
}

int hlx_wl_if_xmit(struct hlx_wif *wif, const u8 *buf, u32 len, int is_apsta, int not_delay)
{
    struct ieee80211_if_data *sdata = if_data(wif);
    if (!sdata || !buf || len > HLX_WL_IF_MAX_XMIT_LEN) {
        return -1;
    }
    // tx_sem serialises frames from all callers into hlx_wl_if_tx. The call reports 0 whatever the
    // transmit path did.
    hlx_os_sem_acquire(sdata->tx_sem, HLX_OS_WAIT_FOREVER);
    hlx_wl_if_tx(wif, buf, len, 1, is_apsta, not_delay);
    hlx_os_sem_release(sdata->tx_sem);
    return 0;
}

int hlx_wl_if_send_eapol(struct hlx_wif *wif, const u8 *buf, u32 len, int is_apsta)
{
    // EAPOL frames go through the same path with not_delay fixed at 0.
    return hlx_wl_if_xmit(wif, buf, len, is_apsta, 0);
}

// ---- Power ----------------------------------------------------------------------------

int hlx_wl_if_set_ps_mode(struct hlx_wif *wif, int powersave)
{
    struct ieee80211_if_data *sdata = if_data(wif);
    if (!sdata) {
        return -1;
    }
    // Any nonzero value is stored as true.
    sdata->powersave = powersave != 0;
    return 0;
}

void hlx_wl_if_ps(int wake_up)
{
    // Works on the global interface record, not on a wif, and silently does nothing when there is
    // none.
    struct ieee80211_if_data *sdata = hlx_get_ieee80211_if_data();
    if (!sdata) {
        return;
    }
    if (wake_up) {
        hlx_wl_hw_wake_up(sdata);
    } else {
        hlx_wl_hw_sleep(sdata);
    }
}

int hlx_wl_if_standby(u32 type, u32 delay, u32 wake_time)
{
    // Standby and sleep differ only in the value stored in sleepmode: 0 here, 1 in
    // hlx_wl_if_sleep.
    return arm_standby(type, delay, wake_time, 0);
}

int hlx_wl_if_sleep(u32 type, u32 delay, u32 wake_time)
{
    return arm_standby(type, delay, wake_time, 1);
}

// ---- Errors ----------------------------------------------------------------------------

void hlx_wl_if_set_errno(int eno)
{
    // One number shared by every interface, with no lock; the last writer wins.
    g_errno = eno;
}

int hlx_wl_if_get_errno(void)
{
    return g_errno;
}

const char *hlx_wl_if_get_errinfo(int eno)
{
    // Only 0 to HLX_WL_IF_ERR_TEXTS-1 index err_info; anything else, negative included, returns
    // null.
    if (eno < 0 || eno >= HLX_WL_IF_ERR_TEXTS) {
        return nullptr;
    }
    return err_info[eno];
}

void hlx_wl_if_perror(const char *info)
{
    const char *text = hlx_wl_if_get_errinfo(g_errno);
    // An error number with no text prints err_info[0], and a null info prints an empty prefix. For
    // example, g_errno 7 prints with err_info[0].
    printf("%s: %s.\r\n", info ? info : "", text ? text : err_info[0]);
}

}  // extern "C"
