// The driver's element parser on arbitrary bytes: no read outside the input,
// every stored element lies inside it and carries its kind's fixed fields
// (IEEE 802.11), SSIDs stay within 32 bytes.
#include "hlx_wl_util.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Parses the input once, then gathers every stored element pointer and its length into two
// parallel arrays and checks each pair against the input's bounds. It then checks each present
// element against the minimum length of its fixed fields, the SSID length against its maximum, and
// the SSID text against the SSID length. Any broken rule aborts, which the fuzzer reports as a
// crash.
void check_inside(const u8 *ptr, u8 len, const u8 *data, size_t size)
{
    // A null pointer means the parser stored no element of that kind, so there is nothing to
    // bound.
    if (ptr == nullptr)
        return;
    // The end is compared with one past the last byte, so an element ending exactly at the input's
    // end passes: with size 10, an element at data+8 with length 2 reaches data+10 and is allowed.
    if (ptr < data || ptr + len > data + size)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ieee802_11_elems e;
    // An empty input is handed over as a null pointer with length 0, and any result other than 0
    // or -1 counts as a failure.
    const int rc = ieee802_11_parse_elems(size ? data : nullptr, static_cast<u32>(size), &e);
    if (rc != 0 && rc != -1)
        abort();
    const u8 *const ptrs[] = {e.ssid, e.supp_rates, e.fh_params, e.ds_params, e.cf_params, e.tim,
                              e.ibss_params, e.country_elem, e.challenge, e.erp_info,
                              e.ext_supp_rates, e.wpa, e.rsn, e.wmm_info, e.wmm_param,
                              e.ht_cap_elem, e.ht_info_elem, e.wps_ie, e.timeout_int,
                              e.ch_switch_elem, e.pwr_constr_elem};
    const u8 lens[] = {e.ssid_len, e.supp_rates_len, e.fh_params_len, e.ds_params_len,
                       e.cf_params_len, e.tim_len, e.ibss_params_len, e.country_elem_len,
                       e.challenge_len, e.erp_info_len, e.ext_supp_rates_len, e.wpa_len,
                       e.rsn_len, e.wmm_info_len, e.wmm_param_len, e.ht_cap_elem_len,
                       e.ht_info_elem_len, e.wps_ie_len, e.timeout_int_len,
                       e.ch_switch_elem_len, e.pwr_constr_elem_len};
    // sizeof(lens) is the element count only because lens holds u8 values, so ptrs and lens must
    // list the same fields in the same order.
    for (size_t i = 0; i < sizeof(lens); ++i)
        check_inside(ptrs[i], lens[i], data, size);
    if (e.ssid_len > IEEE80211_MAX_SSID_LEN)
        abort();
    // Each row pairs an element with the fewest bytes its fixed fields need; a TIM present with a
    // length under 4, for example, aborts.
    const struct {
        const u8 *ptr;
        u8 len;
        u8 fixed;
    } fixed_fields[] = {
        {e.supp_rates, e.supp_rates_len, 1}, {e.fh_params, e.fh_params_len, 5},
        {e.ds_params, e.ds_params_len, 1},   {e.cf_params, e.cf_params_len, 6},
        {e.tim, e.tim_len, 4},               {e.ibss_params, e.ibss_params_len, 2},
        {e.country_elem, e.country_elem_len, 3}, {e.challenge, e.challenge_len, 1},
        {e.erp_info, e.erp_info_len, 1},     {e.ext_supp_rates, e.ext_supp_rates_len, 1},
        {e.rsn, e.rsn_len, 2},               {e.wpa, e.wpa_len, 4},
        {e.wmm_info, e.wmm_info_len, 5},     {e.wmm_param, e.wmm_param_len, 5},
        {e.wps_ie, e.wps_ie_len, 4},         {e.ht_cap_elem, e.ht_cap_elem_len, IEEE80211_HT_CAP_ELEM_LEN},
        {e.ht_info_elem, e.ht_info_elem_len, IEEE80211_HT_INFO_ELEM_LEN},
        {e.timeout_int, e.timeout_int_len, 5}, {e.ch_switch_elem, e.ch_switch_elem_len, 3},
        {e.pwr_constr_elem, e.pwr_constr_elem_len, 1},
    };
    for (const auto &f : fixed_fields) {
        if (f.ptr && f.len < f.fixed)
            abort();
    }
    // The text must have one character per SSID byte, and be empty when no SSID was stored.
    const char *text = ieee80211_ssid_txt(e.ssid, e.ssid_len);
    if (strlen(text) != (e.ssid ? e.ssid_len : 0))
        abort();
    return 0;
}
