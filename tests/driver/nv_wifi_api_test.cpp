// The Wi-Fi API over the started driver and the supplicant stand-in: failing
// calls change nothing, connect and soft AP through the supplicant's events,
// scans, listen mode and the address filters, WPS, raw frames (checked by
// scapy) and the stored records (read back by an independent reader).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "chip_sim.h"
#include "data_plane_fixture.h"
#include "hlx_chip.h"
#include "hlx_random.h"
#include "hlx_scan.h"
#include "hlx_sta_table.h"
#include "hlx_supplicant.h"
#include "hlx_wl_hw.h"
#include "hlx_wl_bss.h"
#include "hlx_wl_util.h"
#include "nv_wifi_api.h"
#include "sim.h"

namespace {

using dp::Bytes;
using dp::in_fresh_process;

// Root directory of the test sources; every Python checker the tests run is found under it and
// started through run_python.
const std::string kSourceDir = TORVIX_TEST_SOURCE_DIR;

// Brings the driver up in the order the tests rely on. hlx_wl_init creates the interface with
// dp::kOwn as its address, and the first run_until_idle lets its deferred start-up finish. The
// hardware is then woken and the supplicant started on the same interface. The second idle run
// lets the supplicant's task settle, so every test begins with nothing pending.
struct ieee80211_if_data *start_api()
{
    struct hlx_wif *w = hlx_wl_init(nullptr, dp::kOwn, 0);
    EXPECT_NE(w, nullptr);
    hlx_sim::run_until_idle();
    hlx_wl_hw_wake_up(w->priv);
    EXPECT_EQ(supplicant_start(w), 0);
    hlx_sim::run_until_idle();
    return w->priv;
}

// Everything a rejected call must leave alone. It holds the working and flash copy of each
// parameter, the raw bytes of the supplicant's station and soft AP state, and how many supplicant
// events have been posted so far.
struct Snapshot {
    std::vector<Bytes> working;
    std::vector<Bytes> flash;
    Bytes station;
    Bytes softap;
    size_t events = 0;
    bool operator==(const Snapshot &o) const
    {
        return working == o.working && flash == o.flash && station == o.station && softap == o.softap &&
               events == o.events;
    }
};

// Reads each parameter id twice into buffers of its own size: once from the working store (last
// argument 0) and once from flash (1).
Snapshot snapshot()
{
    Snapshot s;
    for (int id = 0; id < HLX_PARAM_ID_COUNT; ++id) {
        Bytes w(hlx_param_size(id)), f(hlx_param_size(id));
        hlx_param_get(id, w.data(), 0);
        // A flash read that fails stores an empty buffer, so a record absent before and after
        // still compares equal.
        if (hlx_param_get(id, f.data(), 1) != 0) {
            f.clear();
        }
        s.working.push_back(w);
        s.flash.push_back(f);
    }
    // Both structures are copied byte for byte, so a change to any of their fields, pointers
    // included, makes the snapshots differ.
    const u8 *st = reinterpret_cast<const u8 *>(wpa_s);
    const u8 *ap = reinterpret_cast<const u8 *>(ap_iface);
    s.station.assign(st, st + sizeof(*wpa_s));
    s.softap.assign(ap, ap + sizeof(*ap_iface));
    // Only the count of events is kept, which is enough to show that a call posted nothing new.
    s.events = hlx_sim::supplicant_events().size();
    return s;
}

// Gives string literals the u8 pointer type the Wi-Fi API takes.
const u8 *u(const char *s)
{
    return reinterpret_cast<const u8 *>(s);
}

// key_len is the full string length cast to u8, but at most 64 bytes are copied. A 64-character
// key therefore has key_len 64 and fills the buffer completely. An empty key gives key_len 0.
hlx_key_info_t key_info(u8 format, u8 index, const std::string &key)
{
    hlx_key_info_t k;
    std::memset(&k, 0, sizeof(k));
    k.format = format;
    k.index = index;
    k.key_len = u8(key.size());
    std::memcpy(k.key, key.data(), std::min<size_t>(key.size(), 64));
    return k;
}

// strncpy copies at most 32 bytes; a shorter SSID stays terminated by the memset zeros, a 32-byte
// one has no terminator within those bytes.
hlx_softap_info_t softap_info(const char *ssid, u8 encrypt, u8 channel, const hlx_key_info_t &key)
{
    hlx_softap_info_t ap;
    std::memset(&ap, 0, sizeof(ap));
    std::strncpy(reinterpret_cast<char *>(ap.ssid), ssid, 32);
    ap.encrypt = encrypt;
    ap.channel = channel;
    ap.keyinfo = key;
    return ap;
}

hlx_ip_info_t ip_info()
{
    hlx_ip_info_t ip;
    std::memset(&ip, 0, sizeof(ip));
    const u8 addr[4] = {192, 168, 4, 1};
    const u8 mask[4] = {255, 255, 255, 0};
    std::memcpy(ip.ip_addr, addr, 4);
    std::memcpy(ip.netmask, mask, 4);
    std::strcpy(reinterpret_cast<char *>(ip.dnsname), "module.local");
    return ip;
}

// Runs a Python script through the shell and returns std::system's status; callers compare it with
// 0, i.e. the script ran and exited with 0.
int run_python(const std::string &args)
{
    const std::string cmd = "/usr/bin/python3 " + args;
    return std::system(cmd.c_str());
}

}  // namespace

// Each case first checks the return code. It then checks that the stores, both supplicant
// structures and the event count are unchanged, and that no frame went out.
TEST(WifiApi, AFailingCallChangesNeitherTheStoreNorTheConfiguration)
{
    in_fresh_process([] {
        start_api();
        // Something to lose: a network is configured already.
        ASSERT_EQ(hlx_wifi_connect(u("home"), 4, u("secret-pass"), 11), 0);
        // Lets the supplicant process the connect, so the snapshots compare settled state and not
        // a pending reload.
        hlx_sim::run_until_idle();
        // One byte over each limit: a 33-byte SSID and a 65-byte password. A 64-character password
        // is read as hex, and the last 'g' makes it invalid.
        const std::string long_ssid(33, 's');
        const std::string long_pwd(65, 'p');
        const std::string hex64_bad = std::string(63, 'a') + "g";
        const u8 ff[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        const u8 zero[6] = {0, 0, 0, 0, 0, 0};
        // "short" is 5 bytes, below the 8 a WPA2 passphrase needs. Key problems make
        // hlx_wifi_softap_create return -2; null arguments, an unknown type and an empty SSID give
        // -1.
        const hlx_softap_info_t bad_wpa = softap_info("ap", IEEE80211_ENCRYT_CCMP_WPA2, 6, key_info(1, 0, "short"));
        // WEP key indices 0 and 5 both fail; the key test below accepts 1 to 4, storing index 4 in
        // slot 3.
        const hlx_softap_info_t wep_index0 = softap_info("ap", IEEE80211_ENCRYT_WEP40, 6, key_info(1, 0, "abcde"));
        const hlx_softap_info_t wep_index5 = softap_info("ap", IEEE80211_ENCRYT_WEP40, 6, key_info(1, 5, "abcde"));
        const hlx_softap_info_t bad_type = softap_info("ap", 9, 6, key_info(1, 1, "abcde"));
        const hlx_softap_info_t no_ssid = softap_info("", 0, 6, key_info(1, 0, ""));
        // Format 0 is hex, so "zz" fails even though the length is plausible.
        const hlx_softap_info_t bad_hex = softap_info("ap", IEEE80211_ENCRYT_WEP40, 6, key_info(0, 1, "12345678zz"));
        const hlx_ip_info_t ip = ip_info();
        const hlx_key_info_t hex26 = key_info(0, 1, std::string(26, '1'));
        const hlx_wifi_hdr_mac_t mac = {};
        const hlx_wifi_tx_rate_t tx = {0, 10};
        // Large enough that the lengths 345 and 1577 stay inside the buffer; the 0xFFFFFFF0 case
        // asks for more than exists, so it must be refused by its length alone.
        std::vector<u8> big(2000, 0);
        // One rejected call: a label for the failure message, the call itself, and the return code
        // it must give.
        struct Case {
            const char *what;
            std::function<int()> call;
            int result;
        } const cases[] = {
            {"connect null ssid", [] { return hlx_wifi_connect(nullptr, 4, u("secret-pass"), 11); }, -1},
            {"connect ssid 33", [&] { return hlx_wifi_connect(u(long_ssid.c_str()), 33, u("secret-pass"), 11); }, -1},
            {"connect ssid 0", [] { return hlx_wifi_connect(u("x"), 0, u("secret-pass"), 11); }, -1},
            {"connect pwd 65", [&] { return hlx_wifi_connect(u("other"), 5, u(long_pwd.c_str()), 65); }, -1},
            {"connect pwd 7", [] { return hlx_wifi_connect(u("other"), 5, u("1234567"), 7); }, -1},
            {"connect pwd null", [] { return hlx_wifi_connect(u("other"), 5, nullptr, 8); }, -1},
            {"connect pwd 64 not hex", [&] { return hlx_wifi_connect(u("other"), 5, u(hex64_bad.c_str()), 64); }, -1},
            {"bssid broadcast", [&] { return hlx_wifi_connect_by_bssid(ff, u("secret-pass"), 11); }, -1},
            {"bssid zero", [&] { return hlx_wifi_connect_by_bssid(zero, u("secret-pass"), 11); }, -1},
            {"bssid null", [] { return hlx_wifi_connect_by_bssid(nullptr, u("secret-pass"), 11); }, -1},
            {"ssid+bssid broadcast",
             [&] { return hlx_wifi_connect_by_ssid_bssid(u("other"), 5, ff, u("secret-pass"), 11); }, -1},
            {"ssid+bssid bad key", [&] { return hlx_wifi_connect_by_ssid_bssid(u("other"), 5, dp::kAp, u("abc"), 3); },
             -1},
            {"softap null", [&] { return hlx_wifi_softap_create(nullptr, &ip); }, -1},
            {"softap null ip", [&] { return hlx_wifi_softap_create(&bad_wpa, nullptr); }, -1},
            {"softap short passphrase", [&] { return hlx_wifi_softap_create(&bad_wpa, &ip); }, -2},
            {"softap WEP index 0", [&] { return hlx_wifi_softap_create(&wep_index0, &ip); }, -2},
            {"softap WEP index 5", [&] { return hlx_wifi_softap_create(&wep_index5, &ip); }, -2},
            {"softap non-hex key", [&] { return hlx_wifi_softap_create(&bad_hex, &ip); }, -2},
            {"softap type 9", [&] { return hlx_wifi_softap_create(&bad_type, &ip); }, -1},
            {"softap empty ssid", [&] { return hlx_wifi_softap_create(&no_ssid, &ip); }, -1},
            {"wps pin 7", [] { return hlx_wps_set_pin("1234567", 7); }, -1},
            {"auto connect 2", [] { u8 m = 2; return hlx_wifi_auto_connect_flag(1, &m); }, -1},
            {"auto connect opt 2", [] { u8 m = 1; return hlx_wifi_auto_connect_flag(2, &m); }, -1},
            {"26 hex digits as WEP-40", [&] { return wpa_update_key_cfg(wpa_s, &hex26); }, -1},
            {"encrypt type 9", [] { return wpa_update_encrypt(wpa_s, 9, 1); }, -1},
            {"mgmt IEs too long",
             [&] { return hlx_wifi_send_mgmt(NV_WIFI_MGMT_TYPE_BEACON, &mac, big.data(), 345, &tx); }, -1},
            {"mgmt IEs 4 GB", [&] { return hlx_wifi_send_mgmt(NV_WIFI_MGMT_TYPE_BEACON, &mac, big.data(), 0xFFFFFFF0u, &tx); },
             -1},
            {"data too long", [&] { return hlx_wifi_send_data(&mac, big.data(), 1577, &tx); }, -1},
            {"oneshot ssid 33", [&] { return hlx_wifi_send_oneshotdata(dp::kAp, u(long_ssid.c_str()), 33); }, -1},
        };
        // Each case takes its own snapshot, so a case is judged only against the state it started
        // from.
        for (const Case &c : cases) {
            const Snapshot before = snapshot();
            // Cleared per case, so a frame seen afterwards can only have come from this call.
            hlx_chip_sim::clear_tx_frames();
            EXPECT_EQ(c.call(), c.result) << c.what;
            // Runs posted work before the second snapshot, so a change made later by a task would
            // still be caught.
            hlx_sim::run_until_idle();
            EXPECT_TRUE(snapshot() == before) << c.what << " changed the store or the configuration";
            EXPECT_TRUE(hlx_chip_sim::tx_frames().empty()) << c.what;
        }
    });
}

// Follows a connect from the call, through the supplicant task, to an association report, then a
// disconnect.
TEST(WifiApi, ConnectConfiguresTheSupplicantWhichJoinsAndInstallsTheKeys)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = start_api();
        std::vector<u8> statuses;
        // The registered callback is a captureless lambda, so it reaches the test's vector through
        // this static pointer rather than a capture.
        static std::vector<u8> *g_statuses;
        g_statuses = &statuses;
        hlx_wifi_status_change_cb_register([](u8 s) { g_statuses->push_back(s); });
        // The network is in the BSS table, as a scan would have left it.
        Bytes beacon = {0x80, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        beacon.insert(beacon.end(), dp::kAp, dp::kAp + 6);
        beacon.insert(beacon.end(), dp::kAp, dp::kAp + 6);
        beacon.insert(beacon.end(), {0x10, 0});
        beacon.insert(beacon.end(), 8, 0);
        beacon.insert(beacon.end(), {0x64, 0, 0x11, 0, 0, 8, 'h', 'o', 'm', 'e', '-', 'n', 'e', 't', 1, 1, 0x82, 3, 1, 6,
                                     48, 20, 1, 0, 0, 0x0F, 0xAC, 4, 1, 0, 0, 0x0F, 0xAC, 4, 1, 0, 0, 0x0F, 0xAC, 2,
                                     0, 0});
        struct ieee802_11_elems elems;
        // Elements start after the 24-byte header and the 12 fixed bytes of timestamp, interval
        // and capability: offset 36.
        ieee802_11_parse_elems(beacon.data() + 36, u32(beacon.size() - 36), &elems);
        // Channel 6 is 2437 MHz. The 200 passed here reappears below as the entry's signal value
        // behind rssi.
        ieee80211_bss_info_update(sdata, beacon.data(), u32(beacon.size()), &elems,
                                  ieee80211_get_channel(sdata, 2437), 1, 200);
        // The call only stores configuration and posts reload_config. The checks show a
        // passphrase-only connect becomes automatic WPA2 with TKIP and CCMP allowed and PSK key
        // management.
        ASSERT_EQ(hlx_wifi_connect(u("home-net"), 8, u("correct horse"), 13), 0);
        EXPECT_EQ(hlx_sim::supplicant_events().back(), "reload_config");
        EXPECT_EQ(wpa_s->conf.encrypt, IEEE80211_ENCRYT_AUTO_WPA2);
        EXPECT_EQ(wpa_s->conf.pairwise_cipher, WPA_CIPHER_TKIP | WPA_CIPHER_CCMP);
        EXPECT_EQ(wpa_s->conf.key_mgmt, WPA_KEY_MGMT_PSK);
        EXPECT_STREQ(wpa_s->conf.passphrase, "correct horse");
        EXPECT_EQ(wpa_s->ssid_set, 1);
        EXPECT_EQ(sdata->mgd.ssid_len, 0u) << "the supplicant's task does the work, not the caller";
        // Only now does the supplicant task run and copy the SSID and the RSN/CCMP choice into the
        // interface.
        hlx_sim::run_until_idle();
        // The supplicant task drove the interface: station mode, SSID, join asked.
        EXPECT_TRUE(sdata->mode & IEEE80211_MODE_INFRA);
        EXPECT_EQ(sdata->mgd.ssid_len, 8u);
        EXPECT_EQ(std::memcmp(sdata->mgd.ssid, "home-net", 8), 0);
        EXPECT_TRUE(sdata->mgd.flags & IEEE80211_STA_SSID_SET);
        EXPECT_EQ(sdata->wpa_version, u32(HLX_WPA_VERSION_RSN));
        EXPECT_EQ(sdata->pairwise_cipher, u32(HLX_CIPHER_CCMP));
        EXPECT_EQ(hlx_wifi_get_state(), NV_WIFI_JOINING);
        EXPECT_EQ(hlx_wifi_get_sta_state(), NV_WIFI_JOINING);

        // The MLME reports the association: the stand-in installs its keys.
        struct sta_info *ap = sta_info_add_with_mode(sdata, dp::kAp, STA_INFO_MODE_JOINED_AP);
        std::memcpy(sdata->mgd.bssid, dp::kAp, 6);
        sdata->mgd.state = IEEE80211_STA_MLME_ASSOCIATED;
        sdata->mgd.flags |= IEEE80211_STA_ASSOCIATED;
        wl_event_assoc_info info{};
        info.addr = dp::kAp;
        info.frequency = 2437;
        sdata->wif->ops->assoc(sdata->wif, &info);
        EXPECT_EQ(hlx_wifi_get_state(), NV_WIFI_JOINED);
        ASSERT_NE(ap->ptk, nullptr);
        EXPECT_EQ(ap->ptk->conf.cipher, HLX_CIPHER_CCMP);
        // The pairwise key is the first 16 bytes of the passphrase. "correct horse" is 13 bytes,
        // so bytes 13 to 15 are zero.
        EXPECT_EQ(std::memcmp(ap->ptk->conf.key, "correct horse\0\0\0", 16), 0);
        ASSERT_NE(sdata->keys[1], nullptr);
        EXPECT_TRUE(ap->flags & WLAN_STA_AUTHORIZED);
        // The status callback has seen exactly one change, to 1, for the join.
        EXPECT_EQ(statuses, std::vector<u8>{1});
        hlx_curr_bss_t bss;
        ASSERT_EQ(hlx_wifi_get_current_bss(&bss), 0);
        EXPECT_EQ(std::memcmp(bss.bssid, dp::kAp, 6), 0);
        EXPECT_EQ(bss.channel, 6);
        EXPECT_EQ(bss.encryptype, IEEE80211_ENCRYT_AUTO_WPA2);
        // Worked: the entry was stored with 200, so rssi reads 255 - 200 = 55.
        EXPECT_EQ(bss.rssi, 255 - 200) << "255 less the entry's signal value";

        // Disconnecting suspends a stored auto-reconnect and leaves.
        u8 mode = 1;
        ASSERT_EQ(hlx_wifi_auto_connect_flag(1, &mode), 0);
        hlx_chip_sim::clear_tx_frames();
        ASSERT_EQ(hlx_wifi_disconnect(), 0);
        // 20 ms of simulated time is enough for the deauthentication to reach the air.
        hlx_sim::run_for(20000);
        mode = 0;
        ASSERT_EQ(hlx_wifi_auto_connect_flag(0, &mode), 0);
        EXPECT_EQ(mode, 3);
        EXPECT_EQ(hlx_wifi_get_state(), NV_WIFI_DISCONNECTED);
        EXPECT_EQ(statuses, (std::vector<u8>{1, 0}));
        ASSERT_FALSE(hlx_chip_sim::tx_frames().empty());
        // Frame control byte 0xC0 is management subtype 12.
        EXPECT_EQ(hlx_chip_sim::tx_frames()[0].frame[0], 0xC0) << "deauthentication";
        // A second disconnect while idle posts nothing.
        const size_t events = hlx_sim::supplicant_events().size();
        ASSERT_EQ(hlx_wifi_disconnect(), 0);
        EXPECT_EQ(hlx_sim::supplicant_events().size(), events);
    });
}

// Covers PSK parsing, then a table of key formats, indices and lengths against the configured
// encryption type.
TEST(WifiApi, KeysByFormatIndexAndType)
{
    in_fresh_process([] {
        start_api();
        // 64 characters are read as a raw hex PSK, upper and lower case alike. "55" lands in
        // psk[5], and the uppercase "FF" lands in psk[31] as 0xFF.
        const std::string hex64 = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
        ASSERT_EQ(wpa_update_encrypt(wpa_s, IEEE80211_ENCRYT_CCMP_WPA2, 0), 0);
        // A passphrase is planted so the test can see that storing a PSK clears it.
        std::strcpy(wpa_s->conf.passphrase, "old passphrase");
        const hlx_key_info_t psk = key_info(0, 0, hex64);
        ASSERT_EQ(wpa_update_key_4_ap(wpa_s, &psk), 0);
        EXPECT_EQ(wpa_s->conf.psk_set, 1);
        EXPECT_EQ(wpa_s->conf.psk[0], 0x00);
        EXPECT_EQ(wpa_s->conf.psk[5], 0x55);
        EXPECT_EQ(wpa_s->conf.psk[31], 0xFF);
        EXPECT_EQ(wpa_s->conf.passphrase[0], '\0') << "the passphrase is dropped";

        // format 0 is hex and 1 is ASCII. A WEP key at index n lands in slot n - 1: index 2 in
        // slot 1, index 4 in slot 3. Index 0 or 5, format 2, and a hex key whose length does not
        // fit the type are refused. For TKIP, ASCII passphrases of 7 and 64 bytes fail and 63
        // passes.
        struct Case {
            u8 encrypt;
            u8 format;
            u8 index;
            std::string key;
            int result;
            int slot;  // WEP slot written, -1: none
        } const cases[] = {
            {IEEE80211_ENCRYT_WEP40, 0, 1, std::string(26, 'a'), -1, -1},
            {IEEE80211_ENCRYT_WEP104, 0, 0, std::string(26, 'a'), -1, -1},
            {IEEE80211_ENCRYT_WEP104, 0, 2, std::string(26, 'a'), 0, 1},
            {IEEE80211_ENCRYT_WEP40, 1, 4, "abcde", 0, 3},
            {IEEE80211_ENCRYT_WEP40, 1, 1, "abcde", 0, 0},
            {IEEE80211_ENCRYT_WEP40, 1, 5, "abcde", -1, -1},
            {IEEE80211_ENCRYT_WEP40, 2, 1, "abcde", -1, -1},
            {IEEE80211_ENCRYT_TKIP_WPA, 1, 0, "1234567", -1, -1},
            {IEEE80211_ENCRYT_TKIP_WPA, 1, 0, std::string(64, 'x'), -1, -1},
            {IEEE80211_ENCRYT_TKIP_WPA, 1, 0, std::string(63, 'x'), 0, -1},
        };
        for (const Case &c : cases) {
            // The encryption type is set before each key, since the same key is judged differently
            // per type (26 hex digits fail for WEP-40 but pass for WEP-104).
            ASSERT_EQ(wpa_update_encrypt_cfg(wpa_s, c.encrypt), 0);
            // Copied by value, so a refused key can be checked to have left the whole
            // configuration byte-identical.
            struct wpa_ssid before = wpa_s->conf;
            const hlx_key_info_t k = key_info(c.format, c.index, c.key);
            EXPECT_EQ(wpa_update_key_4_ap(wpa_s, &k), c.result) << c.key << " index " << int(c.index);
            if (c.result != 0) {
                EXPECT_EQ(std::memcmp(&before, &wpa_s->conf, sizeof(before)), 0);
            }
            if (c.slot >= 0) {
                EXPECT_EQ(wpa_s->conf.wep_tx_keyidx, c.slot) << "index " << int(c.index) << " is slot index - 1";
                // WEP-40 keys are 5 bytes and WEP-104 13, so 26 hex digits decode to 13.
                EXPECT_EQ(wpa_s->conf.wep_key_len[c.slot], c.encrypt == IEEE80211_ENCRYT_WEP40 ? 5 : 13);
            }
        }
        // A WEP-40 key at index 4 reaches the station's key 3, never a soft-AP key.
        ASSERT_EQ(hlx_wifi_connect(u("wep-net"), 7, u("abcde"), 5), 0);
        hlx_sim::run_until_idle();
        struct ieee80211_if_data *sdata = hlx_get_ieee80211_if_data();
        ASSERT_NE(sdata->keys[0], nullptr);
        // Slots 4 to 7 are the soft AP's (its keys are the station's + 4, see the PSK soft AP
        // test) and must stay empty.
        for (int i = 4; i < 8; ++i) {
            EXPECT_EQ(sdata->keys[i], nullptr) << i;
        }
    });
}

// Channel choice, a 32-byte SSID in the beacon, a client's open authentication and association,
// the authorized-station list, and teardown.
TEST(WifiApi, SoftApChannelBeaconClientsAndDestroy)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = start_api();
        const hlx_ip_info_t ip = ip_info();
        struct Case {
            u8 requested;
            bool joined;
            u8 used;
        } const cases[] = {{0, false, 1}, {15, false, 1}, {11, false, 11}, {0, true, 6}, {15, true, 6}};
        for (const Case &c : cases) {
            // The supplicant's state and frequency are set directly so each create sees the joined
            // or idle case.
            wpa_s->wpa_state = c.joined ? WPA_COMPLETED : WPA_DISCONNECTED;
            wpa_s->current.frequency = c.joined ? 2437 : 0;
            const hlx_softap_info_t ap = softap_info("module-ap", IEEE80211_ENCRYT_NONE, c.requested, key_info(1, 0, ""));
            ASSERT_EQ(hlx_wifi_softap_create(&ap, &ip), 0);
            EXPECT_EQ(ap_iface->conf.channel, c.used) << int(c.requested) << (c.joined ? " joined" : "");
        }
        // Reset to idle so the next create is not pinned to the station's channel.
        wpa_s->wpa_state = WPA_DISCONNECTED;
        // A 33-byte SSID without terminator is read as its first 32 bytes.
        hlx_softap_info_t ap = softap_info("", IEEE80211_ENCRYT_CCMP_WPA2, 3, key_info(1, 0, "ap-passphrase"));
        // Overwrites the terminator softap_info left, filling the whole ssid array with 'Z'.
        std::memset(ap.ssid, 'Z', sizeof(ap.ssid));
        ASSERT_EQ(hlx_wifi_softap_create(&ap, &ip), 0);
        EXPECT_EQ(ap_iface->conf.ssid_len, 32);
        hlx_sim::run_until_idle();
        // hlx_wifi_softap_get_state returns 3 once the task has started the AP; after the destroy
        // it returns 0.
        EXPECT_EQ(hlx_wifi_softap_get_state(), 3);
        EXPECT_TRUE(sdata->mode & IEEE80211_MODE_AP);
        ASSERT_NE(sdata->ap.beacon, nullptr);
        const struct beacon_data *b = sdata->ap.beacon;
        // The beacon head is the 24-byte header plus 12 fixed bytes. The SSID element id is at 36,
        // its length at 37 and the SSID from 38, so 32 bytes need at least 70.
        ASSERT_GE(b->head_len, 38u + 32u);
        EXPECT_EQ(b->head[36], 0);
        EXPECT_EQ(b->head[37], 32);
        EXPECT_EQ(b->head[38], 'Z');
        // The soft AP's pairwise cipher, separate from the station's pairwise_cipher, is CCMP for
        // a WPA2 CCMP setup.
        EXPECT_EQ(sdata->pairwise_cipher2, u32(HLX_CIPHER_CCMP));

        // A client authenticates and associates: answered, added, reported.
        static std::vector<Bytes> g_online;
        hlx_wifi_softap_client_event_register([](const u8 *mac, int online) {
            if (online) {
                g_online.emplace_back(mac, mac + 6);
            }
        });
        const u8 client[6] = {0x06, 0x77, 0x66, 0x55, 0x44, 0x33};
        // Builds a management frame from the client. addr1 and addr3 are the module's own address
        // (receiver and BSSID) and addr2 is the client. The sequence control 0x0020 is sequence
        // number 2.
        auto mgmt = [&](u8 stype, const Bytes &body) {
            Bytes f = {stype, 0, 0, 0};
            f.insert(f.end(), dp::kOwn, dp::kOwn + 6);
            f.insert(f.end(), client, client + 6);
            f.insert(f.end(), dp::kOwn, dp::kOwn + 6);
            f.insert(f.end(), {0x20, 0x00});
            f.insert(f.end(), body.begin(), body.end());
            return f;
        };
        hlx_chip_sim::clear_tx_frames();
        // Authentication body: algorithm 0 (open system), transaction 1, status 0.
        hlx_chip_sim::inject_rx(mgmt(0xB0, {0, 0, 1, 0, 0, 0}));
        hlx_sim::run_for(20000);
        // Association request body: capability 0x0001, listen interval 10, an SSID element and a
        // rates element with two rates.
        hlx_chip_sim::inject_rx(mgmt(0x00, {0x01, 0x00, 0x0A, 0x00, 0, 4, 'Z', 'Z', 'Z', 'Z', 1, 2, 0x82, 0x84}));
        hlx_sim::run_for(20000);
        std::vector<Bytes> replies;
        for (const auto &t : hlx_chip_sim::tx_frames()) {
            replies.push_back(t.frame);
        }
        ASSERT_EQ(replies.size(), 2u);
        EXPECT_EQ(replies[0][0], 0xB0);
        // Auth reply body starts at 24: algorithm at 24-25, transaction at 26. Assoc reply:
        // capability at 24-25, status at 26-27.
        EXPECT_EQ(replies[0][26], 2) << "authentication transaction 2";
        EXPECT_EQ(replies[1][0], 0x10);
        EXPECT_EQ(replies[1][26] | replies[1][27] << 8, 0) << "association accepted";
        // The same frames as a station reads them.
        Bytes built(b->head, b->head + b->head_len);
        built.insert(built.end(), b->tail, b->tail + b->tail_len);
        const std::string own = "02:11:22:33:44:55";
        const std::string peer = "06:77:66:55:44:33";
        // Arguments to the checker: beacon, auth reply and assoc reply in hex, then the AP and
        // client addresses, the expected SSID and the channel 3.
        EXPECT_EQ(run_python(kSourceDir + "/tests/driver/softap_frames_check.py " + dp::to_hex(built) + " " +
                             dp::to_hex(replies[0]) + " " + dp::to_hex(replies[1]) + " " + own + " " + peer + " " +
                             std::string(32, 'Z') + " 3"),
                  0);
        struct sta_info *sta = dp::station(sdata, client);
        ASSERT_NE(sta, nullptr);
        EXPECT_TRUE(sta->flags & WLAN_STA_AUTHORIZED);
        ASSERT_EQ(g_online.size(), 1u);
        u8 count = 0;
        u8 list[12];
        // Room for two addresses. Exactly one station is authorized, so count is 1 and the list
        // starts with the client.
        ASSERT_EQ(hlx_wifi_get_authed_sta_info(&count, list, sizeof(list)), 0);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(std::memcmp(list, client, 6), 0);
        // 5 bytes cannot hold one 6-byte address, so the call still succeeds but reports none.
        EXPECT_EQ(hlx_wifi_get_authed_sta_info(&count, list, 5), 0);
        EXPECT_EQ(count, 0) << "no room for a whole address";

        // Destroying the AP frees the beacon and removes the client's station entry.
        ASSERT_EQ(hlx_wifi_softap_destroy(), 0);
        hlx_sim::run_until_idle();
        EXPECT_EQ(hlx_wifi_softap_get_state(), 0);
        EXPECT_EQ(sdata->ap.beacon, nullptr);
        EXPECT_EQ(dp::station(sdata, client), nullptr);
    });
}

// The stand-in's fixed keys from a passphrase of at least 32 bytes: the
// pairwise temporal key is bytes 0-15, the group key bytes 16-31; a TKIP
// key's Michael keys are the other half, the authenticator's transmit key
// first. The soft AP installs them as they are, the station with the two
// Michael keys swapped (the driver takes its own transmit key first).
const char kLongPassphrase[] = "a passphrase long enough for both keys";

// Bytes [from, from + n) of the 38-byte passphrase; callers keep from + n within 38, e.g.
// material(24, 8) reads bytes 24 to 31.
Bytes material(size_t from, size_t n)
{
    return Bytes(kLongPassphrase + from, kLongPassphrase + from + n);
}

// The key as installed, keylen bytes long: 16 for CCMP, 32 for TKIP with its Michael keys.
Bytes key_bytes(const struct ieee80211_key *key)
{
    return Bytes(key->conf.key, key->conf.key + key->conf.keylen);
}

// A broadcast UDP datagram in an 802.3 frame from src.
Bytes broadcast_datagram(const u8 *src, const char *text)
{
    // Destination: the broadcast address.
    Bytes f(6, 0xFF);
    f.insert(f.end(), src, src + 6);
    f.insert(f.end(), {0x08, 0x00, 0x45, 0, 0, u8(28 + std::strlen(text)), 0, 0, 0, 0, 64, 17, 0, 0, 192, 168, 4, 1,
                       192, 168, 4, 255, 0x13, 0x88, 0x13, 0x89, 0, u8(8 + std::strlen(text)), 0, 0});
    f.insert(f.end(), text, text + std::strlen(text));
    return f;
}

// For each PSK type: the group key's slot, cipher and bytes, one encrypted group data frame, then
// teardown of the keys and the hardware entry. Finally an open AP replaces a PSK one.
TEST(WifiApi, APskSoftApSendsGroupDataUnderItsGroupKeyAndDropsItWhenStopped)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = start_api();
        const hlx_ip_info_t ip = ip_info();
        struct Case {
            u8 encrypt;
            u16 cipher;
            u8 ext_iv_byte1_mask;  // TKIP: byte 1 is (byte 0 | 0x20) & 0x7F
        } const cases[] = {{IEEE80211_ENCRYT_CCMP_WPA2, HLX_CIPHER_CCMP, 0},
                           {IEEE80211_ENCRYT_TKIP_WPA2, HLX_CIPHER_TKIP, 0x20},
                           {IEEE80211_ENCRYT_TKIP_WPA, HLX_CIPHER_TKIP, 0x20},
                           {IEEE80211_ENCRYT_CCMP_WPA, HLX_CIPHER_CCMP, 0},
                           {IEEE80211_ENCRYT_AUTO_WPA2, HLX_CIPHER_CCMP, 0}};
        for (const Case &c : cases) {
            SCOPED_TRACE(int(c.encrypt));
            // ASCII format with the long passphrase, so the group key (bytes 16-31) and the TKIP
            // Michael keys (bytes 0-15) all come from it.
            const hlx_softap_info_t ap = softap_info("module-ap", c.encrypt, 6, key_info(1, 1, kLongPassphrase));
            ASSERT_EQ(hlx_wifi_softap_create(&ap, &ip), 0);
            hlx_sim::run_until_idle();
            ASSERT_EQ(hlx_wifi_softap_get_state(), 3);
            // The group key, index 5 (the soft AP's keys are the station's + 4),
            // is the soft AP's transmit key for group-addressed data.
            struct ieee80211_key *gtk = sdata->broadcast_key2;
            ASSERT_NE(gtk, nullptr);
            EXPECT_EQ(sdata->keys[5], gtk);
            EXPECT_EQ(gtk->conf.cipher, c.cipher);
            EXPECT_EQ(gtk->conf.keyidx, 5);
            // For TKIP the 16-byte key is followed by the Michael keys, bytes 0-15, unswapped as
            // the soft AP installs them.
            Bytes expected = material(16, 16);
            if (c.cipher == HLX_CIPHER_TKIP) {
                const Bytes michael = material(0, 16);
                expected.insert(expected.end(), michael.begin(), michael.end());
            }
            EXPECT_EQ(key_bytes(gtk), expected);
            EXPECT_EQ(sdata->broadcast_key, nullptr) << "the station's group key is untouched";

            hlx_chip_sim::clear_tx_frames();
            const Bytes datagram = broadcast_datagram(dp::kOwn, "to every client");
            ASSERT_EQ(hlx_wl_if_xmit(sdata->wif, datagram.data(), u32(datagram.size()), 0, 1), 0);
            hlx_sim::run_for(20000);
            std::vector<hlx_chip_sim::TxFrame> data;
            for (const auto &t : hlx_chip_sim::tx_frames()) {
                // Keeps data frames only: frame control bits 2-3 equal to 2.
                if (!t.management && (t.frame[0] & 0x0C) == 0x08) {
                    data.push_back(t);
                }
            }
            ASSERT_EQ(data.size(), 1u) << "a group frame is sent, not dropped for want of a key";
            const Bytes &f = data[0].frame;
            ASSERT_GT(f.size(), 32u);
            EXPECT_TRUE(data[0].encrypted);
            EXPECT_FALSE(data[0].key_missing);
            EXPECT_EQ(f[1], 0x42) << "From DS, protected";
            // addr1 (bytes 4-9) is broadcast.
            EXPECT_EQ(Bytes(f.begin() + 4, f.begin() + 10), Bytes(6, 0xFF));
            // The IV follows the 24-byte header. Byte 27 is 0x60: the ExtIV bit 0x20 plus key ID 1
            // in bits 6-7 (0x40). The key sits in slot 5 but goes over the air as ID 5 - 4 = 1.
            EXPECT_EQ(f[27], 0x60) << "extended IV, key ID 1: the station's group key";
            if (c.ext_iv_byte1_mask) {
                // In a CCMP header bytes 24 and 25 carry the packet number and byte 26 is
                // reserved. TKIP instead repeats byte 24 in byte 25 with bit 5 set and bit 7
                // clear.
                EXPECT_EQ(f[25], u8((f[24] | 0x20) & 0x7F));
            } else {
                EXPECT_EQ(f[26], 0) << "CCMP reserved byte";
            }
            // Scans the raw frame bytes for the payload text; finding it would mean it was sent
            // unencrypted.
            const std::string text(f.begin(), f.end());
            EXPECT_EQ(text.find("to every client"), std::string::npos) << "no payload in the clear";

            ASSERT_EQ(hlx_wifi_softap_destroy(), 0);
            hlx_sim::run_until_idle();
            // Teardown clears every soft AP slot from 4 up and zeroes the hardware group key table
            // entry at index 2.
            EXPECT_EQ(sdata->broadcast_key2, nullptr);
            for (int idx = 4; idx < HLX_KEY_IF_SLOTS; ++idx) {
                EXPECT_EQ(sdata->keys[idx], nullptr) << idx;
            }
            for (u32 j = 0; j < SEC_GROUP_KEY_ENTRY_SIZE; ++j) {
                ASSERT_EQ(HR_READ8(HR_SEC_MUL_KEY_TBL_ADDR + 2 * SEC_GROUP_KEY_ENTRY_SIZE + j), 0) << j;
            }
        }
        // Set up anew as an open network over a running PSK one: no group
        // key is left over, and group data goes out in the clear.
        hlx_softap_info_t ap = softap_info("module-ap", IEEE80211_ENCRYT_CCMP_WPA2, 6, key_info(1, 1, kLongPassphrase));
        // Recreated over a running PSK AP without a destroy; the open setup alone must remove the
        // group key.
        ASSERT_EQ(hlx_wifi_softap_create(&ap, &ip), 0);
        hlx_sim::run_until_idle();
        ASSERT_NE(sdata->broadcast_key2, nullptr);
        ap = softap_info("module-ap", IEEE80211_ENCRYT_NONE, 6, key_info(1, 0, ""));
        ASSERT_EQ(hlx_wifi_softap_create(&ap, &ip), 0);
        hlx_sim::run_until_idle();
        EXPECT_EQ(sdata->broadcast_key2, nullptr);
        EXPECT_EQ(sdata->keys[5], nullptr);
    });
}

// Concatenates the parts in order, e.g. a 16-byte key followed by two 8-byte halves.
Bytes joined(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

TEST(WifiApi, TkipMichaelKeysAreTheAuthenticatorsOnTheSoftAp)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = start_api();
        const hlx_ip_info_t ip = ip_info();
        const hlx_softap_info_t ap = softap_info("module-ap", IEEE80211_ENCRYT_TKIP_WPA2, 6,
                                                 key_info(1, 1, kLongPassphrase));
        ASSERT_EQ(hlx_wifi_softap_create(&ap, &ip), 0);
        hlx_sim::run_until_idle();
        const u8 client[6] = {0x06, 0x77, 0x66, 0x55, 0x44, 0x33};
        // An association request from the client, sent without a prior authentication frame. The
        // body holds capability 1, listen interval 10, SSID "module-ap" (9 bytes) and two rates.
        Bytes req = {0x00, 0, 0, 0};
        req.insert(req.end(), dp::kOwn, dp::kOwn + 6);
        req.insert(req.end(), client, client + 6);
        req.insert(req.end(), dp::kOwn, dp::kOwn + 6);
        req.insert(req.end(), {0x10, 0x00, 0x01, 0x00, 0x0A, 0x00, 0, 9, 'm', 'o', 'd', 'u', 'l', 'e', '-', 'a', 'p',
                               1, 2, 0x82, 0x84});
        hlx_chip_sim::inject_rx(req);
        hlx_sim::run_for(20000);
        struct sta_info *sta = dp::station(sdata, client);
        ASSERT_NE(sta, nullptr);
        ASSERT_NE(sta->ptk, nullptr);
        // Bytes 0-31 in order: key 0-15, then the Michael keys 16-31 unswapped.
        EXPECT_EQ(key_bytes(sta->ptk), material(0, 32)) << "TK, authenticator transmit, authenticator receive";
        ASSERT_NE(sdata->broadcast_key2, nullptr);
        // Group key bytes 16-31 followed by bytes 0-15.
        EXPECT_EQ(key_bytes(sdata->broadcast_key2), joined({material(16, 16), material(0, 16)}));
    });
}

// The station takes the ciphers the AP's RSN element offers within what an
// automatic configuration allows, and installs TKIP keys with the Michael
// keys swapped: its own transmit key (the authenticator's receive key) first.
TEST(WifiApi, TheStationNegotiatesTheApsCiphersAndSwapsTkipMichaelKeys)
{
    // The RSN element's group suite and pairwise suites (00-0F-AC types: 1 WEP-40, 2 TKIP, 4 CCMP)
    // and the ciphers the station must end up with. Offering TKIP and CCMP yields CCMP, and a
    // WEP-40 suite next to CCMP is passed over.
    struct Case {
        u8 group_suite;
        std::vector<u8> pairwise_suites;
        u16 pairwise;
        u16 group;
    };
    const Case cases[] = {{4, {4}, HLX_CIPHER_CCMP, HLX_CIPHER_CCMP},
                          {2, {2}, HLX_CIPHER_TKIP, HLX_CIPHER_TKIP},
                          {2, {2, 4}, HLX_CIPHER_CCMP, HLX_CIPHER_TKIP},
                          {4, {1, 4}, HLX_CIPHER_CCMP, HLX_CIPHER_CCMP}};
    for (const Case &c : cases) {
        // A fresh process per case, so keys and station entries from one case never meet the next.
        in_fresh_process([&c] {
            struct ieee80211_if_data *sdata = start_api();
            // RSN body: version 1 and the group suite, then a two-byte pairwise count and the
            // suites. Then one AKM (00-0F-AC-2, PSK) and zero capabilities.
            Bytes rsn = {1, 0, 0, 0x0F, 0xAC, c.group_suite, u8(c.pairwise_suites.size()), 0};
            for (u8 suite : c.pairwise_suites) {
                rsn.insert(rsn.end(), {0, 0x0F, 0xAC, suite});
            }
            rsn.insert(rsn.end(), {1, 0, 0, 0x0F, 0xAC, 2, 0, 0});
            Bytes beacon = {0x80, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            beacon.insert(beacon.end(), dp::kAp, dp::kAp + 6);
            beacon.insert(beacon.end(), dp::kAp, dp::kAp + 6);
            beacon.insert(beacon.end(), {0x10, 0});
            beacon.insert(beacon.end(), 8, 0);
            // SSID "home", one rate, DS channel 6, then the RSN element id 48 with the built
            // body's length.
            beacon.insert(beacon.end(), {0x64, 0, 0x11, 0, 0, 4, 'h', 'o', 'm', 'e', 1, 1, 0x82, 3, 1, 6, 48,
                                         u8(rsn.size())});
            beacon.insert(beacon.end(), rsn.begin(), rsn.end());
            struct ieee802_11_elems elems;
            ieee802_11_parse_elems(beacon.data() + 36, u32(beacon.size() - 36), &elems);
            ieee80211_bss_info_update(sdata, beacon.data(), u32(beacon.size()), &elems,
                                      ieee80211_get_channel(sdata, 2437), 1, 200);
            // The 38-byte passphrase is long enough to supply both 16-byte keys and both Michael
            // halves.
            ASSERT_EQ(hlx_wifi_connect(u("home"), 4, u(kLongPassphrase), u32(std::strlen(kLongPassphrase))), 0);
            hlx_sim::run_until_idle();
            struct sta_info *ap = sta_info_add_with_mode(sdata, dp::kAp, STA_INFO_MODE_JOINED_AP);
            std::memcpy(sdata->mgd.bssid, dp::kAp, 6);
            sdata->mgd.state = IEEE80211_STA_MLME_ASSOCIATED;
            sdata->mgd.flags |= IEEE80211_STA_ASSOCIATED;
            wl_event_assoc_info info{};
            info.addr = dp::kAp;
            info.frequency = 2437;
            sdata->wif->ops->assoc(sdata->wif, &info);
            EXPECT_EQ(sdata->pairwise_cipher, c.pairwise);
            EXPECT_EQ(sdata->group_cipher, c.group);
            ASSERT_NE(ap->ptk, nullptr);
            ASSERT_NE(sdata->broadcast_key, nullptr);
            EXPECT_EQ(ap->ptk->conf.cipher, c.pairwise);
            EXPECT_EQ(sdata->broadcast_key->conf.cipher, c.group);
            EXPECT_EQ(sdata->broadcast_key->conf.keyidx, 1);
            const bool tkip_pairwise = c.pairwise == HLX_CIPHER_TKIP;
            // TKIP pairwise: bytes 0-15, then 24-31 and 16-23, the two Michael halves swapped.
            // TKIP group likewise: 16-31, then 8-15 and 0-7.
            EXPECT_EQ(key_bytes(ap->ptk), tkip_pairwise ? joined({material(0, 16), material(24, 8), material(16, 8)})
                                                        : material(0, 16));
            const bool tkip_group = c.group == HLX_CIPHER_TKIP;
            EXPECT_EQ(key_bytes(sdata->broadcast_key),
                      tkip_group ? joined({material(16, 16), material(8, 8), material(0, 8)}) : material(16, 16));
        });
    }
}

// Busy and allocation failures, a passive scan picking up one beacon, and results that are handed
// out once.
TEST(WifiApi, ScanThroughTheSupplicantAndResultsReadOnce)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = start_api();
        static int g_done;
        g_done = 0;
        hlx_wifi_scan_result_cb_register([] { ++g_done; });
        // The flag is faked so hlx_wifi_scan meets a scan already running.
        sdata->scanning = true;
        EXPECT_EQ(hlx_wifi_scan(), NV_WIFI_SCANNING_BUSY);
        sdata->scanning = false;
        // Arms the simulated heap to fail an allocation, so the scan request cannot be built and
        // -1 comes back.
        hlx_sim::heap_fail_nth(1);
        EXPECT_EQ(hlx_wifi_scan(), -1) << "no memory for the request";
        ASSERT_EQ(hlx_wifi_passive_scan(), 0);
        EXPECT_EQ(wpa_s->passive_scan, 1);
        EXPECT_EQ(hlx_sim::supplicant_events().back(), "send_event 5 64");
        hlx_sim::run_until_idle();
        EXPECT_EQ(hlx_wifi_get_state(), NV_WIFI_SCANNING);
        // A beacon heard on channel 1 while the scan listens there.
        Bytes beacon = {0x80, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        beacon.insert(beacon.end(), dp::kAp, dp::kAp + 6);
        beacon.insert(beacon.end(), dp::kAp, dp::kAp + 6);
        beacon.insert(beacon.end(), {0x10, 0});
        beacon.insert(beacon.end(), 8, 0);
        // SSID "net", one rate, DS channel 1.
        beacon.insert(beacon.end(), {0x64, 0, 0x11, 0, 0, 3, 'n', 'e', 't', 1, 1, 0x82, 3, 1, 1});
        hlx_chip_sim::inject_rx(beacon);
        // Two simulated seconds let the scan cover its channels and report completion exactly
        // once.
        hlx_sim::run_for(2'000'000);
        EXPECT_EQ(g_done, 1);
        EXPECT_EQ(hlx_wifi_get_state(), NV_WIFI_DISCONNECTED);
        Bytes buf(200, 0);
        // A 4-byte count first; the first entry's BSSID is at offset 8 and its SSID length at 8 +
        // 9.
        ASSERT_EQ(hlx_wifi_get_scan_rslt(buf.data(), 200), 0);
        u32 count = 0;
        std::memcpy(&count, buf.data(), 4);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(std::memcmp(buf.data() + 8, dp::kAp, 6), 0);
        EXPECT_EQ(buf[8 + 9], 3) << "SSID length";
        // Reading again returns a count of 0: results are consumed by the first read.
        ASSERT_EQ(hlx_wifi_get_scan_rslt(buf.data(), 200), 0);
        std::memcpy(&count, buf.data(), 4);
        EXPECT_EQ(count, 0u);
        // A 51-byte buffer is refused outright with -1.
        EXPECT_EQ(hlx_wifi_get_scan_rslt(buf.data(), 51), -1);
    });
}

TEST(WifiApi, ListenModeAndTheAddressFilters)
{
    in_fresh_process([] {
        start_api();
        const u8 mdns[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0xFB};
        // Worked: the mDNS group address hashes to 56. Since 56 >= 32, it sets bit 56 - 32 = 24 in
        // the HI filter register below.
        EXPECT_EQ(hlx_wifi_addr_hash(mdns), 56u);
        // A known value first, so enabling listen mode can be seen to OR in 0xC0000000 and
        // disabling to restore 0x12.
        HR_WRITE(HR_SEC_CTRL_0, 0x12u);
        hlx_wifi_set_listen_mode(1);
        EXPECT_EQ(hlx_wifi_get_listen_mode(), 1);
        EXPECT_TRUE(HR_READ(HR_MAC_CTRL) & PAX_LISTEN_MODE);
        EXPECT_EQ(HR_READ(HR_SEC_CTRL_0), 0x12u | 0xC0000000u);
        EXPECT_EQ(HR_READ(0x40000A04u), 0x4C4C4C59u);
        EXPECT_EQ(HR_READ(0x40000A08u), 0x30000944u);
        hlx_wifi_set_listen_mode(0);
        EXPECT_EQ(hlx_wifi_get_listen_mode(), 0);
        EXPECT_FALSE(HR_READ(HR_MAC_CTRL) & PAX_LISTEN_MODE);
        EXPECT_EQ(HR_READ(HR_SEC_CTRL_0), 0x12u);
        EXPECT_EQ(HR_READ(0x40000A04u), 0x63717159u);
        EXPECT_EQ(HR_READ(0x40000A08u), 0x30000944u);

        // All control bits set, so filtering can be seen to clear exactly bits 12, 14 and 23. The
        // TA filter's preset 0x1234 shows it is zeroed too.
        HR_WRITE(HR_MAC_CTRL, 0xFFFFFFFFu);
        HR_WRITE(HR_MAC_MULTICAST_FLT_LOW, 0);
        HR_WRITE(HR_MAC_MULTICAST_FLT_HI, 0);
        HR_WRITE(HR_MAC_TA_FLT_LOW, 0x1234u);
        ASSERT_EQ(hlx_filter_mcast_mac(mdns, 1), 0);
        EXPECT_EQ(HR_READ(HR_MAC_MULTICAST_FLT_HI), 1u << 24);
        EXPECT_EQ(HR_READ(HR_MAC_MULTICAST_FLT_LOW), 0u);
        EXPECT_EQ(HR_READ(HR_MAC_TA_FLT_LOW), 0u);
        EXPECT_EQ(HR_READ(HR_MAC_CTRL), ~((1u << 12) | (1u << 14) | (1u << 23)));
        // Removing the address clears its bit again.
        ASSERT_EQ(hlx_filter_mcast_mac(mdns, 0), 0);
        EXPECT_EQ(HR_READ(HR_MAC_MULTICAST_FLT_HI), 0u);

        // A phone's address (hash below 32) into all three filters, cleared first.
        const u8 phone[6] = {0x01, 0, 0, 0, 0, 0};
        // Control cleared and the broadcast HI register filled, so the call is seen to set only
        // bit 18 and to zero HI.
        HR_WRITE(HR_MAC_CTRL, 0);
        HR_WRITE(HR_MAC_BROADCAST_HLT_HI, 0xFFFFFFFFu);
        hlx_wifi_set_bcast_mac_filter(phone, 1, 1);
        EXPECT_EQ(HR_READ(HR_MAC_CTRL), 1u << 18);
        for (u32 reg : {HR_MAC_MULTICAST_FLT_LOW, HR_MAC_TA_FLT_LOW, HR_MAC_BROADCAST_HLT_LOW}) {
            // Hash below 32 (here 1), so each LOW register gets bit 1.
            EXPECT_EQ(HR_READ(reg), 1u << 1) << std::hex << reg;
        }
        EXPECT_EQ(HR_READ(HR_MAC_BROADCAST_HLT_HI), 0u);
        // Restoring opens all six filter registers (all ones) and sets control bits 2, 11, 12, 18
        // and 23.
        hlx_wifi_restore_bcast_mac_filter();
        EXPECT_EQ(HR_READ(HR_MAC_CTRL), (1u << 2) | (1u << 11) | (1u << 12) | (1u << 18) | (1u << 23));
        for (u32 reg : {HR_MAC_MULTICAST_FLT_LOW, HR_MAC_MULTICAST_FLT_HI, HR_MAC_TA_FLT_LOW, HR_MAC_TA_FLT_HI,
                        HR_MAC_BROADCAST_HLT_LOW, HR_MAC_BROADCAST_HLT_HI}) {
            EXPECT_EQ(HR_READ(reg), 0xFFFFFFFFu);
        }
    });
}

// Generated PINs over many seeds, setting and starting a PIN, and the bounds of the transmit gain
// table.
TEST(WifiApi, WpsPinIsEightDigitsWithItsChecksumAndTheGainTableIsBounded)
{
    in_fresh_process([] {
        start_api();
        bool saw_leading_zero = false;
        for (u32 seed = 1; seed < 400; ++seed) {
            hlx_crypto_random_init(seed);
            char pin[9];
            // Filled with 'x' so a PIN written without its terminator shows up as a length other
            // than 8.
            std::memset(pin, 'x', sizeof(pin));
            ASSERT_EQ(hlx_wps_get_pin(pin), 0);
            ASSERT_EQ(std::strlen(pin), 8u) << seed;
            // The WPS checksum, computed digit by digit.
            unsigned sum = 0;
            for (int i = 0; i < 8; ++i) {
                ASSERT_TRUE(pin[i] >= '0' && pin[i] <= '9');
                // Weight 3 on positions 0, 2, 4, 6 and 1 on the others. Worked for "01234565": 0 +
                // 1 + 6 + 3 + 12 + 5 + 18 + 5 = 50, and 50 mod 10 is 0.
                sum += unsigned(pin[i] - '0') * (i % 2 == 0 ? 3u : 1u);
            }
            EXPECT_EQ(sum % 10, 0u) << pin;
            saw_leading_zero = saw_leading_zero || pin[0] == '0';
        }
        EXPECT_TRUE(saw_leading_zero) << "PINs below 10,000,000 keep their zeros";
        ASSERT_EQ(hlx_wps_set_pin("01234565", 8), 0);
        // With reload set, starting WPS reports busy and stores nothing.
        wpa_s->reload = 1;
        EXPECT_EQ(hlx_wps_start_pin(), NV_WIFI_WPS_BUSY);
        wpa_s->reload = 0;
        ASSERT_EQ(hlx_wps_start_pin(), 0);
        EXPECT_EQ(std::memcmp(wpa_s->conf.wps_pin, "01234565", 8), 0);
        EXPECT_TRUE(wpa_s->conf.key_mgmt & WPA_KEY_MGMT_WPS);
        // Starting PIN mode clears the configured SSID and adds WPS to key management.
        EXPECT_EQ(wpa_s->conf.ssid_len, 0);

        const u8 *gain = ieee80211_get_tx_gain();
        // Index 28 reads the table; 29 and 0xFFFFFFFF both return 0 instead.
        EXPECT_EQ(hlx_wifi_get_tx_gain_max(28), gain[28]);
        EXPECT_EQ(hlx_wifi_get_tx_gain_max(29), 0);
        EXPECT_EQ(hlx_wifi_get_tx_gain_max(0xFFFFFFFFu), 0);
    });
}

TEST(WifiApi, RawFramesAsScapyReadsThem)
{
    // The process id in the name keeps concurrent runs from sharing a capture.
    const std::string pcap = (std::filesystem::temp_directory_path() / ("wifi_api_raw_" + std::to_string(getpid()) +
                                                                         ".pcap")).string();
    in_fresh_process([&] {
        start_api();
        ASSERT_TRUE(hlx_chip_sim::pcap_open(pcap, false));
        hlx_wifi_hdr_mac_t mac;
        const u8 da[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        const u8 sa[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
        const u8 bssid[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x66};
        std::memcpy(mac.da_addr, da, 6);
        std::memcpy(mac.sa_addr, sa, 6);
        std::memcpy(mac.bssid, bssid, 6);
        const hlx_wifi_tx_rate_t tx = {NV_WIFI_TX_RATEIDX_1M, 20};
        // The body of a probe response: timestamp, interval, capability, elements.
        const Bytes ies = {0, 0, 0, 0, 0, 0, 0, 0, 0x64, 0, 0x01, 0, 0, 6, 'r', 'a', 'w', '-', 'a', 'p', 1, 1, 0x82};
        ASSERT_EQ(hlx_wifi_send_mgmt(NV_WIFI_MGMT_TYPE_PROBE_RESP, &mac, ies.data(), u32(ies.size()), &tx), 0);
        hlx_sim::run_for(10000);
        // LLC/SNAP header (AA AA 03, OUI 0, EtherType 0x0800) and the first bytes of an IPv4
        // header.
        const Bytes payload = {0xAA, 0xAA, 0x03, 0, 0, 0, 0x08, 0x00, 0x45, 0x00};
        ASSERT_EQ(hlx_wifi_send_data(&mac, payload.data(), u32(payload.size()), &tx), 0);
        hlx_sim::run_for(10000);
        ASSERT_EQ(hlx_wifi_send_oneshotdata(dp::kAp, u("phone"), 5), 0);
        hlx_sim::run_for(10000);
        // Closed inside the child so the file is complete before the script reads it.
        hlx_chip_sim::pcap_close();
    });
    const int rc = run_python(kSourceDir + "/tests/driver/raw_frames_check.py " + pcap);
    // Set KEEP_PCAP to keep the capture for inspection.
    if (std::getenv("KEEP_PCAP") == nullptr) std::filesystem::remove(pcap);
    EXPECT_EQ(rc, 0);
}

TEST(WifiApi, StoredRecordsReadBackByAnIndependentReader)
{
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("wifi_api_store_" + std::to_string(getpid()))).string();
    in_fresh_process([&] {
        // The parameter store goes to files under dir, which the reader opens after the child is
        // gone.
        hlx_sim::ResetOptions options;
        options.storage_dir = dir;
        hlx_sim::reset(options);
        start_api();
        ASSERT_EQ(hlx_wifi_connect(u("home-net"), 8, u("correct horse"), 13), 0);
        const hlx_ip_info_t ip = ip_info();
        const hlx_softap_info_t ap = softap_info("module-ap", IEEE80211_ENCRYT_WEP40, 0, key_info(1, 2, "abcde"));
        ASSERT_EQ(hlx_wifi_softap_create(&ap, &ip), 0);
        ASSERT_EQ(hlx_wifi_set_psflag(1, 1), 0);
        ASSERT_EQ(hlx_wps_set_pin("12345670", 8), 0);
        const u8 bssid[6] = {0x00, 0x1C, 0x2D, 0x3E, 0x4F, 0x50};
        ASSERT_EQ(wpa_update_bssid(wpa_s, bssid), 0);
        // Writes every parameter to flash; the following reset ends the session before the reader
        // runs.
        ASSERT_EQ(hlx_param_to_flash(HLX_PARAM_ALL), 0);
        hlx_sim::reset();
    });
    const int rc = run_python(kSourceDir + "/tests/driver/param_store_reader.py " + dir);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(rc, 0);
}

TEST(WifiApi, TheSupplicantHandlesEventsInTheOrderPosted)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = start_api();
        // Posted back to back before its task runs: join, then leave.
        ASSERT_EQ(hlx_wifi_connect(u("first"), 5, u(""), 0), 0);
        ASSERT_EQ(hlx_wifi_disconnect(), 0);
        // Neither call has run yet; both only posted their events, in call order.
        EXPECT_EQ(hlx_sim::supplicant_events(), (std::vector<std::string>{"reload_config", "disconnect_network"}));
        hlx_sim::run_until_idle();
        EXPECT_EQ(hlx_wifi_get_state(), NV_WIFI_DISCONNECTED) << "the disconnect came last";
        EXPECT_EQ(sdata->scan_state, SCAN_ACTIVE_STOP);
        // And the other way round: the join is what remains.
        ASSERT_EQ(hlx_wifi_connect(u("second"), 6, u(""), 0), 0);
        // Marked as joined so this disconnect posts an event; while idle, a disconnect posts
        // nothing.
        wpa_s->wpa_state = WPA_COMPLETED;
        ASSERT_EQ(hlx_wifi_disconnect(), 0);
        ASSERT_EQ(hlx_wifi_connect(u("third"), 5, u(""), 0), 0);
        // Events run in posting order, so the join to "third" posted last is what remains.
        hlx_sim::run_until_idle();
        EXPECT_EQ(hlx_wifi_get_state(), NV_WIFI_JOINING);
        EXPECT_EQ(sdata->mgd.ssid_len, 5u);
        EXPECT_EQ(std::memcmp(sdata->mgd.ssid, "third", 5), 0);
    });
}
