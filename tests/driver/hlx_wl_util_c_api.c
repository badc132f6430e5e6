/* The driver utility header used from C: records and helpers compile and
 * link as C. */
#include "hlx_wl_util.h"

int hlx_wl_util_c_api_check(void)
{
    static const u8 body[] = {WLAN_EID_SSID, 2, 'o', 'k', WLAN_EID_DS_PARAMS, 1, 6};
    struct ieee802_11_elems elems;
    struct sta_info sta = {0};

    if (ieee802_11_parse_elems(body, sizeof(body), &elems) != 0)
        return 1;
    if (elems.ssid_len != 2 || elems.ds_params == 0 || elems.ds_params[0] != 6)
        return 2;
    if (ieee80211_hdrlen(IEEE80211_FTYPE_DATA | IEEE80211_STYPE_QOS_DATA | IEEE80211_FCTL_TODS |
                         IEEE80211_FCTL_FROMDS) != 32)
        return 3;
    sta.flags = WLAN_STA_AUTH | WLAN_STA_ASSOC;
    kref_init(&sta.ref);
    return sta.ref.refcount == 1 && sta.flags == 3 ? 0 : 4;
}
