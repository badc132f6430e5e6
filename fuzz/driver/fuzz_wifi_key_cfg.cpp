// The Wi-Fi API's key and encryption configuration over any bytes: an
// encryption type and a key record (format, index, length, key bytes) taken
// straight from the input, the key length as the input gives it (up to 255
// whatever the bytes behind it). A refused key must leave the configuration
// as it was; an accepted one must fit its record.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "nv_wifi_api.h"
#include "sim.h"

namespace {

void check(bool ok)
{
    if (!ok) {
        abort();
    }
}

bool start()
{
    hlx_sim::reset();
    std::atexit([] { hlx_sim::reset(); });
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool started = start();
    (void)started;
    if (size < 4) {
        return 0;
    }
    const u8 encrypt = data[0];
    hlx_key_info_t key;
    std::memset(&key, 0, sizeof(key));
    key.format = data[1];
    key.index = data[2];
    key.key_len = data[3];
    const size_t n = size - 4 < sizeof(key.key) ? size - 4 : sizeof(key.key);
    std::memcpy(key.key, data + 4, n);

    wpa_s->conf.encrypt = 0;
    if (wpa_update_encrypt_cfg(wpa_s, encrypt) != 0) {
        check(encrypt > IEEE80211_ENCRYT_AUTO_WPA2);
        return 0;
    }
    const struct wpa_ssid before = wpa_s->conf;
    if (wpa_update_key_cfg(wpa_s, &key) != 0) {
        check(std::memcmp(&before, &wpa_s->conf, sizeof(before)) == 0);
    }
    for (int i = 0; i < 4; ++i) {
        check(wpa_s->conf.wep_key_len[i] <= 13);
    }
    check(std::memchr(wpa_s->conf.passphrase, 0, sizeof(wpa_s->conf.passphrase)) != nullptr);

    const struct wpa_ssid again = wpa_s->conf;
    if (wpa_update_key_4_ap(wpa_s, &key) != 0) {
        check(std::memcmp(&again, &wpa_s->conf, sizeof(again)) == 0);
    }
    wpa_update_encrypt_cfg2(ap_iface, encrypt);
    wpa_update_key_4_ap2(ap_iface, &key);
    check(std::memchr(ap_iface->conf.passphrase, 0, sizeof(ap_iface->conf.passphrase)) != nullptr);
    return 0;
}
