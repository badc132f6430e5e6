// Shared by the Wi-Fi API's source files only.
#pragma once

#include "nv_wifi_api.h"

namespace nv_wifi {

// Parameter store access by record (the size must be the id's).
int store_get(int id, void *rec, u32 size);
int store_set(int id, const void *rec, u32 size, int to_flash);
u8 store_byte(int id);
int store_set_byte(int id, u8 value, int to_flash);
// ORs operation mode bits into HLX_PARAM_ID_WPROTOCOL unless present.
void add_operation_mode(u8 bits);

bool is_wpa_type(u8 encrypt);
// Applies an encryption type / a key in digit form to conf: 0, or -1 with
// conf unchanged.
int apply_encrypt_cfg(struct wpa_ssid *conf, u8 encrypt);
int apply_key_cfg(struct wpa_ssid *conf, const hlx_key_info_t *key);
// Whether a key given as characters is valid for the encryption type.
int check_key_chars(const struct wpa_ssid *conf, u8 encrypt, const hlx_key_info_t *key);
// The key record of a station password under an encryption type; -1 when
// the password cannot be a key of that type.
int password_key_info(u8 encrypt, const u8 *pwd, u32 pwd_len, hlx_key_info_t *info);

struct ieee80211_if_data *if_data();
struct hlx_wif *wif();

}  // namespace nv_wifi
