// The configuration family: encryption types and keys into the supplicant's
// configuration, SSIDs, BSSID, mode and IP parameters into the parameter
// store. Each function checks its whole input on a copy of the configuration
// and writes nothing when it fails.
#include <string.h>

#include "hlx_netif.h"
#include "nv_wifi_api.h"
#include "nv_wifi_internal.h"

namespace nv_wifi {

// Reads a stored parameter into rec only when the caller's record size matches the size the store
// declares for id; a mismatch returns -1 before anything is read.
int store_get(int id, void *rec, u32 size)
{
    if (hlx_param_size(id) != size) {
        return -1;
    }
    return hlx_param_get(id, rec, 0);
}

// Writes rec under id with the same size check as store_get; to_flash is passed through to
// hlx_param_set unchanged.
int store_set(int id, const void *rec, u32 size, int to_flash)
{
    if (hlx_param_size(id) != size) {
        return -1;
    }
    return hlx_param_set(id, rec, to_flash);
}

// Returns byte 0 of a 4-byte stored record. The record is zeroed first, so a failed or
// size-mismatched read yields 0.
u8 store_byte(int id)
{
    hlx_param_rec_byte rec;
    memset(&rec, 0, sizeof(rec));
    store_get(id, &rec, sizeof(rec));
    return rec.value;
}

// Stores a single value as a 4-byte record whose three reserved bytes are zero.
int store_set_byte(int id, u8 value, int to_flash)
{
    hlx_param_rec_byte rec;
    memset(&rec, 0, sizeof(rec));
    rec.value = value;
    return store_set(id, &rec, sizeof(rec), to_flash);
}

// True for types 3 through 8, the TKIP, CCMP and AUTO rows of kEncrypt, which take a PSK or
// passphrase instead of WEP keys.
bool is_wpa_type(u8 encrypt)
{
    return encrypt >= IEEE80211_ENCRYT_TKIP_WPA && encrypt <= IEEE80211_ENCRYT_AUTO_WPA2;
}

namespace {

struct EncryptRow {
    u32 pairwise;
    u32 group;
    u32 key_mgmt;
    u32 proto;
};
// Indexed directly by encryption type 0-8, so the row order must follow the IEEE80211_ENCRYT_*
// values. For example, type 6 gives CCMP pairwise and group ciphers, PSK key management and RSN.
const EncryptRow kEncrypt[9] = {
    {WPA_CIPHER_NONE, WPA_CIPHER_NONE, WPA_KEY_MGMT_NONE, 0},
    {WPA_CIPHER_WEP40, WPA_CIPHER_WEP40, WPA_KEY_MGMT_NONE, 0},
    {WPA_CIPHER_WEP104, WPA_CIPHER_WEP104, WPA_KEY_MGMT_NONE, 0},
    {WPA_CIPHER_TKIP, WPA_CIPHER_TKIP, WPA_KEY_MGMT_PSK, WPA_PROTO_WPA},
    {WPA_CIPHER_CCMP, WPA_CIPHER_CCMP, WPA_KEY_MGMT_PSK, WPA_PROTO_WPA},
    {WPA_CIPHER_TKIP, WPA_CIPHER_TKIP, WPA_KEY_MGMT_PSK, WPA_PROTO_RSN},
    {WPA_CIPHER_CCMP, WPA_CIPHER_CCMP, WPA_KEY_MGMT_PSK, WPA_PROTO_RSN},
    {WPA_CIPHER_TKIP | WPA_CIPHER_CCMP, WPA_CIPHER_TKIP | WPA_CIPHER_CCMP, WPA_KEY_MGMT_PSK, WPA_PROTO_WPA},
    {WPA_CIPHER_TKIP | WPA_CIPHER_CCMP, WPA_CIPHER_TKIP | WPA_CIPHER_CCMP, WPA_KEY_MGMT_PSK, WPA_PROTO_RSN},
};

// Hex digit values (format 0) into bytes: two digits per byte, high first.
void digits_to_bytes(const u8 *digits, u32 n, u8 *out)
{
    // Pairs of digit values become one byte each, for example 0xA, 0xB gives 0xAB. With an odd n
    // the last digit is dropped.
    for (u32 i = 0; i + 1 < n; i += 2) {
        out[i / 2] = u8(digits[i] << 4 | digits[i + 1]);
    }
}

int set_wep(struct wpa_ssid *conf, u8 index, const u8 *bytes, u8 len)
{
    // Index 0 is turned away here, although apply_key_cfg lets it through.
    if (index < 1 || index > 4) {
        return -1;
    }
    // Indexes 1-4 name the configuration's key slots 0-3.
    const u8 slot = u8(index - 1);
    // The slot is zeroed before the copy so that a 5-byte key leaves no bytes behind from an
    // earlier 13-byte key. The chosen slot also becomes the transmit key.
    memset(conf->wep_key[slot], 0, sizeof(conf->wep_key[slot]));
    memcpy(conf->wep_key[slot], bytes, len);
    conf->wep_key_len[slot] = len;
    conf->wep_tx_keyidx = slot;
    return 0;
}

int apply_hex_key(struct wpa_ssid *conf, const hlx_key_info_t *key)
{
    // The key here already holds digit values from to_digits, not characters, so anything above 15
    // is rejected.
    for (u32 i = 0; i < key->key_len; ++i) {
        if (key->key[i] > 15) {
            return -1;
        }
    }
    // 32 bytes hold the longest case, 64 digits, because apply_key_cfg limits key_len to 64.
    u8 bytes[32];
    digits_to_bytes(key->key, key->key_len, bytes);
    // The digit count must match the active type: 10 digits give 5 bytes for WEP40, 26 give 13 for
    // WEP104, and 64 give a 32-byte PSK for any WPA type. Any other pairing returns -1.
    if (key->key_len == 10 && conf->encrypt == IEEE80211_ENCRYT_WEP40) {
        return set_wep(conf, key->index, bytes, 5);
    }
    if (key->key_len == 26 && conf->encrypt == IEEE80211_ENCRYT_WEP104) {
        return set_wep(conf, key->index, bytes, 13);
    }
    if (key->key_len == 64 && is_wpa_type(conf->encrypt)) {
        memcpy(conf->psk, bytes, 32);
        // A raw PSK replaces the passphrase, so the passphrase is cleared and psk_set marks which
        // of the two is in force.
        conf->psk_set = 1;
        memset(conf->passphrase, 0, sizeof(conf->passphrase));
        return 0;
    }
    return -1;
}

int apply_ascii_key(struct wpa_ssid *conf, const hlx_key_info_t *key)
{
    // An ASCII WEP key is used byte for byte: 5 characters for WEP40, 13 for WEP104.
    if (key->key_len == 5 && conf->encrypt == IEEE80211_ENCRYT_WEP40) {
        return set_wep(conf, key->index, key->key, 5);
    }
    if (key->key_len == 13 && conf->encrypt == IEEE80211_ENCRYT_WEP104) {
        return set_wep(conf, key->index, key->key, 13);
    }
    // A WPA passphrase of 8-63 characters is stored and the raw PSK is cleared with psk_set 0, the
    // reverse of the hex case.
    if (is_wpa_type(conf->encrypt) && key->key_len >= 8 && key->key_len <= 63) {
        memset(conf->passphrase, 0, sizeof(conf->passphrase));
        memcpy(conf->passphrase, key->key, key->key_len);
        conf->psk_set = 0;
        memset(conf->psk, 0, sizeof(conf->psk));
        return 0;
    }
    return -1;
}

// Hex characters of a format-0 key into digit values (a copy); -1 for a
// character that is not a hex digit.
int to_digits(const hlx_key_info_t *key, hlx_key_info_t *out)
{
    *out = *key;
    // Only format 0 is converted. Other formats come back as an unchanged copy for apply_key_cfg
    // to accept or reject.
    if (key->format != 0) {
        return 0;
    }
    // The length is checked before the loop so it never reads past the 64-byte key array.
    if (key->key_len > sizeof(key->key)) {
        return -1;
    }
    for (u32 i = 0; i < key->key_len; ++i) {
        const int d = hex_to_digit(char(key->key[i]));
        if (d < 0) {
            return -1;
        }
        out->key[i] = u8(d);
    }
    return 0;
}

void key_record(const hlx_key_info_t *key, hlx_param_rec_key *rec)
{
    memset(rec, 0, sizeof(*rec));
    // The stored length is clamped to 64, so a record can never claim more bytes than it holds.
    const u32 n = key->key_len > sizeof(rec->key) ? sizeof(rec->key) : key->key_len;
    memcpy(rec->key, key->key, n);
    rec->len = u8(n);
    rec->index = key->index;
    rec->format = key->format;
}

// Applies a key given as characters (hex digits for format 0) to conf.
int apply_key_chars(struct wpa_ssid *conf, const hlx_key_info_t *key)
{
    // The caller's key is never modified; its digit values go into a local copy.
    hlx_key_info_t digits;
    if (to_digits(key, &digits) != 0) {
        return -1;
    }
    return apply_key_cfg(conf, &digits);
}

void store_ssid_record(int id, const u8 *ssid, u32 len)
{
    // The record is zeroed first so that bytes past len are zero in the stored record.
    hlx_param_rec_ssid rec;
    memset(&rec, 0, sizeof(rec));
    memcpy(rec.ssid, ssid, len);
    rec.len = u8(len);
    store_set(id, &rec, sizeof(rec), 0);
}

}  // namespace

int apply_encrypt_cfg(struct wpa_ssid *conf, u8 encrypt)
{
    // Types above 8 have no kEncrypt row and are rejected before the table is indexed.
    if (encrypt > IEEE80211_ENCRYT_AUTO_WPA2) {
        return -1;
    }
    const EncryptRow &row = kEncrypt[encrypt];
    conf->pairwise_cipher = row.pairwise;
    conf->group_cipher = row.group;
    conf->key_mgmt = row.key_mgmt;
    conf->proto = row.proto;
    conf->encrypt = encrypt;
    // no_wpa is set for NONE, WEP40 and WEP104, the three rows with no WPA protocol.
    conf->no_wpa = encrypt <= IEEE80211_ENCRYT_WEP104;
    return 0;
}

int apply_key_cfg(struct wpa_ssid *conf, const hlx_key_info_t *key)
{
    // Format, length and index are checked here. The key is applied to a copy of the configuration
    // and copied back only on success, so a failure leaves conf untouched. A format other than 0
    // or 1 keeps r at -1.
    if (!key || key->key_len > 64 || key->index > 4) {
        return -1;
    }
    struct wpa_ssid copy = *conf;
    int r = -1;
    if (key->format == 0) {
        r = apply_hex_key(&copy, key);
    } else if (key->format == 1) {
        r = apply_ascii_key(&copy, key);
    }
    if (r == 0) {
        *conf = copy;
    }
    return r;
}

// Checks that encrypt and key would be accepted together, working entirely on a copy so that conf
// is never written. With NONE any key passes.
int check_key_chars(const struct wpa_ssid *conf, u8 encrypt, const hlx_key_info_t *key)
{
    struct wpa_ssid copy = *conf;
    if (apply_encrypt_cfg(&copy, encrypt) != 0) {
        return -1;
    }
    return encrypt == IEEE80211_ENCRYT_NONE ? 0 : apply_key_chars(&copy, key);
}

// Adds mode bits to the stored operation mode without clearing any already set, and writes only
// when a bit is missing. For example, stored 1 with bits 4 gives 5.
void add_operation_mode(u8 bits)
{
    const u8 mode = store_byte(HLX_PARAM_ID_WPROTOCOL);
    if ((mode & bits) != bits) {
        store_set_byte(HLX_PARAM_ID_WPROTOCOL, u8(mode | bits), 0);
    }
}

}  // namespace nv_wifi

using namespace nv_wifi;

extern "C" {

int wpa_update_encrypt_cfg(struct wpa_supplicant *wpa, u8 encrypt)
{
    return wpa ? apply_encrypt_cfg(&wpa->conf, encrypt) : -1;
}

int wpa_update_encrypt_cfg2(struct hostapd_iface *ap, u8 encrypt)
{
    return ap ? apply_encrypt_cfg(&ap->conf, encrypt) : -1;
}

int wpa_update_encrypt(struct wpa_supplicant *wpa, u8 encrypt, int update_flash)
{
    // The stored encryption type is written only after the configuration accepted it. With NONE
    // the stored station key is also replaced by an all-zero record.
    if (wpa_update_encrypt_cfg(wpa, encrypt) != 0) {
        return -1;
    }
    store_set_byte(HLX_PARAM_ID_ENCRY, encrypt, update_flash);
    if (encrypt == IEEE80211_ENCRYT_NONE) {
        hlx_param_rec_key empty;
        memset(&empty, 0, sizeof(empty));
        store_set(HLX_PARAM_ID_KEY, &empty, sizeof(empty), update_flash);
    }
    return 0;
}

int wpa_update_encrypt2(struct hostapd_iface *ap, u8 encrypt, int update_flash)
{
    // Same as wpa_update_encrypt, but for the soft AP's configuration and its SOFTAP_ENCRY and
    // SOFTAP_KEY parameters.
    if (wpa_update_encrypt_cfg2(ap, encrypt) != 0) {
        return -1;
    }
    store_set_byte(HLX_PARAM_ID_SOFTAP_ENCRY, encrypt, update_flash);
    if (encrypt == IEEE80211_ENCRYT_NONE) {
        hlx_param_rec_key empty;
        memset(&empty, 0, sizeof(empty));
        store_set(HLX_PARAM_ID_SOFTAP_KEY, &empty, sizeof(empty), update_flash);
    }
    return 0;
}

int wpa_update_key_cfg(struct wpa_supplicant *wpa, const hlx_key_info_t *key)
{
    return wpa ? apply_key_cfg(&wpa->conf, key) : -1;
}

int wpa_update_key_cfg2(struct hostapd_iface *ap, const hlx_key_info_t *key)
{
    return ap ? apply_key_cfg(&ap->conf, key) : -1;
}

int wpa_update_key_4_ap(struct wpa_supplicant *wpa, const hlx_key_info_t *key)
{
    // IBSS configurations are refused here. The key must pass apply_key_chars before it is stored,
    // and the record is written to memory only (to_flash 0).
    if (!wpa || !key || wpa->conf.mode == WPA_CONF_MODE_IBSS) {
        return -1;
    }
    if (apply_key_chars(&wpa->conf, key) != 0) {
        return -1;
    }
    hlx_param_rec_key rec;
    key_record(key, &rec);
    store_set(HLX_PARAM_ID_KEY, &rec, sizeof(rec), 0);
    return 0;
}

int wpa_update_key_4_ap2(struct hostapd_iface *ap, const hlx_key_info_t *key)
{
    if (!ap || !key || apply_key_chars(&ap->conf, key) != 0) {
        return -1;
    }
    hlx_param_rec_key rec;
    hlx_param_rec_key stored;
    key_record(key, &rec);
    // SOFTAP_KEY is rewritten when it cannot be read or differs from the new record. SOFTAP_PSK is
    // then always reset to zeros.
    if (store_get(HLX_PARAM_ID_SOFTAP_KEY, &stored, sizeof(stored)) != 0 || memcmp(&rec, &stored, sizeof(rec)) != 0) {
        store_set(HLX_PARAM_ID_SOFTAP_KEY, &rec, sizeof(rec), 0);
    }
    hlx_param_rec_key empty;
    memset(&empty, 0, sizeof(empty));
    store_set(HLX_PARAM_ID_SOFTAP_PSK, &empty, sizeof(empty), 0);
    return 0;
}

int wpa_update_ssid(struct wpa_supplicant *wpa, const u8 *ssid, u32 ssid_len)
{
    // A null SSID is allowed only with length 0, which gives an empty SSID.
    if (!wpa || (!ssid && ssid_len) || ssid_len > 32) {
        return -1;
    }
    memset(wpa->conf.ssid, 0, sizeof(wpa->conf.ssid));
    if (ssid_len) {
        memcpy(wpa->conf.ssid, ssid, ssid_len);
    }
    wpa->conf.ssid_len = u8(ssid_len);
    hlx_param_rec_ssid origin;
    memset(&origin, 0, sizeof(origin));
    store_get(HLX_PARAM_ID_ORIGIN_SSID, &origin, sizeof(origin));
    // ORIGIN_SSID and SSID are rewritten, and the change flag raised, only when the new SSID
    // differs from the stored original. Otherwise ssid_change takes the stored flag, so a flag
    // raised earlier is kept.
    if (origin.len != ssid_len || memcmp(origin.ssid, wpa->conf.ssid, ssid_len) != 0) {
        store_ssid_record(HLX_PARAM_ID_ORIGIN_SSID, wpa->conf.ssid, ssid_len);
        store_ssid_record(HLX_PARAM_ID_SSID, wpa->conf.ssid, ssid_len);
        store_set_byte(HLX_PARAM_ID_SSID_CHANGE, 1, 0);
        wpa->ssid_change = 1;
    } else {
        wpa->ssid_change = store_byte(HLX_PARAM_ID_SSID_CHANGE);
    }
    return 0;
}

int wpa_update_ssid2(struct hostapd_iface *ap, const u8 *ssid, u32 ssid_len)
{
    if (!ap || (!ssid && ssid_len) || ssid_len > 32) {
        return -1;
    }
    memset(ap->conf.ssid, 0, sizeof(ap->conf.ssid));
    if (ssid_len) {
        memcpy(ap->conf.ssid, ssid, ssid_len);
    }
    ap->conf.ssid_len = u8(ssid_len);
    // Unlike the station SSID, the soft AP's SSID is stored on every call, with no comparison
    // against the stored value.
    store_ssid_record(HLX_PARAM_ID_SOFTAP_SSID, ap->conf.ssid, ssid_len);
    return 0;
}

int wpa_update_key(struct wpa_supplicant *wpa, const u8 *key, u32 key_len)
{
    if (!wpa || (!key && key_len) || key_len > 64) {
        return -1;
    }
    hlx_key_info_t info;
    // The password becomes a key record through password_key_info for the current encryption type,
    // and it is applied only when encryption is on. Under NONE the record is still stored.
    if (password_key_info(wpa->conf.encrypt, key, key_len, &info) != 0 ||
        (wpa->conf.encrypt != IEEE80211_ENCRYT_NONE && apply_key_chars(&wpa->conf, &info) != 0)) {
        return -1;
    }
    hlx_param_rec_key rec;
    hlx_param_rec_key origin;
    key_record(&info, &rec);
    memset(&origin, 0, sizeof(origin));
    store_get(HLX_PARAM_ID_ORIGIN_KEY, &origin, sizeof(origin));
    // Follows the same pattern as wpa_update_ssid: the whole record is compared with ORIGIN_KEY,
    // and only a difference rewrites ORIGIN_KEY and KEY and raises KEY_CHANGE.
    if (memcmp(&origin, &rec, sizeof(rec)) != 0) {
        store_set(HLX_PARAM_ID_ORIGIN_KEY, &rec, sizeof(rec), 0);
        store_set(HLX_PARAM_ID_KEY, &rec, sizeof(rec), 0);
        store_set_byte(HLX_PARAM_ID_KEY_CHANGE, 1, 0);
        wpa->key_change = 1;
    } else {
        wpa->key_change = store_byte(HLX_PARAM_ID_KEY_CHANGE);
    }
    return 0;
}

int wpa_update_bssid(struct wpa_supplicant *wpa, const u8 *bssid)
{
    if (!wpa || !bssid) {
        return -1;
    }
    // Only the stored BSSID record changes, with its enable byte set to 1; the supplicant's
    // configuration is not touched.
    hlx_param_rec_bssid rec;
    memset(&rec, 0, sizeof(rec));
    memcpy(rec.bssid, bssid, 6);
    rec.enable = 1;
    return store_set(HLX_PARAM_ID_BSSID, &rec, sizeof(rec), 0);
}

int wpa_update_mode(struct wpa_supplicant *wpa, u8 mode)
{
    if (!wpa || (mode != WPA_CONF_MODE_INFRA && mode != WPA_CONF_MODE_IBSS && mode != WPA_CONF_MODE_AP)) {
        return -1;
    }
    wpa->conf.mode = mode;
    // AP sets the soft-AP bit (4); infrastructure and IBSS both set the station bit (1).
    add_operation_mode(mode == WPA_CONF_MODE_AP ? HLX_WPROTOCOL_SOFTAP : HLX_WPROTOCOL_STATION);
    return 0;
}

int wpa_update_ip_info(const hlx_ip_info_t *ip, u8 dhcp, const u8 *gateway)
{
    // dhcp must be 0. Any nonzero value returns -1 before the interface or the store is touched.
    if (!ip || !gateway || dhcp) {
        return -1;  // a static address only
    }
    hlx_netif *ethif = hlx_netif_get_ethif();
    if (!ethif) {
        return -1;
    }
    ip_addr_t addr, mask, gw;
    memcpy(&addr.addr, ip->ip_addr, 4);
    memcpy(&mask.addr, ip->netmask, 4);
    memcpy(&gw.addr, gateway, 4);
    // DHCP is stopped before the static address, mask and gateway are set on the Ethernet
    // interface. The stored record keeps dhcp 0 and both DNS entries zero.
    hlx_dhcp_stop(0);
    hlx_netif_set_addr(ethif, &addr, &mask, &gw);
    hlx_param_rec_ip rec;
    memset(&rec, 0, sizeof(rec));
    memcpy(rec.ip, ip->ip_addr, 4);
    memcpy(rec.netmask, ip->netmask, 4);
    memcpy(rec.gateway, gateway, 4);
    return store_set(HLX_PARAM_ID_IP, &rec, sizeof(rec), 0);
}

int wpa_update_ip_info2(const hlx_ip_info_t *ip)
{
    if (!ip) {
        return -1;
    }
    hlx_param_rec_ip rec;
    memset(&rec, 0, sizeof(rec));
    // The soft AP's own address is stored as its gateway and both DNS servers, with the DHCP
    // server byte set to 1.
    rec.dhcp = 1;
    memcpy(rec.ip, ip->ip_addr, 4);
    memcpy(rec.netmask, ip->netmask, 4);
    memcpy(rec.gateway, ip->ip_addr, 4);
    memcpy(rec.dns1, ip->ip_addr, 4);
    memcpy(rec.dns2, ip->ip_addr, 4);
    return store_set(HLX_PARAM_ID_SOFTAP_IP, &rec, sizeof(rec), 0);
}

int wpa_update_dnsname(const char *name)
{
    if (!name) {
        return -1;
    }
    hlx_param_rec_dnsname rec;
    memset(&rec, 0, sizeof(rec));
    // At most 31 characters are copied, so the 32-byte name always keeps a terminator. A longer
    // name is cut off.
    for (u32 i = 0; i + 1 < sizeof(rec.name) && name[i]; ++i) {
        rec.name[i] = name[i];
    }
    return store_set(HLX_PARAM_ID_DNSNAME, &rec, sizeof(rec), 0);
}

}  // extern "C"
