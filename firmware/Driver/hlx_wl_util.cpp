// 802.11 helpers shared by the driver objects: the element parser, header
// lengths, the BSSID of a frame, channel arithmetic, the interface band's
// channels and rates, the elements of the soft AP's beacon and reference
// counts.
#include "hlx_wl_util.h"

#include "hlx_chip.h"
#include "hlx_mem.h"
#include "hlx_os.h"
#include "hlx_wl_core.h"

#include <string.h>

namespace {

constexpr u8 kWfaOui[3] = {0x00, 0x50, 0xf2};

// Where a parsed element goes and the shortest body its readers may rely on
// (the standard's fixed fields). An element shorter than that is skipped, so
// an earlier one of its kind stays.
struct ElementRule {
    u8 id;
    u8 min_len;
    const u8 *ieee802_11_elems::*body;
    u8 ieee802_11_elems::*len;
};

constexpr ElementRule kElementRules[] = {
    {WLAN_EID_SSID, 0, &ieee802_11_elems::ssid, &ieee802_11_elems::ssid_len},
    {WLAN_EID_SUPP_RATES, 1, &ieee802_11_elems::supp_rates, &ieee802_11_elems::supp_rates_len},
    {WLAN_EID_FH_PARAMS, 5, &ieee802_11_elems::fh_params, &ieee802_11_elems::fh_params_len},
    {WLAN_EID_DS_PARAMS, 1, &ieee802_11_elems::ds_params, &ieee802_11_elems::ds_params_len},
    {WLAN_EID_CF_PARAMS, 6, &ieee802_11_elems::cf_params, &ieee802_11_elems::cf_params_len},
    {WLAN_EID_TIM, 4, &ieee802_11_elems::tim, &ieee802_11_elems::tim_len},
    {WLAN_EID_IBSS_PARAMS, 2, &ieee802_11_elems::ibss_params, &ieee802_11_elems::ibss_params_len},
    {WLAN_EID_COUNTRY, 3, &ieee802_11_elems::country_elem, &ieee802_11_elems::country_elem_len},
    {WLAN_EID_CHALLENGE, 1, &ieee802_11_elems::challenge, &ieee802_11_elems::challenge_len},
    {WLAN_EID_PWR_CONSTRAINT, 1, &ieee802_11_elems::pwr_constr_elem, &ieee802_11_elems::pwr_constr_elem_len},
    {WLAN_EID_CHANNEL_SWITCH, 3, &ieee802_11_elems::ch_switch_elem, &ieee802_11_elems::ch_switch_elem_len},
    {WLAN_EID_ERP_INFO, 1, &ieee802_11_elems::erp_info, &ieee802_11_elems::erp_info_len},
    {WLAN_EID_HT_CAPABILITY, IEEE80211_HT_CAP_ELEM_LEN, &ieee802_11_elems::ht_cap_elem,
     &ieee802_11_elems::ht_cap_elem_len},
    {WLAN_EID_RSN, 2, &ieee802_11_elems::rsn, &ieee802_11_elems::rsn_len},
    {WLAN_EID_EXT_SUPP_RATES, 1, &ieee802_11_elems::ext_supp_rates, &ieee802_11_elems::ext_supp_rates_len},
    {WLAN_EID_TIMEOUT_INTERVAL, 5, &ieee802_11_elems::timeout_int, &ieee802_11_elems::timeout_int_len},
    {WLAN_EID_HT_INFORMATION, IEEE80211_HT_INFO_ELEM_LEN, &ieee802_11_elems::ht_info_elem,
     &ieee802_11_elems::ht_info_elem_len},
};

// Vendor elements of OUI 00:50:F2, told apart by type and (WMM) subtype.
constexpr u8 kAnySubtype = 0xff;
struct VendorRule {
    u8 type;
    u8 subtype;
    u8 min_len; // OUI and type, and the subtype where one is matched
    const u8 *ieee802_11_elems::*body;
    u8 ieee802_11_elems::*len;
};

constexpr VendorRule kVendorRules[] = {
    {WLAN_OUI_TYPE_MICROSOFT_WPA, kAnySubtype, 4, &ieee802_11_elems::wpa, &ieee802_11_elems::wpa_len},
    {WLAN_OUI_TYPE_MICROSOFT_WMM, WLAN_OUI_SUBTYPE_WMM_INFO, 5, &ieee802_11_elems::wmm_info,
     &ieee802_11_elems::wmm_info_len},
    {WLAN_OUI_TYPE_MICROSOFT_WMM, WLAN_OUI_SUBTYPE_WMM_PARAM, 5, &ieee802_11_elems::wmm_param,
     &ieee802_11_elems::wmm_param_len},
    {WLAN_OUI_TYPE_MICROSOFT_WPS, kAnySubtype, 4, &ieee802_11_elems::wps_ie, &ieee802_11_elems::wps_ie_len},
};

// Only the first SSID counts, and only an empty one or one that is at most
// 32 bytes and does not start with a NUL (a hidden network's filler).
bool ssid_acceptable(const struct ieee802_11_elems *elems, const u8 *body, u8 elen)
{
    return elems->ssid == nullptr && (elen == 0 || (body[0] != 0 && elen <= IEEE80211_MAX_SSID_LEN));
}

const VendorRule *vendor_rule(const u8 *body, u8 elen)
{
    if (elen < 4 || memcmp(body, kWfaOui, sizeof(kWfaOui)) != 0)
        return nullptr;
    for (const VendorRule &rule : kVendorRules) {
        if (rule.type != body[3] || elen < rule.min_len)
            continue;
        if (rule.subtype == kAnySubtype || rule.subtype == body[4])
            return &rule;
    }
    return nullptr;
}

// Stores one element, replacing an earlier one of the same kind.
void parse_one(struct ieee802_11_elems *elems, u8 id, const u8 *body, u8 elen)
{
    if (id == WLAN_EID_VENDOR_SPECIFIC) {
        if (const VendorRule *rule = vendor_rule(body, elen)) {
            elems->*(rule->body) = body;
            elems->*(rule->len) = elen;
        }
        return;
    }
    if (id == WLAN_EID_SSID && !ssid_acceptable(elems, body, elen))
        return;
    for (const ElementRule &rule : kElementRules) {
        if (rule.id == id && elen >= rule.min_len) {
            elems->*(rule.body) = body;
            elems->*(rule.len) = elen;
            return;
        }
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
// Frame length the hardware's beacon descriptor announces: its third word
// is the length plus 0x20180000 (header length 24, no acknowledgement).
u32 installed_beacon_len(const u8 *buf)
{
    u32 len = hlx_chip_get_le32(buf + 8) & 0xFFFFu;
    const u32 room = BEACON_BUF_SIZE - HLX_WL_BEACON_DESC_LEN;
    return len > room ? room : len;
}

u8 *beacon_element(u8 id, u8 body_len)
{
    if (BEACON_BUF_ADDR == 0)
        return nullptr;
    u8 *buf = hlx_chip_mem(BEACON_BUF_ADDR, BEACON_BUF_SIZE);
    if (buf == nullptr)
        return nullptr;
    const u32 end = HLX_WL_BEACON_DESC_LEN + installed_beacon_len(buf);
    if (end <= HLX_WL_BEACON_IE_OFFSET)
        return nullptr;
    u8 *ies = buf + HLX_WL_BEACON_IE_OFFSET;
    ieee802_11_elems elems;
    ieee802_11_parse_elems(ies, end - HLX_WL_BEACON_IE_OFFSET, &elems);
    const u8 *body = id == WLAN_EID_TIM ? elems.tim : elems.ds_params;
    const u8 len = id == WLAN_EID_TIM ? elems.tim_len : elems.ds_params_len;
    if (body == nullptr || len != body_len)
        return nullptr;
    return ies + (body - ies) - 2;
}

// Largest part of a beacon the copy takes: far above any frame the beacon
// buffer holds, low enough that head plus tail cannot wrap.
constexpr u32 kBeaconPartMax = 0x10000;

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
    const struct beacon_data *b = sdata->ap.beacon;
    if (b == nullptr || b->head == nullptr || b->head_len == 0 || b->head_len > kBeaconPartMax ||
        b->tail_len > kBeaconPartMax || (b->tail_len && b->tail == nullptr))
        return nullptr;
    u8 *copy = static_cast<u8 *>(mem_alloc_debug(b->head_len + b->tail_len));
    if (copy == nullptr)
        return nullptr;
    memcpy(copy, b->head, b->head_len);
    if (b->tail_len)
        memcpy(copy + b->head_len, b->tail, b->tail_len);
    return copy;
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
