// Station MLME: keeping the link. The monitoring step, the AP's beacons and
// probe responses (WMM, ERP, HT), the power-save step on each beacon, and
// deauthentication / disassociation from the AP.
#include <string.h>

#include "hlx_chip.h"
#include "hlx_sta_table.h"
#include "hlx_wl_bss.h"
#include "hlx_wl_core.h"
#include "hlx_wl_mgmt.h"
#include "hlx_wl_mlme_internal.h"
#include "hlx_wl_rc.h"

namespace hlx_mlme {

namespace {

// Beacon silence limit outside power save. Once a probe is pending (the poll flag is set) and no
// beacon has come for this long, monitor_link drops the link.
constexpr u32 kBeaconLossTicks = 1000;
// Longer silence limit used instead of kBeaconLossTicks when sdata->powersave is set; it only
// decides when monitor_link sends a probe.
constexpr u32 kBeaconLossPowerSaveTicks = 2500;
// monitor_link sends a null-data keep-alive once nothing has been transmitted for this many ticks
// and the AP entry is authorized.
constexpr u32 kKeepAliveTicks = 20000;
// Reason code passed to ieee80211_set_disassoc when monitor_link finds no AP entry or gets no
// answer to a probe.
constexpr u16 kReasonPrevAuthNotValid = 2;

// WMM parameter element body: OUI (3), type, subtype, version, QoS info,
// reserved, then four AC records of 4 bytes.
constexpr u32 kWmmParamLen = 24;
// The first AC record starts here, so the loop in apply_wmm reads the records at offsets 8, 12, 16
// and 20, which end exactly at kWmmParamLen.
constexpr u32 kWmmAcOffset = 8;

// Per access category (ACI 0-3): the hardware queue, the TIDs it covers
// for admission control, its contention-window register, the byte of the
// TXOP and AIFS registers and the defaults.
struct AcRow {
    // Index into the window/touched arrays in apply_wmm, so records are grouped by queue rather
    // than by ACI.
    u8 queue;
    // TID bit mask ORed into sdata->wmm_acm when the AP sets the admission-control bit for this
    // AC.
    u8 acm_tids;
    u32 cw_reg;
    // Bit position (0, 8, 16 or 24) of this AC's byte in HR_MAC_TXOP_0 and HR_MAC_ASIF.
    u8 shift;
    // Written instead of the AP's AIFSN when the AP sends 0.
    u8 default_aifsn;
    // Contention window in register form, used when both of the AP's windows decode to 0: CWmax in
    // the high half, CWmin in the low half (0x0F0007 is CWmax 15, CWmin 7).
    u32 default_window;
};
// Indexed by the ACI taken from each record, so a row's position is the ACI, not the queue number.
constexpr AcRow kAcRows[4] = {
    {2, 0x09, HR_MAC_VI_CW, 16, 2, 0x0F0007},
    {3, 0x06, HR_MAC_VO_CW, 24, 2, 0x070003},
    {1, 0x30, HR_MAC_BK_CW, 0, 7, 0x1F000F},
    {0, 0xC0, HR_MAC_BE_CW, 8, 3, 0x1F000F},
};

// HT information element body: primary channel, then the byte with the
// secondary-channel offset (bits 0-1) and the any-width bit, then the
// operation mode.
constexpr u8 kHtInfoOffsetMask = 0x03;
constexpr u8 kHtInfoAnyWidth = 0x04;
constexpr u8 kSecondaryAbove = 1;
constexpr u8 kSecondaryBelow = 3;
constexpr u16 kHtCap40MhzIntolerant = 0x4000;
constexpr u16 kHtCapSupWidth2040 = 0x0002;
constexpr int kSecondaryDistance = 4;
constexpr int kLastHt40Channel = 13;

u32 window_of(u8 ecw)
{
    // 2^ECW - 1: ECW 4 gives 15. ECW 1 would give 1, which is folded to 0 like ECW 0, so those two
    // values count as "no window" in apply_wmm.
    u32 w = (1u << (ecw & 0x0F)) - 1;
    return w == 1 ? 0 : w;
}

void write_byte_field(u32 reg, u8 shift, u32 value)
{
    // The read-modify-write of one byte runs with the critical section held, so no other update
    // can fall between the read and the write and be lost.
    u32 saved = hlx_os_set_critical();
    HR_WRITE(reg, (HR_READ(reg) & ~(0xFFu << shift)) | (value & 0xFF) << shift);
    hlx_os_release_critical(saved);
}

// The channel type that follows the AP's secondary channel, where that
// channel exists here; HT20 otherwise.
int ht40_type(struct ieee80211_if_data *sdata, int primary, u8 offset)
{
    int secondary;
    int type;
    // Offset 1 puts the secondary channel 4 above the primary (primary 6 gives 10, HT40+). Offset
    // 3 puts it 4 below. Any other offset stays HT20.
    if (offset == kSecondaryAbove) {
        secondary = primary + kSecondaryDistance;
        type = IEEE80211_CHAN_HT40PLUS;
    } else if (offset == kSecondaryBelow) {
        secondary = primary - kSecondaryDistance;
        type = IEEE80211_CHAN_HT40MINUS;
    } else {
        return IEEE80211_CHAN_HT20;
    }
    // Secondary channels outside 1-13 fall back to HT20: primary 3 with offset 3 gives -1.
    if (secondary < 1 || secondary > kLastHt40Channel) {
        return IEEE80211_CHAN_HT20;
    }
    struct ieee80211_channel *chan = ieee80211_get_channel(sdata, ieee80211_channel_to_frequency(secondary));
    // The secondary channel must also be known to this interface and not disabled.
    if (!chan || (chan->flags & IEEE80211_CHAN_DISABLED)) {
        return IEEE80211_CHAN_HT20;
    }
    return type;
}

struct ieee80211_channel *channel_of(struct ieee80211_if_data *sdata, const struct ieee802_11_elems *elems)
{
    // Only a DS parameter element of exactly one byte is trusted for the channel. Otherwise the
    // configured channel is used, which can be null.
    if (elems->ds_params && elems->ds_params_len == 1) {
        return ieee80211_get_channel(sdata, ieee80211_channel_to_frequency(elems->ds_params[0]));
    }
    return sdata->conf.channel;
}

void record_bss(struct ieee80211_if_data *sdata, const u8 *frame, u32 len, struct ieee802_11_elems *elems,
                bool beacon, int rssi)
{
    struct ieee80211_channel *chan = channel_of(sdata, elems);
    // A frame whose channel cannot be resolved is not recorded in the BSS list.
    if (chan) {
        ieee80211_bss_info_update(sdata, frame, len, elems, chan, beacon ? 1 : 0, rssi);
    }
}

bool on_current_channel(const struct ieee80211_if_data *sdata, const struct ieee802_11_elems *elems)
{
    // False when the frame carries no one-byte DS parameter, so such frames never count as proof
    // of life.
    return elems->ds_params && elems->ds_params_len == 1 && elems->ds_params[0] == current_channel(sdata);
}

void probe_ap(struct ieee80211_if_data *sdata)
{
    struct ieee80211_if_managed *mgd = &sdata->mgd;
    // The poll flag is set before the request goes out. It is cleared by a beacon or probe
    // response on the current channel. If it is still set when the silence limit passes,
    // monitor_link drops the link.
    mgd->flags |= IEEE80211_STA_PROBEREQ_POLL;
    // Clamps the stored SSID length so the request never copies more than IEEE80211_MAX_SSID_LEN
    // bytes.
    u32 n = mgd->ssid_len <= IEEE80211_MAX_SSID_LEN ? mgd->ssid_len : IEEE80211_MAX_SSID_LEN;
    ieee80211_send_probe_req(sdata, mgd->bssid, mgd->ssid, n, nullptr, 0);
}

// A frame the AP sent us that ends the link: from the chosen BSSID, to us
// or to everyone.
bool drop_frame_acceptable(const struct ieee80211_if_data *sdata, const u8 *frame, u32 len)
{
    const struct ieee80211_if_managed *mgd = &sdata->mgd;
    // Accepts only while the MLME is not disabled and the frame has at least kDeauthMinLen bytes.
    // Transmitter and BSSID must both equal the joined BSSID, and the receiver must be our address
    // or broadcast.
    return mgd->state != IEEE80211_STA_MLME_DISABLED && len >= kDeauthMinLen &&
           same_addr(addr2(frame), mgd->bssid) && same_addr(addr3(frame), mgd->bssid) &&
           (same_addr(addr1(frame), sdata->addr) || is_broadcast(addr1(frame)));
}

// The directed part of the TIM: whether the AP buffers data for our AID.
bool tim_has_our_aid(const u8 *tim, u32 tim_len, u16 aid)
{
    // TIM body: DTIM count, DTIM period, bitmap control, then the partial virtual bitmap from byte
    // 3. Fewer than 4 bytes means there is no bitmap byte.
    if (!tim || tim_len < 4) {
        return false;
    }
    u32 index = aid / 8;
    // Bits 1-7 of bitmap control, masked in place, give the number of the first byte the partial
    // bitmap covers (N1).
    u32 n1 = tim[2] & 0xFE;
    // For example, AID 10 is byte 1, bit 2. With N1 0 and tim_len 5 the bitmap covers bytes 0-1,
    // so tim[4] bit 2 is tested. Bytes outside that range read as not buffered.
    if (index < n1 || index > n1 + tim_len - 4) {
        return false;
    }
    return (tim[3 + index - n1] & (1u << (aid & 7))) != 0;
}

// Sleep length of this beacon, in ticks.
u32 sleep_ticks(const struct ieee80211_if_data *sdata, const u8 *tim)
{
    // Starts from the listen interval in beacons and never sleeps past the next DTIM beacon.
    u32 n = sdata->conf.listen_interval;
    u32 dtim_count = tim[0];
    u32 dtim_period = tim[1];
    // A non-zero DTIM count is the number of beacons to the next DTIM, so a listen interval of 3
    // with count 2 sleeps 2 beacons.
    if (dtim_count != 0 && n >= dtim_count) {
        n = dtim_count;
    }
    // On a DTIM beacon (count 0) the cap is the full DTIM period.
    if (dtim_count == 0 && n >= dtim_period) {
        n = dtim_period;
    }
    // Beacons times beacon_int times ticks per second, divided by 1000. At 100 ticks per second, 2
    // beacons of interval 100 give 20 ticks.
    return n * HLX_OS_TICKS_PER_SEC * sdata->bss_conf.beacon_int / 1000;
}

bool power_save_applies(const struct ieee80211_if_data *sdata)
{
    const struct hlx_wif *wif = sdata->wif;
    // Power save runs only for an infrastructure interface with power save on and a supplicant
    // whose state is WPA_COMPLETED. The interface must also have a wif whose wlan_create is clear.
    return wif && !wif->wlan_create && (sdata->mode & IEEE80211_MODE_INFRA) && sdata->powersave && wif->wpa_s &&
           wif->wpa_s->wpa_state == WPA_COMPLETED;
}

}  // namespace

u32 apply_wmm(struct ieee80211_if_data *sdata, const u8 *p, u32 len)
{
    struct ieee80211_if_managed *mgd = &sdata->mgd;
    // Byte 4 is the WMM OUI subtype. Only the parameter element, at least 24 bytes long, is
    // applied.
    if (!(mgd->flags & IEEE80211_STA_WMM_ENABLED) || !p || len < kWmmParamLen ||
        p[4] != WLAN_OUI_SUBTYPE_WMM_PARAM) {
        return 0;
    }
    // The low nibble of the QoS info byte is the AP's parameter set count. Registers are rewritten
    // only when it differs from the last count applied.
    int count = p[6] & 0x0F;
    if (count == mgd->wmm_last_param_set) {
        return 0;
    }
    mgd->wmm_last_param_set = count;
    if (sdata->wif) {
        sdata->wif->wmm_set = 1;
    }
    // The admission-control mask is rebuilt from the new records, so an AC the AP no longer marks
    // is cleared.
    sdata->wmm_acm = 0;
    u32 window[4] = {0, 0, 0, 0};
    bool touched[4] = {false, false, false, false};
    for (u32 at = kWmmAcOffset; at + 4 <= kWmmParamLen; at += 4) {
        const u8 *rec = p + at;
        // ACI is in bits 5-6 of the ACI/AIFSN byte. Bit 4 is the admission-control flag and bits
        // 0-3 are the AIFSN.
        const AcRow &row = kAcRows[(rec[0] >> 5) & 0x03];
        if (rec[0] & 0x10) {
            sdata->wmm_acm |= row.acm_tids;
        }
        // ECWmin is in the low nibble, ECWmax in the high one. 0x43 gives CWmin 7 and CWmax 15,
        // written as 0x000F0007.
        u32 cw_min = window_of(rec[1] & 0x0F);
        u32 cw_max = window_of(rec[1] >> 4);
        u32 w = (cw_min == 0 && cw_max == 0) ? row.default_window : ((cw_min & 0x7FFF) | ((cw_max << 16) & 0x7FFF0000));
        // Windows are ORed per queue, so two records with the same ACI merge into one register
        // value.
        window[row.queue] |= w;
        touched[row.queue] = true;
        u8 aifsn = rec[0] & 0x0F;
        // Only the low byte of the TXOP limit (rec[2]) is written into this AC's byte.
        write_byte_field(HR_MAC_TXOP_0, row.shift, rec[2]);
        write_byte_field(HR_MAC_ASIF, row.shift, aifsn ? aifsn : row.default_aifsn);
    }
    // Contention-window registers are written after all records are read, and only for queues that
    // appeared in the element.
    for (const AcRow &row : kAcRows) {
        if (touched[row.queue]) {
            HR_WRITE(row.cw_reg, window[row.queue]);
        }
    }
    // WMM changes are never reported as BSS change bits.
    return 0;
}

u32 maybe_enable_ht(struct ieee80211_if_data *sdata, const struct ieee802_11_elems *elems)
{
    u32 flags = sdata->mgd.flags;
    // HT is considered only when the beacon has HT information and WMM parameters, WMM is enabled
    // and IEEE80211_STA_HT_FLAG_9 is set. The flag IEEE80211_STA_TKIP_WEP_USED must also be clear.
    if (!elems->ht_info_elem || !elems->wmm_param || !(flags & IEEE80211_STA_WMM_ENABLED) ||
        !(flags & IEEE80211_STA_HT_FLAG_9) || (flags & IEEE80211_STA_TKIP_WEP_USED)) {
        return 0;
    }
    // A missing HT capability element reads as 0, so the AP counts as not 40 MHz intolerant.
    u16 ap_cap = elems->ht_cap_elem ? le16(elems->ht_cap_elem) : 0;
    return ieee80211_enable_ht(sdata, elems->ht_info_elem, ap_cap);
}

void monitor_link(struct ieee80211_if_data *sdata)
{
    struct ieee80211_if_managed *mgd = &sdata->mgd;
    // Each monitoring step re-asserts the associated state before checking the link.
    mgd->state = IEEE80211_STA_MLME_ASSOCIATED;
    struct sta_info *ap = sta_info_get(sdata, mgd->bssid);
    // With no AP entry there is nothing to hold a reference to: disassociate and disable without
    // rearming the timer.
    if (!ap) {
        ieee80211_set_disassoc(sdata, 1, 1, kReasonPrevAuthNotValid);
        set_state(sdata, IEEE80211_STA_MLME_DISABLED);
        return;
    }
    u32 now = hlx_os_get_time();
    // The probe sent in an earlier step got no beacon or probe response within kBeaconLossTicks.
    // The AP reference is released before the link is torn down, and the timer is not rearmed.
    if ((mgd->flags & IEEE80211_STA_PROBEREQ_POLL) && time_after(now, mgd->last_beacon + kBeaconLossTicks)) {
        set_errno(kErrLowSignal);
        mgd->flags &= ~IEEE80211_STA_PROBEREQ_POLL;
        sta_info_put(ap);
        ieee80211_set_disassoc(sdata, 1, 1, kReasonPrevAuthNotValid);
        set_state(sdata, IEEE80211_STA_MLME_DISABLED);
        return;
    }
    u32 loss = sdata->powersave ? kBeaconLossPowerSaveTicks : kBeaconLossTicks;
    // A long beacon gap, or no frame from the AP for IEEE80211_PROBE_IDLE_TIME, sends a probe.
    // That sets the poll flag the check above waits on.
    if (time_after(now, mgd->last_beacon + loss) || time_after(now, ap->last_rx + IEEE80211_PROBE_IDLE_TIME)) {
        probe_ap(sdata);
    }
    if (time_after(now, sdata->tx.last_tx + kKeepAliveTicks) && (ap->flags & WLAN_STA_AUTHORIZED)) {
        // The null frame's power-management bit follows sdata->powersave.
        ieee80211_send_nullfunc(sdata, sdata->powersave ? 1 : 0);
        // The keep-alive counts as traffic: the next one is due in 40 s,
        // not at every monitoring step.
        sdata->tx.last_tx = now;
    }
    // Only this path rearms the monitoring timer; the two teardown paths above stop it.
    sta_info_put(ap);
    restart_timer(sdata, IEEE80211_MONITORING_INTERVAL);
}

void rx_beacon(struct ieee80211_if_data *sdata, const u8 *frame, u32 len, int rssi)
{
    struct ieee80211_if_managed *mgd = &sdata->mgd;
    // Only beacons from the joined BSSID on an associated infrastructure link are processed.
    if (len < kBeaconIeOffset || !(sdata->mode & IEEE80211_MODE_INFRA) ||
        !(mgd->flags & IEEE80211_STA_ASSOCIATED) || !same_addr(addr3(frame), mgd->bssid)) {
        return;
    }
    struct ieee802_11_elems elems;
    ieee802_11_parse_elems(frame + kBeaconIeOffset, len - kBeaconIeOffset, &elems);
    // The BSS entry is updated before the DS parameter check, so beacons without one still refresh
    // scan data.
    record_bss(sdata, frame, len, &elems, true, rssi);
    // Without a one-byte DS parameter, the beacon changes no link state: no WMM, ERP or HT update.
    if (!elems.ds_params || elems.ds_params_len != 1) {
        return;
    }
    // A beacon naming another channel still applies WMM, ERP and HT below but does not count as
    // proof of life.
    if (on_current_channel(sdata, &elems)) {
        mgd->last_beacon = hlx_os_get_time();
        mgd->flags &= ~IEEE80211_STA_PROBEREQ_POLL;
    }
    u32 changed = apply_wmm(sdata, elems.wmm_param, elems.wmm_param_len);
    // Capability field: 24-byte header, 8-byte timestamp, 2-byte beacon interval, so offset 34.
    u16 capab = le16(frame + 34);
    changed |= handle_bss_capability(sdata, capab, elems.erp_info != nullptr, elems.erp_info ? elems.erp_info[0] : 0);
    changed |= maybe_enable_ht(sdata, &elems);
    // Clears the per-beacon traffic counters. ieee80211_rx_mgmt_beacon_proc_dtim refuses to sleep
    // while either is non-zero.
    sdata->ps_tx_count = 0;
    sdata->ps_rx_count = 0;
    ieee80211_bss_info_change_notify(sdata, changed);
}

void rx_probe_resp(struct ieee80211_if_data *sdata, const u8 *frame, u32 len, int rssi)
{
    struct ieee80211_if_managed *mgd = &sdata->mgd;
    // Only responses addressed to our own address are taken, not broadcast ones.
    if (len < kBeaconIeOffset || !same_addr(addr1(frame), sdata->addr)) {
        return;
    }
    struct ieee802_11_elems elems;
    ieee802_11_parse_elems(frame + kBeaconIeOffset, len - kBeaconIeOffset, &elems);
    // Every such response updates the BSS list, even from other APs.
    record_bss(sdata, frame, len, &elems, false, rssi);
    if (!(mgd->flags & IEEE80211_STA_ASSOCIATED) || !same_addr(addr3(frame), mgd->bssid) ||
        !on_current_channel(sdata, &elems)) {
        return;
    }
    // A response from the joined AP on the current channel refreshes both the beacon time and the
    // AP's last_rx. That clears both conditions that make monitor_link probe.
    u32 now = hlx_os_get_time();
    mgd->last_beacon = now;
    mgd->flags &= ~IEEE80211_STA_PROBEREQ_POLL;
    struct sta_info *ap = sta_info_get(sdata, mgd->bssid);
    if (ap) {
        ap->last_rx = now;
        sta_info_put(ap);
    }
}

void rx_deauth(struct ieee80211_if_data *sdata, const u8 *frame, u32 len)
{
    struct ieee80211_if_managed *mgd = &sdata->mgd;
    if (!drop_frame_acceptable(sdata, frame, len)) {
        return;
    }
    // The reason code follows the 24-byte header.
    u16 reason = le16(frame + 24);
    if (mgd->flags & IEEE80211_STA_AUTHENTICATED) {
        set_errno(kErrLowSignal);
    }
    // The retry timer restarts only from authenticating through associated. This relies on those
    // states being contiguous in the enum.
    if (mgd->state >= IEEE80211_STA_MLME_AUTHENTICATE && mgd->state <= IEEE80211_STA_MLME_ASSOCIATED) {
        restart_timer(sdata, kRetryAfterDropTicks);
    }
    ieee80211_set_disassoc(sdata, 1, 0, reason);
    // Deauthentication also drops authentication, so a new attempt starts from the beginning.
    mgd->flags &= ~IEEE80211_STA_AUTHENTICATED;
}

void rx_disassoc(struct ieee80211_if_data *sdata, const u8 *frame, u32 len)
{
    struct ieee80211_if_managed *mgd = &sdata->mgd;
    if (!drop_frame_acceptable(sdata, frame, len)) {
        return;
    }
    u16 reason = le16(frame + 24);
    // Disassociation keeps authentication, and the retry timer restarts only when fully
    // associated.
    if (mgd->flags & IEEE80211_STA_ASSOCIATED) {
        set_errno(kErrLowSignal);
    }
    if (mgd->state == IEEE80211_STA_MLME_ASSOCIATED) {
        restart_timer(sdata, kRetryAfterDropTicks);
    }
    // Unlike rx_deauth, the first argument is 0 here.
    ieee80211_set_disassoc(sdata, 0, 0, reason);
}

}  // namespace hlx_mlme

using namespace hlx_mlme;

extern "C" {

u32 ieee80211_enable_ht(struct ieee80211_if_data *sdata, const u8 *ht_info, u16 ap_ht_cap_flags)
{
    const struct ieee80211_supported_band *band = sdata->conf.sband;
    int primary = ht_info ? ht_info[0] : -1;
    // HT is used only when the band supports it and the HT information's primary channel is the
    // current one; otherwise 11b/g rates apply.
    bool ht = ht_info && band && band->ht_cap.ht_supported && primary == current_channel(sdata);
    int type = IEEE80211_CHAN_NO_HT;
    if (ht) {
        sdata->rate_mode = RC_MODE_11N_HT20;
        type = IEEE80211_CHAN_HT20;
        // 40 MHz needs three things: the AP not 40 MHz intolerant, our band cap allowing 20/40,
        // and the AP's any-width bit set. ht40_type can still fall back to HT20.
        bool wide = !(ap_ht_cap_flags & kHtCap40MhzIntolerant) && (band->ht_cap.cap & kHtCapSupWidth2040) &&
                    (ht_info[1] & kHtInfoAnyWidth);
        if (wide) {
            type = ht40_type(sdata, primary, ht_info[1] & kHtInfoOffsetMask);
        }
    } else {
        sdata->rate_mode = RC_MODE_11BG;
    }
    // The rate table is refreshed on every call, even when nothing changed.
    sdata->rate_table = rc_get_rate_table(sdata->rate_mode);
    bool type_changed = type != sdata->channel_type;
    // The hardware is reconfigured only when the channel type actually changes, including a change
    // to NO_HT.
    if (type_changed) {
        sdata->channel_type = type;
        ieee80211_hw_config(sdata, IEEE80211_CONF_CHANGE_CHANNEL);
    }
    if (!ht) {
        return 0;
    }
    // HT operation mode is the little-endian word after the primary-channel and offset bytes.
    u16 opmode = le16(ht_info + 2);
    struct ieee80211_bss_conf *conf = &sdata->bss_conf;
    // BSS_CHANGED_HT is reported only when the mode or channel type changed, or on the first HT
    // beacon after the mode was invalidated.
    if (opmode == conf->ht_operation_mode && !type_changed && sdata->ht_opmode_valid) {
        return 0;
    }
    // The low two bits of the operation mode are the HT protection mode.
    conf->ht_protection = opmode & 0x3;
    conf->ht_operation_mode = opmode;
    sdata->ht_opmode_valid = 1;
    return BSS_CHANGED_HT;
}

void ieee80211_rx_mgmt_beacon_proc_dtim(struct ieee80211_if_data *sdata, const u8 *mgmt,
                                        struct ieee802_11_elems *elems)
{
    (void)mgmt;
    if (!sdata || !elems) {
        return;
    }
    // The recorded null-frame sequence is cleared on every beacon, even when power save does not
    // apply.
    sdata->ps_null_seq_num = 0;
    if (!power_save_applies(sdata)) {
        return;
    }
    // The AP buffers unicast data for us, so poll for it and stay awake.
    if (tim_has_our_aid(elems->tim, elems->tim_len, sdata->bss_conf.aid)) {
        sdata->pspolling = 1;
        ieee80211_send_pspoll(sdata);
        return;
    }
    const u8 *tim = elems->tim;
    // Bit 0 of bitmap control marks buffered group traffic. That bit, a pending probe, a scan, or
    // any traffic since the last beacon keeps the station awake.
    if (!tim || (tim[2] & 0x01) || (sdata->mgd.flags & IEEE80211_STA_PROBEREQ_POLL) || sdata->scanning ||
        sdata->ps_tx_count || sdata->ps_rx_count) {
        return;
    }
    sdata->ps_sleep_time = sleep_ticks(sdata, tim);
    sdata->ps_start_time = hlx_os_get_time();
    if (!sdata->ps_null_snd) {
        // The sequence number shifted right by 4 is stored before the null frame goes out.
        sdata->ps_null_seq_num = sdata->sequence_number >> 4;
        ieee80211_send_nullfunc(sdata, sdata->powersave ? 1 : 0);
    }
    // The sleep length and start time must be set before this call.
    hlx_wl_power_save(sdata, tim);
}

}  // extern "C"
