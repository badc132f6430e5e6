// Station MLME: authentication, association and what the station takes over
// from the AP when the association succeeds (rates, HT, WMM, ERP).
#include <string.h>

#include "hlx_keys.h"
#include "hlx_mem.h"
#include "hlx_sta_table.h"
#include "hlx_wl_bss.h"
#include "hlx_wl_hw.h"
#include "hlx_wl_mgmt.h"
#include "hlx_wl_mlme_internal.h"
#include "hlx_wl_rc.h"

namespace hlx_mlme {

namespace {

constexpr int kShortKeyAfterTries = 3;
constexpr u16 kStatusListenIntervalTooLarge = 51;
constexpr u16 kAidMask = 0x3FFF;
constexpr u16 kCapShortPreamble = 0x0020;
constexpr u16 kCapShortSlot = 0x0400;
constexpr u8 kErpUseProtection = 0x02;
constexpr u8 kErpBarkerPreamble = 0x04;
constexpr u16 kHtCapSmPs = 0x000C;
constexpr u16 kRate11M = 110;  // 100 kb/s
constexpr u32 kCipherWep40 = 2;
constexpr u32 kCipherWep104 = 32;

// Rates of one rates element: band rate bits into *supp, basic ones into
// *basic; true when a rate above 11 Mb/s was seen.
bool take_rates(const struct ieee80211_supported_band *band, const u8 *rates, u32 n, u32 *supp, u32 *basic)
{
    bool above_11m = false;
    for (u32 i = 0; rates && i < n; ++i) {
        // Rates come in 500 kb/s units with bit 7 marking a basic rate; times 5 gives 100 kb/s.
        // Example: 0x96 gives 22 * 5 = 110 (11 Mb/s, basic), and 0x6C gives 540 (54 Mb/s, above
        // 11).
        u16 rate = (u16)((rates[i] & 0x7F) * 5);
        if (rate > kRate11M) {
            above_11m = true;
        }
        // j stays below 32 because the masks are u32 bit sets indexed by band rate; a rate
        // matching no band entry only affects the return value.
        for (int j = 0; band && band->bitrates && j < band->n_bitrates && j < 32; ++j) {
            if (band->bitrates[j].bitrate == rate) {
                *supp |= 1u << j;
                if (rates[i] & 0x80) {
                    *basic |= 1u << j;
                }
            }
        }
    }
    return above_11m;
}

void apply_rates(struct ieee80211_if_data *sdata, struct sta_info *sta, const struct ieee802_11_elems *elems)
{
    const struct ieee80211_supported_band *band = sdata->conf.sband;
    u32 supp = 0;
    u32 basic = 0;
    bool g = take_rates(band, elems->supp_rates, elems->supp_rates_len, &supp, &basic);
    // The call is the left operand so it always runs; with g first, short-circuiting would skip
    // the extended rates whenever the first element already had a rate above 11 Mb/s.
    g = take_rates(band, elems->ext_supp_rates, elems->ext_supp_rates_len, &supp, &basic) || g;
    sta->supp_rates = supp;
    // The basic-rate mask is replaced, not merged, with what this response offers.
    sdata->bss_conf.basic_rates = basic;
    if (g) {
        sdata->flags |= IEEE80211_SDATA_OPERATING_GMODE;
    } else {
        sdata->flags &= ~IEEE80211_SDATA_OPERATING_GMODE;
    }
}

// Keeps the response's elements for the association event. False when no
// memory was left (the attempt then waits for the next try).
bool keep_resp_ies(struct ieee80211_if_managed *mgd, const u8 *ies, u32 len)
{
    // The new copy is made before the old one is freed, so on failure the previous elements stay
    // in place; a length of 0 stores NULL.
    u8 *copy = nullptr;
    if (len) {
        copy = static_cast<u8 *>(mem_alloc_debug(len));
        if (!copy) {
            return false;
        }
        memcpy(copy, ies, len);
    }
    mem_free_debug(mgd->assocresp_ies);
    mgd->assocresp_ies = copy;
    mgd->assocresp_ies_len = len;
    return true;
}

// With a WEP pairwise cipher the first default key present is the one the
// link uses; it is programmed for the AP.
void program_wep_default_key(struct ieee80211_if_data *sdata, struct sta_info *ap)
{
    if (sdata->pairwise_cipher != kCipherWep40 && sdata->pairwise_cipher != kCipherWep104) {
        return;
    }
    // key_sem is held while the four slots are scanned and the key is set; only the first
    // non-empty slot becomes the default key.
    hlx_os_sem_acquire(sdata->key_sem, HLX_OS_WAIT_FOREVER);
    for (int i = 0; i < 4; ++i) {
        struct ieee80211_key *key = sdata->keys[i];
        if (key) {
            key->default_key = true;
            sdata->default_key = key;
            hlx_wl_hw_set_key(sdata, key, ap);
            break;
        }
    }
    hlx_os_sem_release(sdata->key_sem);
}

void raise_assoc_event(struct ieee80211_if_data *sdata, bool reassoc)
{
    struct ieee80211_if_managed *mgd = &sdata->mgd;
    struct hlx_wif *wif = sdata->wif;
    // The event is skipped when neither request nor response elements exist or the interface has
    // no assoc callback.
    if (!(mgd->assocreq_ies || mgd->assocresp_ies) || !wif || !wif->ops || !wif->ops->assoc) {
        return;
    }
    struct wl_event_assoc_info info;
    memset(&info, 0, sizeof(info));
    info.reassoc = reassoc ? 1 : 0;
    info.req_ies = mgd->assocreq_ies;
    info.req_ies_len = mgd->assocreq_ies_len;
    info.resp_ies = mgd->assocresp_ies;
    info.resp_ies_len = mgd->assocresp_ies_len;
    info.addr = mgd->bssid;
    // Frequency 0 is reported when no channel is configured.
    info.frequency = sdata->conf.channel ? sdata->conf.channel->center_freq : 0;
    wif->ops->assoc(wif, &info);
}

// Marks the link up: BSS timing and capability, the held entry pinned, the
// event, the WEP key and the hardware told.
void set_associated(struct ieee80211_if_data *sdata, struct sta_info *ap, u32 changed, bool reassoc)
{
    struct ieee80211_if_managed *mgd = &sdata->mgd;
    mgd->flags |= IEEE80211_STA_ASSOCIATED;
    // When the BSS choice already took a reference, it is reused, so at most one reference is held
    // here.
    if (!g_state.bss) {
        // An attempt not started by the BSS choice: hold the table's entry
        // from here on.
        g_state.bss = ieee80211_bss_get(sdata, mgd->bssid);
    }
    struct ieee80211_bss *bss = g_state.bss;
    // Without a table entry, beacon timing and ERP settings keep their earlier values and only the
    // fixed change bits are reported.
    if (bss) {
        sdata->bss_conf.beacon_int = bss->beacon_interval;
        sdata->bss_conf.timestamp = bss->tsf;
        sdata->bss_conf.dtim_period = bss->dtim_period;
        changed |= handle_bss_capability(sdata, bss->capability, bss->has_erp_value, bss->erp_value);
        bss->hold = true;
    }
    mgd->flags |= IEEE80211_STA_PREV_BSSID_SET;
    memcpy(mgd->prev_bssid, mgd->bssid, 6);
    raise_assoc_event(sdata, reassoc);
    program_wep_default_key(sdata, ap);
    sdata->bss_conf.assoc = 1;
    sdata->bss_conf.bssid = mgd->bssid;
    g_state.was_associated = true;
    g_state.assoc_time = hlx_os_get_time();
    // The bits from WMM, HT and ERP collected by the callers arrive here, so the hardware gets a
    // single notify for the whole association.
    changed |= BSS_CHANGED_ASSOC | BSS_CHANGED_BASIC_RATES | BSS_CHANGED_BEACON_INT | BSS_CHANGED_BSSID;
    ieee80211_bss_info_change_notify(sdata, changed);
}

// Steps 4-8 of a successful response: the AP's station entry and all the
// station takes over. False when the entry could not be made.
bool take_over(struct ieee80211_if_data *sdata, const struct ieee802_11_elems *elems, u16 capab, u16 aid,
               bool reassoc)
{
    struct ieee80211_if_managed *mgd = &sdata->mgd;
    // The return value is ignored by rx_assoc_resp; without an entry the state stays ASSOCIATE and
    // the association timer's next step sends the request again.
    struct sta_info *ap = sta_info_add_with_mode(sdata, mgd->bssid, STA_INFO_MODE_JOINED_AP);
    if (!ap) {
        return false;
    }
    ap->last_rx = hlx_os_get_time();
    ap->flags |= WLAN_STA_ASSOC;
    // Without CONTROL_PORT the AP is authorized at once; otherwise the flag stays clear here.
    if (!(mgd->flags & IEEE80211_STA_CONTROL_PORT)) {
        ap->flags |= WLAN_STA_AUTHORIZED;
    }
    apply_rates(sdata, ap, elems);
    // Cleared first so that no HT capability remains when the AP sends no HT element or TKIP or
    // WEP is in use.
    memset(&ap->ht_cap, 0, sizeof(ap->ht_cap));
    if (elems->ht_cap_elem && !(mgd->flags & IEEE80211_STA_TKIP_WEP_USED)) {
        ieee80211_ht_cap_ie_to_sta_ht_cap(sdata->conf.sband, elems->ht_cap_elem, &ap->ht_cap);
    }
    if (mgd->flags & IEEE80211_STA_MFP_ENABLED) {
        ap->flags |= WLAN_STA_MFP;
    }
    // QoS is on when the AP sent either WMM element, but the WME flag and the parameters need the
    // parameter element.
    sdata->bss_conf.qos_enabled = elems->wmm_info || elems->wmm_param;
    u32 changed = 0;
    if (elems->wmm_param) {
        ap->flags |= WLAN_STA_WME;
        changed |= apply_wmm(sdata, elems->wmm_param, elems->wmm_param_len);
    }
    // WMM and HT run before set_associated so their change bits join its notify.
    changed |= maybe_enable_ht(sdata, elems);
    // Rate control starts only after supp_rates and ht_cap are filled in, so it sees the AP's
    // final rates.
    ieee80211_rate_control_init(sdata, ap);
    sdata->bss_conf.aid = aid;
    sdata->bss_conf.assoc_capability = capab;
    set_associated(sdata, ap, changed, reassoc);
    // Set just before monitor_link so the link check counts beacon loss from the moment of
    // association.
    mgd->last_beacon = hlx_os_get_time();
    monitor_link(sdata);
    return true;
}

void auth_completed(struct ieee80211_if_data *sdata)
{
    sdata->mgd.flags |= IEEE80211_STA_AUTHENTICATED;
    associate(sdata);
}

// Shared key, transaction 2: the challenge goes back encrypted.
void answer_challenge(struct ieee80211_if_data *sdata, const u8 *frame, u32 len)
{
    struct ieee802_11_elems elems;
    // rx_auth has ensured len >= kAuthMinLen, so the subtraction cannot wrap; the elements follow
    // the three fixed fields.
    ieee802_11_parse_elems(frame + kAuthMinLen, len - kAuthMinLen, &elems);
    if (!elems.challenge) {
        return;
    }
    // The element is sent back whole, with its ID and length, so 2 is added to the body length;
    // the final 1 requests encryption.
    const u8 *element = elems.challenge - 2;  // ID and length in front of the body
    ieee80211_send_auth(sdata, 3, WLAN_AUTH_SHARED_KEY, element, (u32)elems.challenge_len + 2, sdata->mgd.bssid,
                        1);
    // Only a transaction-4 reply is accepted after this, and it completes authentication.
    sdata->mgd.auth_transaction = 4;
}

}  // namespace

u32 handle_bss_capability(struct ieee80211_if_data *sdata, u16 capab, bool erp_valid, u8 erp)
{
    struct ieee80211_bss_conf *conf = &sdata->bss_conf;
    // Example: ERP 0x06 gives CTS protection on and a long preamble; without an ERP element, CTS
    // is off and the preamble follows capability bit 0x0020.
    bool cts = erp_valid && (erp & kErpUseProtection);
    bool preamble = erp_valid ? !(erp & kErpBarkerPreamble) : (capab & kCapShortPreamble) != 0;
    bool slot = (capab & kCapShortSlot) != 0;
    // Only the settings that differ from bss_conf are reported, so a repeated call with the same
    // values returns 0.
    u32 changed = 0;
    if (cts != conf->use_cts_prot) {
        conf->use_cts_prot = cts;
        changed |= BSS_CHANGED_ERP_CTS_PROT;
    }
    if (preamble != conf->use_short_preamble) {
        conf->use_short_preamble = preamble;
        changed |= BSS_CHANGED_ERP_PREAMBLE;
    }
    if (slot != conf->use_short_slot) {
        conf->use_short_slot = slot;
        changed |= BSS_CHANGED_ERP_SLOT;
    }
    return changed;
}

void authenticate(struct ieee80211_if_data *sdata)
{
    struct ieee80211_if_managed *mgd = &sdata->mgd;
    // The counter goes up before the check: tries 1-6 send a request and the seventh call ends the
    // attempt.
    if (++mgd->auth_tries > IEEE80211_AUTH_MAX_TRIES) {
        end_attempt(sdata);
        return;
    }
    mgd->state = IEEE80211_STA_MLME_AUTHENTICATE;
    // Open authentication is used for tries 1-3, then shared key for tries 4-6; once switched, the
    // algorithm stays shared key.
    if (mgd->auth_alg == WLAN_AUTH_OPEN && mgd->auth_tries > kShortKeyAfterTries) {
        mgd->auth_alg = WLAN_AUTH_SHARED_KEY;
    }
    ieee80211_send_auth(sdata, 1, (u16)mgd->auth_alg, nullptr, 0, mgd->bssid, 0);
    // rx_auth accepts only the reply with this transaction number and the same algorithm.
    mgd->auth_transaction = 2;
    restart_timer(sdata, IEEE80211_AUTH_TIMEOUT);
}

void associate(struct ieee80211_if_data *sdata)
{
    struct ieee80211_if_managed *mgd = &sdata->mgd;
    // At most 3 association requests per attempt; the fourth call ends it with error 3.
    if (++mgd->assoc_tries > IEEE80211_ASSOC_MAX_TRIES) {
        end_attempt(sdata);
        return;
    }
    mgd->state = IEEE80211_STA_MLME_ASSOCIATE;
    ieee80211_send_assoc(sdata);
    restart_timer(sdata, IEEE80211_ASSOC_TIMEOUT);
}

void rx_auth(struct ieee80211_if_data *sdata, const u8 *frame, u32 len)
{
    struct ieee80211_if_managed *mgd = &sdata->mgd;
    // Besides the length, both the transmitter and addr3 must be the chosen BSSID, so frames from
    // other stations are ignored.
    if (mgd->state != IEEE80211_STA_MLME_AUTHENTICATE || len < kAuthMinLen ||
        !same_addr(addr2(frame), mgd->bssid) || !same_addr(addr3(frame), mgd->bssid)) {
        return;
    }
    u16 alg = le16(frame + 24);
    u16 transaction = le16(frame + 26);
    u16 status = le16(frame + 28);
    // A reply to an earlier algorithm or to an out-of-order step is dropped without changing any
    // state.
    if (alg != mgd->auth_alg || (int)transaction != mgd->auth_transaction) {
        return;
    }
    if (status != 0) {
        // A refusal changes no state, so the pending authentication timer resends it up to the try
        // limit.
        set_errno(kErrLowSignal);
        return;  // the timer tries again
    }
    switch (alg) {
    case WLAN_AUTH_SHARED_KEY:
        if (transaction == 2) {
            answer_challenge(sdata, frame, len);
        } else if (transaction == 4) {
            auth_completed(sdata);
        }
        break;
    case WLAN_AUTH_OPEN:
    case WLAN_AUTH_FT:
    case WLAN_AUTH_LEAP:
        auth_completed(sdata);
        break;
    default:
        break;
    }
}

void rx_assoc_resp(struct ieee80211_if_data *sdata, const u8 *frame, u32 len, bool reassoc)
{
    struct ieee80211_if_managed *mgd = &sdata->mgd;
    if (mgd->state != IEEE80211_STA_MLME_ASSOCIATE || len < kAssocRespIeOffset ||
        !same_addr(addr2(frame), mgd->bssid) || !same_addr(addr3(frame), mgd->bssid)) {
        return;
    }
    u16 capab = le16(frame + 24);
    u16 status = le16(frame + 26);
    // The top two bits of the AID field are masked off; for example, 0xC001 gives AID 1.
    u16 aid = (u16)(le16(frame + 28) & kAidMask);
    const u8 *ies = frame + kAssocRespIeOffset;
    u32 ies_len = len - kAssocRespIeOffset;
    struct ieee802_11_elems elems;
    ieee802_11_parse_elems(ies, ies_len, &elems);
    if (status != 0) {
        set_errno(kErrLowSignal);
        mgd->flags &= ~IEEE80211_STA_PREV_BSSID_SET;
        if (status == kStatusListenIntervalTooLarge) {
            // Status 51 (listen interval too large) drops the listen interval to 1 for the next
            // request that the timer sends.
            sdata->conf.listen_interval = 1;
        }
        return;  // the timer tries again
    }
    // A response without a supported rates element, or one whose elements cannot be kept, is
    // ignored and the timer retries.
    if (!elems.supp_rates || !keep_resp_ies(mgd, ies, ies_len)) {
        return;
    }
    mgd->aid = aid;
    mgd->ap_capab = capab;
    take_over(sdata, &elems, capab, aid, reassoc);
}

}  // namespace hlx_mlme

using namespace hlx_mlme;

extern "C" {

void ieee80211_ht_cap_ie_to_sta_ht_cap(const struct ieee80211_supported_band *sband, const u8 *ht_cap_ie,
                                       struct ieee80211_sta_ht_cap *ht_cap)
{
    // Zeroed first, so without band HT support or an element the result is no HT.
    memset(ht_cap, 0, sizeof(*ht_cap));
    if (!sband || !ht_cap_ie || !sband->ht_cap.ht_supported) {
        return;
    }
    const struct ieee80211_sta_ht_cap *own = &sband->ht_cap;
    u16 ap_cap = le16(ht_cap_ie);
    ht_cap->ht_supported = true;
    // Capabilities are the bits both sides have, except the SM power-save bits (0x000C), which
    // always come from our own band.
    ht_cap->cap = (u16)((ap_cap & own->cap & ~kHtCapSmPs) | (own->cap & kHtCapSmPs));
    // Byte 2 holds the A-MPDU parameters: for example, 0x17 gives factor 3 and density 5.
    ht_cap->ampdu_factor = ht_cap_ie[2] & 0x03;
    ht_cap->ampdu_density = (ht_cap_ie[2] >> 2) & 0x07;
    // MCS 0-7 (rx mask byte 0) where both have them; MCS 32 (byte 4 bit 0)
    // only when both have it.
    ht_cap->mcs.rx_mask[0] = (u8)(ht_cap_ie[3] & own->mcs.rx_mask[0]);
    // Byte 3 + 4 of the element is rx mask byte 4; only its bit 0 (MCS 32) is kept.
    ht_cap->mcs.rx_mask[4] = (u8)(ht_cap_ie[3 + 4] & own->mcs.rx_mask[4] & 0x01);
}

}  // extern "C"
