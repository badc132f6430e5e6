// Wi-Fi API: callbacks, scans, station and soft-AP set-up, power save, WPS
// and errors. Listen mode, filters and raw frames are in nv_wifi_listen.cpp,
// the configuration family in nv_wifi_cfg.cpp.
#include "nv_wifi_api.h"

#include <stdio.h>
#include <string.h>

#include "hlx_mem.h"
#include "hlx_scan.h"
#include "hlx_wl_util.h"
#include "nv_wifi_internal.h"

namespace nv_wifi {

struct ieee80211_if_data *if_data()
{
    return hlx_get_ieee80211_if_data();
}

struct hlx_wif *wif()
{
    return hlx_get_wif_data();
}

namespace {

// Checks every byte with hex_to_digit. When n is 0, it returns true.
bool all_hex(const u8 *p, u32 n)
{
    for (u32 i = 0; i < n; ++i) {
        if (hex_to_digit(char(p[i])) < 0) {
            return false;
        }
    }
    return true;
}

// The encryption type a station password implies: none for an empty one,
// WEP-40 for 5 characters (too short for a passphrase), WEP for the other
// WEP key lengths while the stored type is WEP, otherwise WPA/WPA2 with
// automatic ciphers. -1 for a password that can be no key.
int encrypt_of_password(const u8 *pwd, u32 len)
{
    if (len == 0) {
        return IEEE80211_ENCRYT_NONE;
    }
    const u8 stored = store_byte(HLX_PARAM_ID_ENCRY);
    const bool wep_stored = stored == IEEE80211_ENCRYT_WEP40 || stored == IEEE80211_ENCRYT_WEP104;
    // 5 characters always mean WEP-40. 10 characters mean WEP-40 only when all are hex and the
    // stored type is WEP; otherwise they fall through to the WPA check below as a passphrase. For
    // example, "0123456789" with no encryption stored gives AUTO_WPA2.
    if (len == 5 || (len == 10 && wep_stored && all_hex(pwd, len))) {
        return IEEE80211_ENCRYT_WEP40;
    }
    // 13 characters count as WEP-104 only when the stored type is WEP; otherwise they pass as a
    // WPA passphrase. 26 characters also need all-hex content.
    if ((len == 13 && wep_stored) || (len == 26 && wep_stored && all_hex(pwd, len))) {
        return IEEE80211_ENCRYT_WEP104;
    }
    // Passphrases of 8 to 63 characters, or 64 hex digits. Lengths 1 to 4, 6 and 7, a 64-character
    // non-hex password, and anything over 64 all give -1.
    if ((len >= 8 && len <= 63) || (len == 64 && all_hex(pwd, len))) {
        return IEEE80211_ENCRYT_AUTO_WPA2;
    }
    return -1;
}

// Checks a station connection request completely before anything changes.
int check_station_request(const u8 *ssid, u32 ssid_len, const u8 *pwd, u32 pwd_len, u8 *encrypt)
{
    // A null pointer is accepted only with length 0. The SSID is limited to 32 bytes and the
    // password to 64. *encrypt is written only after the key checks against wpa_s->conf pass.
    if ((!ssid && ssid_len) || ssid_len > 32 || (!pwd && pwd_len) || pwd_len > 64) {
        return -1;
    }
    const int type = encrypt_of_password(pwd, pwd_len);
    if (type < 0) {
        return -1;
    }
    hlx_key_info_t info;
    if (password_key_info(u8(type), pwd, pwd_len, &info) != 0 ||
        check_key_chars(&wpa_s->conf, u8(type), &info) != 0) {
        return -1;
    }
    *encrypt = u8(type);
    return 0;
}

// Station mode, SSID, encryption and key into the configuration and store.
void commit_station(const u8 *ssid, u32 ssid_len, const u8 *pwd, u32 pwd_len, u8 encrypt)
{
    // Updates only the supplicant configuration. The callers then write the parameters to flash
    // and post the reload themselves.
    wpa_update_mode(wpa_s, WPA_CONF_MODE_INFRA);
    wpa_update_ssid(wpa_s, ssid, ssid_len);
    wpa_update_encrypt(wpa_s, encrypt, 0);
    wpa_update_key(wpa_s, pwd, pwd_len);
}

void store_bssid(const u8 *bssid, u8 enable)
{
    // A null bssid stores an all-zero address with the given enable flag. The record is zeroed
    // first, so unused bytes are always 0.
    hlx_param_rec_bssid rec;
    memset(&rec, 0, sizeof(rec));
    if (bssid) {
        memcpy(rec.bssid, bssid, 6);
    }
    rec.enable = enable;
    store_set(HLX_PARAM_ID_BSSID, &rec, sizeof(rec), 0);
}

void post_reload(bool ssid_set, bool bssid_set)
{
    // The flags are written before the reload event is sent. hlx_wifi_disconnect and start_wps
    // later test wpa_s->reload.
    wpa_s->ssid_set = ssid_set;
    wpa_s->bssid_set = bssid_set;
    wpa_s->reload = 1;
    supplicant_event_reload_config();
}

bool bssid_usable(const u8 *bssid)
{
    // Rejects only 00:00:00:00:00:00 and FF:FF:FF:FF:FF:FF. Every other address passes.
    bool zero = true;
    bool ones = true;
    for (int i = 0; i < 6; ++i) {
        zero = zero && bssid[i] == 0;
        ones = ones && bssid[i] == 0xFF;
    }
    return !zero && !ones;
}

int start_scan(u8 passive)
{
    struct ieee80211_if_data *sdata = if_data();
    if (sdata && sdata->scanning) {
        return NV_WIFI_SCANNING_BUSY;
    }
    // A scan already running returns NV_WIFI_SCANNING_BUSY before any request is allocated.
    struct hlx_scan_request *req = alloc_scan_req(0);
    if (!req) {
        return NV_FAILED;
    }
    if (passive) {
        req->flags |= HLX_SCAN_FLAG_PASSIVE;
    }
    wpa_s->external_scan = 1;
    wpa_s->passive_scan = passive;
    const int r = supplicant_send_event(SUPPLICANT_EVENT_SCAN, req, hlx_scan_req_size(req));
    // The request is freed whether or not the send worked. On failure only external_scan is set
    // back; passive_scan keeps the new value.
    mem_free_debug(req);
    if (r != 0) {
        wpa_s->external_scan = 0;
        return NV_FAILED;
    }
    return NV_SUCCESS;
}

// Encryption type of the ciphers and protocol of a configuration.
u8 encrypt_of_conf(const struct wpa_ssid &conf)
{
    // The pairwise and group ciphers are merged. Both TKIP and CCMP give AUTO, and the RSN
    // protocol selects the WPA2 variant; for example, CCMP pairwise with TKIP group under RSN
    // gives AUTO_WPA2. WEP ignores the protocol, and WEP-104 wins over WEP-40.
    const u32 c = conf.pairwise_cipher | conf.group_cipher;
    const bool rsn = conf.proto & WPA_PROTO_RSN;
    if ((c & WPA_CIPHER_TKIP) && (c & WPA_CIPHER_CCMP)) {
        return rsn ? IEEE80211_ENCRYT_AUTO_WPA2 : IEEE80211_ENCRYT_AUTO_WPA;
    }
    if (c & WPA_CIPHER_CCMP) {
        return rsn ? IEEE80211_ENCRYT_CCMP_WPA2 : IEEE80211_ENCRYT_CCMP_WPA;
    }
    if (c & WPA_CIPHER_TKIP) {
        return rsn ? IEEE80211_ENCRYT_TKIP_WPA2 : IEEE80211_ENCRYT_TKIP_WPA;
    }
    if (c & WPA_CIPHER_WEP104) {
        return IEEE80211_ENCRYT_WEP104;
    }
    return (c & WPA_CIPHER_WEP40) ? IEEE80211_ENCRYT_WEP40 : IEEE80211_ENCRYT_NONE;
}

u32 bounded_len(const u8 *s, u32 max)
{
    u32 n = 0;
    // Stops at the first zero byte or at max. A 32-byte SSID without a terminator therefore gives
    // 32, and no byte past max is read.
    while (n < max && s[n]) {
        ++n;
    }
    return n;
}

}  // namespace

int password_key_info(u8 encrypt, const u8 *pwd, u32 pwd_len, hlx_key_info_t *info)
{
    // info is zeroed before any check, so a rejected call still leaves a cleared record. The key
    // must fit in info->key.
    memset(info, 0, sizeof(*info));
    if (pwd_len > sizeof(info->key) || (!pwd && pwd_len)) {
        return -1;
    }
    if (pwd_len) {
        memcpy(info->key, pwd, pwd_len);
    }
    info->key_len = u8(pwd_len);
    info->format = 1;
    switch (encrypt) {
    case IEEE80211_ENCRYT_NONE:
        // With no encryption, only an empty password is valid.
        return pwd_len == 0 ? 0 : -1;
    case IEEE80211_ENCRYT_WEP40:
    case IEEE80211_ENCRYT_WEP104:
        info->index = 1;
        // Format 0 marks the hex lengths (10 or 26 for WEP, 64 below); any other length gets
        // format 1. WEP keys use index 1. The default case covers every other encrypt value.
        info->format = (pwd_len == 10 || pwd_len == 26) ? 0 : 1;
        return 0;
    default:
        info->format = pwd_len == 64 ? 0 : 1;
        return 0;
    }
}

}  // namespace nv_wifi

using namespace nv_wifi;

extern "C" {

// ---- Callbacks -------------------------------------------------------------------

void hlx_wifi_data_recv_cb_register(hlx_wifi_data_recv_cb callback)
{
    // Stores the pointer as given; null is stored too.
    g_wifi_data_recv_callback = callback;
}

void hlx_wifi_data_ext_recv_cb_register(hlx_wifi_data_ext_recv_cb callback)
{
    g_wifi_data_ext_recv_callback = callback;
}

void hlx_wifi_status_change_cb_register(hlx_wifi_status_cb callback)
{
    wpa_s->status_cb = callback;
}

void hlx_wifi_scan_result_cb_register(hlx_wifi_scan_done_cb callback)
{
    wpa_s->scan_done_cb = callback;
}

void hlx_ethernet_data_rx_callback(hlx_wl_rx_data_cb callback)
{
    // The interface callbacks are dropped silently when no interface data exists yet.
    if (wif()) {
        wif()->rx_data_cb = callback;
    }
}

void hlx_ethernet_ip_rx_callback(hlx_wl_rx_data_cb callback)
{
    if (wif()) {
        wif()->rx_ip_cb = callback;
    }
}

void hlx_wifi_softap_client_event_register(hlx_wl_client_event_cb callback)
{
    if (wif()) {
        wif()->client_event_callback = callback;
    }
}

// ---- Scan -----------------------------------------------------------------------------

int hlx_wifi_scan(void)
{
    return start_scan(0);
}

int hlx_wifi_passive_scan(void)
{
    return start_scan(1);
}

int hlx_wifi_get_scan_rslt(u8 *buf, u32 buffer_size)
{
    // Any non-zero result from the interface layer becomes NV_FAILED.
    return hlx_wl_if_get_scan_res(wif(), buf, buffer_size) == 0 ? NV_SUCCESS : NV_FAILED;
}

// ---- Station ----------------------------------------------------------------------------

int hlx_wifi_connect(const u8 *ssid, u32 ssid_len, const u8 *pwd, u32 pwd_len)
{
    // The error number is cleared on entry. This call requires a non-empty SSID, although
    // check_station_request itself allows an empty one. Every check runs before anything is
    // changed, so a failure leaves the configuration as it was.
    hlx_wl_if_set_errno(NV_WIFI_ENOERR);
    u8 encrypt = 0;
    if (!ssid || ssid_len == 0 || check_station_request(ssid, ssid_len, pwd, pwd_len, &encrypt) != 0) {
        return NV_FAILED;
    }
    commit_station(ssid, ssid_len, pwd, pwd_len, encrypt);
    // Clears the stored BSSID record, so the stored address is all zeros with enable 0.
    store_bssid(nullptr, 0);
    hlx_param_to_flash(HLX_PARAM_ALL);
    post_reload(true, false);
    return NV_SUCCESS;
}

int hlx_wifi_connect_by_bssid(const u8 *bssid, const u8 *pwd, u32 pwd_len)
{
    hlx_wl_if_set_errno(NV_WIFI_ENOERR);
    u8 encrypt = 0;
    // The password may be null with length 0 for an open network. The SSID is cleared in the
    // configuration, and the reload is posted with only bssid_set true.
    if (!bssid || !bssid_usable(bssid) || check_station_request(nullptr, 0, pwd, pwd_len, &encrypt) != 0) {
        return NV_FAILED;
    }
    wpa_update_bssid(wpa_s, bssid);
    memcpy(wpa_s->specified_bssid, bssid, 6);
    wpa_update_mode(wpa_s, WPA_CONF_MODE_INFRA);
    wpa_update_encrypt(wpa_s, encrypt, 0);
    wpa_update_key(wpa_s, pwd, pwd_len);
    memset(wpa_s->conf.ssid, 0, sizeof(wpa_s->conf.ssid));
    wpa_s->conf.ssid_len = 0;
    hlx_param_to_flash(HLX_PARAM_ALL);
    post_reload(false, true);
    return NV_SUCCESS;
}

int hlx_wifi_connect_by_ssid_bssid(const u8 *ssid, u32 ssid_len, const u8 *bssid, const u8 *pwd, u32 pwd_len)
{
    hlx_wl_if_set_errno(NV_WIFI_ENOERR);
    u8 encrypt = 0;
    // This path also requires a non-null pwd pointer, even with length 0.
    if (!ssid || ssid_len == 0 || !bssid || !pwd || !bssid_usable(bssid) ||
        check_station_request(ssid, ssid_len, pwd, pwd_len, &encrypt) != 0) {
        return NV_FAILED;
    }
    memcpy(wpa_s->specified_bssid, bssid, 6);
    hlx_param_rec_bssid stored;
    memset(&stored, 0, sizeof(stored));
    store_get(HLX_PARAM_ID_BSSID, &stored, sizeof(stored));
    // The configuration BSSID is changed only when the stored record is enabled and holds a
    // different address. specified_bssid is set in every case.
    if (stored.enable && memcmp(stored.bssid, bssid, 6) != 0) {
        wpa_update_bssid(wpa_s, bssid);
    }
    commit_station(ssid, ssid_len, pwd, pwd_len, encrypt);
    hlx_param_to_flash(HLX_PARAM_ALL);
    post_reload(true, true);
    return NV_SUCCESS;
}

hlx_wifi_states hlx_wifi_get_state(void)
{
    const int s = wpa_s->wpa_state;
    if (s == WPA_SCANNING) {
        return NV_WIFI_SCANNING;
    }
    // Relies on the supplicant states from AUTHENTICATING to GROUP_HANDSHAKE lying in one numeric
    // range. Any state that is neither scanning, in that range, nor COMPLETED reports
    // DISCONNECTED.
    if (s >= WPA_AUTHENTICATING && s <= WPA_GROUP_HANDSHAKE) {
        return NV_WIFI_JOINING;
    }
    return s == WPA_COMPLETED ? NV_WIFI_JOINED : NV_WIFI_DISCONNECTED;
}

int hlx_wifi_get_sta_state(void)
{
    return hlx_wifi_get_state();
}

int hlx_wifi_disconnect(void)
{
    // The reload flag is read before it is cleared. When no reload was pending and no connection
    // exists, nothing is sent.
    const bool reloading = wpa_s->reload;
    wpa_s->ssid_set = 0;
    wpa_s->reload = 0;
    const bool connected = wpa_s->wpa_state == WPA_COMPLETED;
    if (!reloading && !connected) {
        return NV_SUCCESS;
    }
    // While connected, an auto-reconnect setting of 1 is stored as 3 before the disconnect event
    // is sent. Other values stay.
    if (connected && store_byte(HLX_PARAM_ID_AUTO_RECONNECT) == 1) {
        store_set_byte(HLX_PARAM_ID_AUTO_RECONNECT, 3, 1);
    }
    supplicant_event_disconnect_network();
    return NV_SUCCESS;
}

int hlx_wifi_get_current_bss(hlx_curr_bss_t *bss)
{
    if (!bss) {
        return NV_FAILED;
    }
    // The station branch is chosen by the station bit of the stored protocol byte; otherwise the
    // running soft AP is reported.
    memset(bss, 0, sizeof(*bss));
    if (store_byte(HLX_PARAM_ID_WPROTOCOL) & HLX_WPROTOCOL_STATION) {
        const struct wpa_bss_data *cur = hlx_get_wpa_data();
        if (!cur) {
            return NV_FAILED;
        }
        memcpy(bss->bssid, cur->bssid, 6);
        bss->ssid_len = cur->ssid_len > 32 ? 32 : cur->ssid_len;
        memcpy(bss->ssid, cur->ssid, bss->ssid_len);
        bss->channel = u8(ieee80211_frequency_to_channel(cur->frequency));
        bss->type = STATION_MODE;
        bss->encryptype = encrypt_of_conf(wpa_s->conf);
        // A signal value of s reports 255 - s, so 200 gives 55. A signal of 0 reports 30, the same
        // value the soft-AP branch uses.
        bss->rssi = cur->signal ? u8(255 - cur->signal) : 30;
        return NV_SUCCESS;
    }
    if (!ap_iface->running) {
        return NV_FAILED;
    }
    memcpy(bss->bssid, ap_iface->own_addr, 6);
    bss->ssid_len = ap_iface->conf.ssid_len;
    memcpy(bss->ssid, ap_iface->conf.ssid, bss->ssid_len);
    bss->channel = ap_iface->conf.channel;
    bss->type = 4;
    bss->encryptype = encrypt_of_conf(ap_iface->conf);
    bss->rssi = 30;
    return NV_SUCCESS;
}

int hlx_wifi_auto_connect_flag(int opt, u8 *mode)
{
    if (!mode) {
        return NV_FAILED;
    }
    // opt 1 stores *mode, which must be 0, 1 or 3. opt 0 reads the value back into *mode. Any
    // other opt fails.
    if (opt == 1) {
        if (*mode != 0 && *mode != 1 && *mode != 3) {
            return NV_FAILED;
        }
        return store_set_byte(HLX_PARAM_ID_AUTO_RECONNECT, *mode, 1) == 0 ? NV_SUCCESS : NV_FAILED;
    }
    if (opt == 0) {
        hlx_param_rec_byte rec;
        if (store_get(HLX_PARAM_ID_AUTO_RECONNECT, &rec, sizeof(rec)) != 0) {
            return NV_FAILED;
        }
        *mode = rec.value;
        return NV_SUCCESS;
    }
    return NV_FAILED;
}

// ---- Soft AP ----------------------------------------------------------------------------

int hlx_wifi_softap_create(const hlx_softap_info_t *apinfo, const hlx_ip_info_t *ipinfo)
{
    if (!apinfo || !ipinfo) {
        return NV_FAILED;
    }
    // The SSID ends at its first zero byte or after 32 bytes. An empty SSID or an encryption type
    // above AUTO_WPA2 fails before anything is changed, and a bad key returns NV_WIFI_ERR_KEY.
    const u32 ssid_len = bounded_len(apinfo->ssid, 32);
    if (ssid_len == 0 || apinfo->encrypt > IEEE80211_ENCRYT_AUTO_WPA2) {
        return NV_FAILED;
    }
    if (apinfo->encrypt != IEEE80211_ENCRYT_NONE &&
        check_key_chars(&ap_iface->conf, apinfo->encrypt, &apinfo->keyinfo) != 0) {
        return NV_WIFI_ERR_KEY;
    }
    add_operation_mode(HLX_WPROTOCOL_SOFTAP);
    wpa_update_ssid2(ap_iface, apinfo->ssid, ssid_len);
    wpa_update_encrypt2(ap_iface, apinfo->encrypt, 0);
    if (apinfo->encrypt != IEEE80211_ENCRYT_NONE) {
        wpa_update_key_4_ap2(ap_iface, &apinfo->keyinfo);
    }
    u8 channel = apinfo->channel;
    // An out-of-range channel (0 or above 14) becomes 1. When the station has joined a network,
    // its channel replaces the requested one.
    if (channel == 0 || channel > 14) {
        channel = 1;
    }
    const struct wpa_bss_data *joined = hlx_get_wpa_data();
    if (joined && joined->frequency) {
        channel = u8(ieee80211_frequency_to_channel(joined->frequency));
    }
    ap_iface->conf.channel = channel;
    ap_iface->conf.mode = WPA_CONF_MODE_AP;
    wpa_update_ip_info2(ipinfo);
    char name[33];
    // The zeroed 33-byte buffer leaves room for at most 32 name characters and a terminating zero.
    memset(name, 0, sizeof(name));
    memcpy(name, ipinfo->dnsname, bounded_len(ipinfo->dnsname, 32));
    wpa_update_dnsname(name);
    hlx_param_to_flash(HLX_PARAM_ALL);
    supplicant_event_reload_config4softap();
    return NV_SUCCESS;
}

int hlx_wifi_softap_destroy(void)
{
    supplicant_event_disconnect_softap();
    return NV_SUCCESS;
}

int hlx_wifi_softap_get_state(void)
{
    // Returns 3 while the AP runs and 0 otherwise.
    return ap_iface->running ? 3 : 0;
}

int hlx_wifi_get_softap_state(void)
{
    return hlx_wifi_softap_get_state();
}

int hlx_wifi_get_authed_sta_info(u8 *sta_num, u8 *buf, u32 buf_size)
{
    return ap_get_authed_sta(ap_iface, sta_num, buf, buf_size);
}

int hlx_wifi_ibss_create(const hlx_ibss_info_t *, const hlx_ip_info_t *)
{
    return NV_SUCCESS;
}

// ---- Power save and WPS -----------------------------------------------------------------

int hlx_wifi_set_psflag(u8 enable, u8 alwaysflag)
{
    struct ieee80211_if_data *sdata = if_data();
    // The live power-save flag changes only when interface data exists. The record is stored in
    // any case, with alwaysflag also passed as store_set's last argument.
    if (sdata) {
        sdata->powersave = enable != 0;
    }
    hlx_param_rec_psm rec;
    memset(&rec, 0, sizeof(rec));
    rec.enable = enable;
    rec.alwaysflag = alwaysflag;
    return store_set(HLX_PARAM_ID_PSM, &rec, sizeof(rec), alwaysflag) == 0 ? NV_SUCCESS : NV_FAILED;
}

int hlx_wifi_get_psflag(void)
{
    hlx_param_rec_psm rec;
    // The store result is not checked, so a failed read leaves the zeroed record and reports 0.
    memset(&rec, 0, sizeof(rec));
    store_get(HLX_PARAM_ID_PSM, &rec, sizeof(rec));
    return rec.enable;
}

int hlx_wps_get_pin(char *pin)
{
    // pin needs room for 9 bytes: eight digits and the terminating zero.
    if (!pin) {
        return NV_FAILED;
    }
    // Eight digits always: a PIN below 10,000,000 keeps its leading zeros.
    snprintf(pin, 9, "%08u", unsigned(wps_generate_pin() % 100000000u));
    return NV_SUCCESS;
}

int hlx_wps_set_pin(const char *pin, u32 pin_len)
{
    // Only the length is checked; the 8 characters are stored as given.
    if (!pin || pin_len != 8) {
        return NV_FAILED;
    }
    hlx_param_rec_wps rec;
    memset(&rec, 0, sizeof(rec));
    memcpy(rec.pin, pin, 8);
    rec.len = 8;
    return store_set(HLX_PARAM_ID_WPS, &rec, sizeof(rec), 0) == 0 ? NV_SUCCESS : NV_FAILED;
}

static int start_wps(bool pbc)
{
    // Fails while a configuration reload is pending. PIN mode copies the stored PIN, which is all
    // zeros when the store read leaves the record untouched. The SSID is then cleared, and the
    // reload is posted with neither the SSID nor the BSSID flag set.
    if (wpa_s->reload) {
        return NV_WIFI_WPS_BUSY;
    }
    if (pbc) {
        wpa_s->conf.wps_pbc = 1;
    } else {
        hlx_param_rec_wps rec;
        memset(&rec, 0, sizeof(rec));
        store_get(HLX_PARAM_ID_WPS, &rec, sizeof(rec));
        memcpy(wpa_s->conf.wps_pin, rec.pin, 8);
        wpa_s->conf.wps_pbc = 0;
    }
    wpa_s->wps_en = 1;
    wpa_s->conf.key_mgmt |= WPA_KEY_MGMT_WPS;
    memset(wpa_s->conf.ssid, 0, sizeof(wpa_s->conf.ssid));
    wpa_s->conf.ssid_len = 0;
    wpa_update_mode(wpa_s, WPA_CONF_MODE_INFRA);
    hlx_param_to_flash(HLX_PARAM_ALL);
    post_reload(false, false);
    return NV_SUCCESS;
}

int hlx_wps_start_pin(void)
{
    return start_wps(false);
}

int hlx_wps_start_pbc(void)
{
    return start_wps(true);
}

// ---- Errors -------------------------------------------------------------------------------

int hlx_wifi_get_errno(void)
{
    // The connect calls reset this error number to NV_WIFI_ENOERR on entry.
    return hlx_wl_if_get_errno();
}

void hlx_wifi_perror(const char *info)
{
    hlx_wl_if_perror(info);
}

const char *hlx_wifi_get_errinfo(int eno)
{
    return hlx_wl_if_get_errinfo(eno);
}

}  // extern "C"
