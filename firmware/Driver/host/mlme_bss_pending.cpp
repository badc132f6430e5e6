// Entry points of the station MLME for host links made before that object
// is part of the image: the MLME wants no frame; connection control keeps
// the SSID and the request and leaves the BSS by sending the frame, without
// running a join.
#include <string.h>

#include "hlx_sta_table.h"
#include "hlx_wl_core.h"
#include "hlx_wl_mgmt.h"
#include "hlx_wl_mlme.h"
#include "hlx_wl_util.h"

namespace {
const u32 kRequestAuth = 1u << 2;
const u32 kControlPort = 1u << 7;
}  // namespace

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

int ieee80211_sta_commit(struct ieee80211_if_data *sdata)
{
    if (sdata->mgd.ssid_len) {
        sdata->mgd.flags |= IEEE80211_STA_SSID_SET;
    }
    if (sdata->pairwise_cipher == 4 || sdata->pairwise_cipher == 8) {
        sdata->mgd.flags |= kControlPort;
    }
    return 0;
}

int ieee80211_sta_set_ssid(struct ieee80211_if_data *sdata, const u8 *ssid, u32 ssid_len)
{
    if (ssid_len > 32 || (!ssid && ssid_len)) {
        return -1;
    }
    memset(sdata->mgd.ssid, 0, sizeof(sdata->mgd.ssid));
    if (ssid_len) {
        memcpy(sdata->mgd.ssid, ssid, ssid_len);
    }
    sdata->mgd.ssid_len = ssid_len;
    return ieee80211_sta_commit(sdata);
}

void ieee80211_sta_req_auth(struct ieee80211_if_data *sdata)
{
    if (sdata->mode & IEEE80211_MODE_INFRA) {
        sdata->mgd.request |= kRequestAuth;
    }
}

void ieee80211_set_disassoc(struct ieee80211_if_data *sdata, int deauth, int, u16 reason)
{
    if (sdata->mgd.state == IEEE80211_STA_MLME_ASSOCIATED || (sdata->mgd.flags & IEEE80211_STA_ASSOCIATED)) {
        ieee80211_send_deauth_disassoc(sdata, deauth ? IEEE80211_STYPE_DEAUTH : IEEE80211_STYPE_DISASSOC, sdata->addr,
                                       sdata->mgd.bssid, reason);
    }
    struct sta_info *ap = sta_info_get(sdata, sdata->mgd.bssid);
    if (ap) {
        sta_info_put(ap);
        sta_info_free(ap);
    }
    sdata->mgd.flags &= ~(IEEE80211_STA_ASSOCIATED | IEEE80211_STA_AUTHENTICATED);
    sdata->mgd.state = IEEE80211_STA_MLME_DISABLED;
}

}  // extern "C"
