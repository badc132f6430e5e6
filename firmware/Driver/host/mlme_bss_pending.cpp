// Entry points of the station MLME and the BSS table for host links made
// before those objects are part of the image: the MLME wants no frame, the
// BSS table records nothing and holds no entry.
#include "hlx_wl_bss.h"
#include "hlx_wl_mlme.h"

extern "C" {

int ieee80211_sta_rx_mgmt(struct ieee80211_if_data *, struct hlx_wl_rxbuf *)
{
    return -1;
}

void ieee80211_sta_rx_notify(struct ieee80211_if_data *)
{
}

void ieee80211_rx_mgmt_beacon_proc_dtim(struct ieee80211_if_data *, const u8 *, struct ieee802_11_elems *)
{
}

void ieee80211_bss_info_update(struct ieee80211_if_data *, const u8 *, u32, struct ieee802_11_elems *,
                               struct ieee80211_channel *, int, int)
{
}

struct ieee80211_bss *ieee80211_bss_get(struct ieee80211_if_data *, const u8 *)
{
    return nullptr;
}

void ieee80211_bss_put(struct ieee80211_bss *)
{
}

}  // extern "C"
