// 802.11 helpers shared by the driver objects: the element parser, header
// lengths, the BSSID of a frame, channel arithmetic, the interface band's
// channels and rates, the elements of the soft AP's beacon and reference
// counts.
#include "hlx_wl_util.h"

#include "hlx_os.h"
#include "hlx_wl_core.h"

#include <string.h>

namespace {

constexpr u8 kWfaOui[3] = {0x00, 0x50, 0xf2};

// Stores one element, replacing an earlier one of the same kind.
void keep(const u8 *&ptr, u8 &len, const u8 *body, u8 elen)
{
    ptr = body;
    len = elen;
}

bool ssid_acceptable(const u8 *body, u8 elen)
{
    return elen == 0 || (body[0] != 0 && elen <= IEEE80211_MAX_SSID_LEN);
}

void parse_vendor(struct ieee802_11_elems *elems, const u8 *body, u8 elen)
{
    if (elen < 4 || memcmp(body, kWfaOui, sizeof(kWfaOui)) != 0)
        return;
    switch (body[3]) {
    case WLAN_OUI_TYPE_MICROSOFT_WPA:
        keep(elems->wpa, elems->wpa_len, body, elen);
        break;
    case WLAN_OUI_TYPE_MICROSOFT_WMM:
        if (elen <= 4)
            break;
        if (body[4] == WLAN_OUI_SUBTYPE_WMM_INFO)
            keep(elems->wmm_info, elems->wmm_info_len, body, elen);
        else if (body[4] == WLAN_OUI_SUBTYPE_WMM_PARAM)
            keep(elems->wmm_param, elems->wmm_param_len, body, elen);
        break;
    case WLAN_OUI_TYPE_MICROSOFT_WPS:
        keep(elems->wps_ie, elems->wps_ie_len, body, elen);
        break;
    default:
        break;
    }
}

void parse_one(struct ieee802_11_elems *elems, u8 id, const u8 *body, u8 elen)
{
    switch (id) {
    case WLAN_EID_SSID:
        if (elems->ssid == nullptr && ssid_acceptable(body, elen))
            keep(elems->ssid, elems->ssid_len, body, elen);
        break;
    case WLAN_EID_SUPP_RATES:
        keep(elems->supp_rates, elems->supp_rates_len, body, elen);
        break;
    case WLAN_EID_FH_PARAMS:
        keep(elems->fh_params, elems->fh_params_len, body, elen);
        break;
    case WLAN_EID_DS_PARAMS:
        keep(elems->ds_params, elems->ds_params_len, body, elen);
        break;
    case WLAN_EID_CF_PARAMS:
        keep(elems->cf_params, elems->cf_params_len, body, elen);
        break;
    case WLAN_EID_TIM:
        keep(elems->tim, elems->tim_len, body, elen);
        break;
    case WLAN_EID_IBSS_PARAMS:
        keep(elems->ibss_params, elems->ibss_params_len, body, elen);
        break;
    case WLAN_EID_COUNTRY:
        keep(elems->country_elem, elems->country_elem_len, body, elen);
        break;
    case WLAN_EID_CHALLENGE:
        keep(elems->challenge, elems->challenge_len, body, elen);
        break;
    case WLAN_EID_PWR_CONSTRAINT:
        keep(elems->pwr_constr_elem, elems->pwr_constr_elem_len, body, elen);
        break;
    case WLAN_EID_CHANNEL_SWITCH:
        keep(elems->ch_switch_elem, elems->ch_switch_elem_len, body, elen);
        break;
    case WLAN_EID_ERP_INFO:
        keep(elems->erp_info, elems->erp_info_len, body, elen);
        break;
    case WLAN_EID_HT_CAPABILITY:
        if (elen >= IEEE80211_HT_CAP_ELEM_LEN)
            keep(elems->ht_cap_elem, elems->ht_cap_elem_len, body, elen);
        break;
    case WLAN_EID_RSN:
        keep(elems->rsn, elems->rsn_len, body, elen);
        break;
    case WLAN_EID_EXT_SUPP_RATES:
        keep(elems->ext_supp_rates, elems->ext_supp_rates_len, body, elen);
        break;
    case WLAN_EID_TIMEOUT_INTERVAL:
        keep(elems->timeout_int, elems->timeout_int_len, body, elen);
        break;
    case WLAN_EID_HT_INFORMATION:
        if (elen >= IEEE80211_HT_INFO_ELEM_LEN)
            keep(elems->ht_info_elem, elems->ht_info_elem_len, body, elen);
        break;
    case WLAN_EID_VENDOR_SPECIFIC:
        parse_vendor(elems, body, elen);
        break;
    default:
        break;
    }
}

inline u16 frame_type(u16 fc)
{
    return fc & IEEE80211_FCTL_FTYPE;
}

inline u16 frame_subtype(u16 fc)
{
    return fc & IEEE80211_FCTL_STYPE;
}

inline bool has_four_addresses(u16 fc)
{
    return (fc & (IEEE80211_FCTL_TODS | IEEE80211_FCTL_FROMDS)) ==
           (IEEE80211_FCTL_TODS | IEEE80211_FCTL_FROMDS);
}

constexpr unsigned kAddr1 = 4, kAddr2 = 10, kAddr3 = 16;

void add_rates(u32 &set, const ieee80211_supported_band *sband, const u8 *rates, u8 count)
{
    if (rates == nullptr)
        return;
    // The set has one bit per band rate; a band larger than that cannot be
    // represented and its extra rates are left out.
    const int n = sband->n_bitrates < 32 ? sband->n_bitrates : 32;
    for (u8 i = 0; i < count; ++i) {
        const int rate = (rates[i] & 0x7f) * 5; // 500 kb/s units to 100 kb/s
        for (int j = 0; j < n; ++j) {
            if (sband->bitrates[j].bitrate == rate)
                set |= 1u << j;
        }
    }
}

// The element of the installed beacon with the given kind and body length,
// as a pointer to its ID byte.
u8 *beacon_element(u8 id, u8 body_len)
{
    ieee80211_if_data *sdata = hlx_get_ieee80211_if_data();
    if (sdata == nullptr || sdata->ap.head == nullptr || sdata->ap.len <= HLX_WL_BEACON_IE_OFFSET)
        return nullptr;
    u8 *ies = sdata->ap.head + HLX_WL_BEACON_IE_OFFSET;
    ieee802_11_elems elems;
    ieee802_11_parse_elems(ies, sdata->ap.len - HLX_WL_BEACON_IE_OFFSET, &elems);
    const u8 *body = id == WLAN_EID_TIM ? elems.tim : elems.ds_params;
    const u8 len = id == WLAN_EID_TIM ? elems.tim_len : elems.ds_params_len;
    if (body == nullptr || len != body_len)
        return nullptr;
    return ies + (body - ies) - 2;
}

} // namespace

extern "C" {

int ieee802_11_parse_elems(const u8 *start, u32 len, struct ieee802_11_elems *elems)
{
    if (elems == nullptr)
        return -1;
    memset(elems, 0, sizeof(*elems));
    if (start == nullptr)
        return len == 0 ? 0 : -1;
    elems->ie_start = start;
    elems->total_len = len;

    const u8 *pos = start;
    u32 left = len;
    while (left >= 2) {
        const u8 id = pos[0];
        const u8 elen = pos[1];
        left -= 2;
        pos += 2;
        if (elen > left)
            return -1;
        parse_one(elems, id, pos, elen);
        left -= elen;
        pos += elen;
    }
    return left == 0 ? 0 : -1;
}

unsigned int ieee80211_hdrlen(u16 fc)
{
    switch (frame_type(fc)) {
    case IEEE80211_FTYPE_DATA: {
        unsigned int len = has_four_addresses(fc) ? 30 : 24;
        if (frame_subtype(fc) & IEEE80211_STYPE_QOS_DATA) {
            len += 2;
            // The HT control field follows the QoS control field only.
            if (fc & IEEE80211_FCTL_ORDER)
                len += 4;
        }
        return len;
    }
    case IEEE80211_FTYPE_CTL:
        if (frame_subtype(fc) == IEEE80211_STYPE_CTS || frame_subtype(fc) == IEEE80211_STYPE_ACK)
            return 10;
        return 16;
    default:
        return 24;
    }
}

const u8 *ieee80211_get_bssid(const u8 *hdr, u32 len, int mode)
{
    if (hdr == nullptr || len < 16)
        return nullptr;
    const u16 fc = static_cast<u16>(hdr[0] | (hdr[1] << 8));
    switch (frame_type(fc)) {
    case IEEE80211_FTYPE_DATA:
        if (len < 24 || has_four_addresses(fc))
            return nullptr;
        if (fc & IEEE80211_FCTL_TODS)
            return hdr + kAddr1;
        if (fc & IEEE80211_FCTL_FROMDS)
            return hdr + kAddr2;
        return hdr + kAddr3;
    case IEEE80211_FTYPE_MGMT:
        return len >= 24 ? hdr + kAddr3 : nullptr;
    case IEEE80211_FTYPE_CTL:
        if (frame_subtype(fc) == IEEE80211_STYPE_PSPOLL)
            return hdr + kAddr1;
        if (frame_subtype(fc) == IEEE80211_STYPE_BACK_REQ && (mode & IEEE80211_MODE_INFRA))
            return hdr + kAddr2;
        return nullptr;
    default:
        return nullptr;
    }
}

int ieee80211_channel_to_frequency(int chan)
{
    if (chan < 1)
        return 0;
    if (chan < 14)
        return 2407 + chan * 5;
    if (chan == 14)
        return 2484;
    return 5000 + chan * 5;
}

int ieee80211_frequency_to_channel(int freq)
{
    if (freq == 2484)
        return 14;
    if (freq >= 2412 && freq <= 2472)
        return (freq - 2407) / 5;
    if (freq > 5000)
        return freq / 5 - 1000;
    return 0;
}

struct ieee80211_channel *ieee80211_get_channel(struct ieee80211_if_data *sdata, int freq)
{
    if (sdata == nullptr || sdata->conf.sband == nullptr)
        return nullptr;
    ieee80211_supported_band *sband = sdata->conf.sband;
    for (int i = 0; i < sband->n_channels; ++i) {
        if (sband->channels[i].center_freq == freq)
            return &sband->channels[i];
    }
    return nullptr;
}

int ieee80211_set_freq(struct ieee80211_if_data *sdata, int freqMHz)
{
    ieee80211_channel *chan = ieee80211_get_channel(sdata, freqMHz);
    if (chan == nullptr || (chan->flags & IEEE80211_CHAN_DISABLED))
        return -1;
    if ((sdata->mode & IEEE80211_MODE_IBSS) && (chan->flags & IEEE80211_CHAN_NO_IBSS))
        return -1;
    sdata->channel = chan;
    sdata->channel_type = IEEE80211_CHAN_NO_HT;
    if (!sdata->scanning)
        ieee80211_hw_config(sdata, IEEE80211_CONF_CHANGE_CHANNEL);
    return 0;
}

u32 ieee80211_sta_get_rates(struct ieee80211_if_data *sdata, const struct ieee802_11_elems *elems)
{
    if (sdata == nullptr || sdata->conf.sband == nullptr || elems == nullptr)
        return 0;
    u32 set = 0;
    add_rates(set, sdata->conf.sband, elems->supp_rates, elems->supp_rates_len);
    add_rates(set, sdata->conf.sband, elems->ext_supp_rates, elems->ext_supp_rates_len);
    return set;
}

u8 *ieee80211_beacon_get(struct ieee80211_if_data *sdata)
{
    if (sdata == nullptr || !(sdata->mode & IEEE80211_MODE_AP))
        return nullptr;
    return sdata->ap.head;
}

u8 *ieee80211_get_tim_ie(void)
{
    return beacon_element(WLAN_EID_TIM, 4);
}

u8 *ieee80211_get_ds_ie(void)
{
    return beacon_element(WLAN_EID_DS_PARAMS, 1);
}

const char *ieee80211_ssid_txt(const u8 *ssid, u32 ssid_len)
{
    static char text[IEEE80211_MAX_SSID_LEN + 1];
    if (ssid == nullptr)
        ssid_len = 0;
    if (ssid_len > IEEE80211_MAX_SSID_LEN)
        ssid_len = IEEE80211_MAX_SSID_LEN;
    for (u32 i = 0; i < ssid_len; ++i)
        text[i] = (ssid[i] >= 0x20 && ssid[i] <= 0x7e) ? static_cast<char>(ssid[i]) : '_';
    text[ssid_len] = '\0';
    return text;
}

void kref_init(struct kref *kref)
{
    hlx_kref_set(kref, 1);
}

void kref_set(struct kref *kref, int num)
{
    hlx_kref_set(kref, num);
}

void kref_get(struct kref *kref)
{
    hlx_kref_get(kref);
}

int kref_put(struct kref *kref, void (*release)(struct kref *kref))
{
    return hlx_kref_put(kref, release);
}

} // extern "C"
