// Entry points of the station MLME for host links made before that object
// is part of the image: the MLME wants no frame.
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

}  // extern "C"
