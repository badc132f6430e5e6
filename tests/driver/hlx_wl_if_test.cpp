// Interface operations on a started driver over the simulated chip: scan
// results, beacon, keys, soft-AP clients, EDCA, announcements, transmission,
// standby and the error texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chip_sim.h"
#include "data_plane_fixture.h"
#include "host_log.h"
#include "hlx_chip.h"
#include "hlx_keys.h"
#include "hlx_scan.h"
#include "hlx_sta_table.h"
#include "hlx_wl_bss.h"
#include "hlx_wl_if.h"
#include "hlx_wl_rc.h"
#include "hlx_wl_util.h"
#include "sim.h"

// Every period the driver hands the kernel for a software timer.
static std::vector<u32> g_timer_changes;
extern "C" int __real_hlx_os_timer_change(hlx_os_timer_t timer, u32 ticks);
// Records every tick count before passing the call on, so the standby test can read the period
// asked for.
extern "C" int __wrap_hlx_os_timer_change(hlx_os_timer_t timer, u32 ticks)
{
    g_timer_changes.push_back(ticks);
    return __real_hlx_os_timer_change(timer, ticks);
}

namespace {

using dp::Bytes;
using dp::in_fresh_process;

struct hlx_wif *wif()
{
    // The started driver's interface data; every call below passes it.
    return hlx_get_wif_data();
}

// A beacon of bssid on channel 6 with the SSID, recorded in the BSS table.
void hear_beacon(struct ieee80211_if_data *sdata, uint8_t last, const std::string &ssid, uint16_t capab)
{
    // Frame control 0x80 (beacon) and a broadcast destination; source and BSSID are 00:1C:2D:3E:4F
    // followed by the last byte given.
    Bytes f = {0x80, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const Bytes bssid = {0x00, 0x1C, 0x2D, 0x3E, 0x4F, last};
    f.insert(f.end(), bssid.begin(), bssid.end());
    f.insert(f.end(), bssid.begin(), bssid.end());
    // Sequence control, then a zero timestamp, interval 0x64 and the capability word,
    // little-endian.
    f.insert(f.end(), {0x10, 0x00});
    f.insert(f.end(), 8, 0);  // timestamp
    f.insert(f.end(), {0x64, 0x00, uint8_t(capab), uint8_t(capab >> 8)});
    f.push_back(0);
    f.push_back(uint8_t(ssid.size()));
    f.insert(f.end(), ssid.begin(), ssid.end());
    // A supported-rates element with four rates and a DS-parameter element for channel 6.
    f.insert(f.end(), {1, 4, 0x82, 0x84, 0x8B, 0x96, 3, 1, 6});
    struct ieee802_11_elems elems;
    // The elements start after the 24-byte header and 12 fixed bytes, at offset 36.
    ieee802_11_parse_elems(f.data() + 36, u32(f.size() - 36), &elems);
    // Recorded against the channel at 2437 MHz, which is channel 6.
    ieee80211_bss_info_update(sdata, f.data(), u32(f.size()), &elems, ieee80211_get_channel(sdata, 2437), 1, 200);
}

// Decoded scan buffer: record count, total record length and the records.
struct ScanRes {
    u32 count;
    u32 length;
    std::vector<hlx_bss_info_t> bss;
};

// The buffer holds a 4-byte count, a 4-byte length, then count records of sizeof(hlx_bss_info_t)
// each. They are copied out with memcpy rather than cast in place.
ScanRes read_scan(const Bytes &buf)
{
    ScanRes r;
    std::memcpy(&r.count, buf.data(), 4);
    std::memcpy(&r.length, buf.data() + 4, 4);
    for (u32 i = 0; i < r.count; ++i) {
        hlx_bss_info_t info;
        std::memcpy(&info, buf.data() + 8 + i * sizeof(info), sizeof(info));
        r.bss.push_back(info);
    }
    return r;
}

}  // namespace

TEST(WlIfScanResults, PackWholeRecordsIntoTheBufferAndAreReadOnce)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = dp::start(dp::Setup::Station);
        // Records take 43 bytes after an 8-byte header. 51 bytes are refused and 52 return one
        // record. 95 (8 + 86 + 1) return two, short of the 137 three would need, and 200 return
        // all three.
        struct Case {
            u32 buf_size;
            int result;
            u32 count;
        } const cases[] = {{51, -1, 0}, {52, 0, 1}, {95, 0, 2}, {200, 0, 3}};
        for (const Case &c : cases) {
            // Flushed and heard again each round, because a successful read empties the results.
            ieee80211_bss_flush(sdata);
            // SSIDs of different lengths: the length field counts whole records.
            hear_beacon(sdata, 1, "a", 0x0001);
            hear_beacon(sdata, 2, "longer-network-name", 0x0011);
            hear_beacon(sdata, 3, "", 0x0002);
            // Filled with 0xEE, so bytes left unwritten can be told apart.
            Bytes buf(c.buf_size, 0xEE);
            ASSERT_EQ(hlx_wl_if_get_scan_res(wif(), buf.data(), c.buf_size), c.result) << c.buf_size;
            if (c.result != 0) {
                EXPECT_EQ(sdata->num_bss, 3) << "a refused read leaves the results";
                continue;
            }
            ScanRes r = read_scan(buf);
            EXPECT_EQ(r.count, c.count) << c.buf_size;
            // The length counts whole records, 43 bytes each, whatever the SSID lengths.
            EXPECT_EQ(r.length, c.count * 43u) << c.buf_size;
            // Nothing written past the records that fit.
            for (size_t i = 8 + c.count * 43; i < buf.size(); ++i) {
                EXPECT_EQ(buf[i], 0xEE) << "byte " << i << " of " << c.buf_size;
            }
            // Read once: a second read is empty.
            Bytes again(200, 0);
            ASSERT_EQ(hlx_wl_if_get_scan_res(wif(), again.data(), 200), 0);
            EXPECT_EQ(read_scan(again).count, 0u);
        }
        // The records' fields, in the order heard.
        hear_beacon(sdata, 1, "a", 0x0001);
        hear_beacon(sdata, 2, "longer-network-name", 0x0011);
        hear_beacon(sdata, 3, "", 0x0002);
        Bytes buf(200, 0);
        ASSERT_EQ(hlx_wl_if_get_scan_res(wif(), buf.data(), 200), 0);
        ScanRes r = read_scan(buf);
        ASSERT_EQ(r.count, 3u);
        // Capability 0x0001 gives infrastructure mode, 0x0011 adds privacy, and 0x0002 gives IBSS.
        EXPECT_EQ(r.bss[0].bssid[5], 1);
        EXPECT_EQ(r.bss[0].mode, HLX_BSS_MODE_INFRA);
        EXPECT_EQ(r.bss[0].channel, 6);
        EXPECT_EQ(r.bss[0].privacy, 0);
        EXPECT_EQ(r.bss[0].ssid_len, 1);
        EXPECT_EQ(r.bss[0].ssid[0], 'a');
        EXPECT_EQ(r.bss[1].privacy, 1);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(r.bss[1].ssid), r.bss[1].ssid_len), "longer-network-name");
        EXPECT_EQ(r.bss[2].mode, HLX_BSS_MODE_IBSS);
        EXPECT_EQ(r.bss[2].ssid_len, 0);
    });
}

TEST(WlIfErrors, PerrorPrintsTheTextOfTheCurrentNumberAndNothingOutsideTheTable)
{
    in_fresh_process([] {
        std::vector<std::string> lines;
        // Captures each log line, so exactly one line per perror call can be checked.
        hlx_sim::set_log_sink([&](const std::string &line) { lines.push_back(line); });
        struct Case {
            int eno;
            const char *line;
            const char *info;
        } const cases[] = {
            {0, "join: .\r", ""},
            {1, "join: Ap may be not exist.\r", "Ap may be not exist"},
            {2, "join: Pre-shared key may be incorrect.\r", "Pre-shared key may be incorrect"},
            {3, "join: Low signal intensity.\r", "Low signal intensity"},
            {4, "join: .\r", nullptr},
            {-1, "join: .\r", nullptr},
            {-1000, "join: .\r", nullptr},
            {1 << 30, "join: .\r", nullptr},
        };
        // Numbers 1 to 3 have texts. Number 0 has the empty text. Numbers 4, -1, -1000 and 1<<30
        // print the same empty text, yet get_errinfo gives null for them.
        for (const Case &c : cases) {
            lines.clear();
            hlx_wl_if_set_errno(c.eno);
            EXPECT_EQ(hlx_wl_if_get_errno(), c.eno);
            // Prints the prefix, a colon, a space and the current number's text, ending with a
            // carriage return.
            hlx_wl_if_perror("join");
            ASSERT_EQ(lines.size(), 1u) << c.eno;
            EXPECT_EQ(lines[0], c.line) << c.eno;
            const char *text = hlx_wl_if_get_errinfo(c.eno);
            if (c.info) {
                ASSERT_NE(text, nullptr);
                EXPECT_STREQ(text, c.info);
            } else {
                EXPECT_EQ(text, nullptr) << c.eno;
            }
        }
        // Clears the sink, so later output is not routed into the local vector.
        hlx_sim::set_log_sink({});
    });
}

TEST(WlIfXmit, FramesOver1600BytesAreRefusedAndOthersSent)
{
    in_fresh_process([] {
        dp::start(dp::Setup::Station);
        hlx_chip_sim::clear_tx_frames();
        // 1601 bytes of filler behind an Ethernet header: destination the AP, source the own
        // address, type 0x0800.
        Bytes frame(1601, 0x5A);
        std::memcpy(frame.data(), dp::kAp, 6);
        std::memcpy(frame.data() + 6, dp::kOwn, 6);
        frame[12] = 0x08;
        frame[13] = 0x00;
        EXPECT_EQ(hlx_wl_if_xmit(wif(), frame.data(), 1601, 0, 0), -1);
        // Running 20 ms of virtual time lets anything queued reach the chip before the check.
        hlx_sim::run_for(20000);
        EXPECT_TRUE(hlx_chip_sim::tx_frames().empty());
        // 1600 bytes is the largest accepted; the EAPOL send below also queues a frame, making
        // two.
        EXPECT_EQ(hlx_wl_if_xmit(wif(), frame.data(), 1600, 0, 0), 0);
        EXPECT_EQ(hlx_wl_if_send_eapol(wif(), frame.data(), 100, 0), 0);
        hlx_sim::run_for(20000);
        EXPECT_EQ(hlx_chip_sim::tx_frames().size(), 2u);
        // A null interface is refused.
        EXPECT_EQ(hlx_wl_if_xmit(nullptr, frame.data(), 10, 0, 0), -1);
    });
}

TEST(WlIfBeacon, HeadAndTailAreCheckedCopiedAndReplaced)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = dp::start(dp::Setup::SoftAp);
        Bytes head(60, 0x11);
        Bytes tail(30, 0x22);
        // Heads under 24 bytes are refused. Head plus tail may reach 480 but not 481. Lengths near
        // 2^32, whose sum would wrap, are refused too.
        struct Case {
            u32 head_len;
            u32 tail_len;
            int result;
        } const cases[] = {
            {0, 0, -1},    {22, 0, -1},   {23, 0, -1},   {24, 0, 0},   {60, 30, 0},
            {450, 30, 0},  {451, 30, -1}, {480, 0, 0},   {481, 0, -1}, {24, 0xFFFFFFF0u, -1},
            {0xFFFFFFF0u, 24, -1},
        };
        // Large sources, so any accepted length can be copied without reading past them.
        Bytes big_head(500, 0x33);
        Bytes big_tail(500, 0x44);
        for (const Case &c : cases) {
            // Kept to show that a refused beacon leaves the current record in place.
            struct beacon_data *before = sdata->ap.beacon;
            beacon_parameters p{};
            p.head = big_head.data();
            p.tail = big_tail.data();
            p.head_len = c.head_len;
            p.tail_len = c.tail_len;
            p.dtim_period = 2;
            p.interval = 100;
            ASSERT_EQ(hlx_wl_if_set_beacon(wif(), &p), c.result) << c.head_len << "+" << c.tail_len;
            if (c.result != 0) {
                EXPECT_EQ(sdata->ap.beacon, before) << "a refused beacon leaves the old one";
            }
        }
        beacon_parameters p{};
        // Bytes 22 and 23 are sequence control; the low byte must come back zeroed and the high
        // one kept.
        head[22] = 0x70;
        head[23] = 0x01;
        p.head = head.data();
        p.tail = tail.data();
        p.head_len = u32(head.size());
        p.tail_len = u32(tail.size());
        p.dtim_period = 3;
        p.interval = 200;
        ASSERT_EQ(hlx_wl_if_set_beacon(wif(), &p), 0);
        const struct beacon_data *b = sdata->ap.beacon;
        ASSERT_NE(b, nullptr);
        EXPECT_NE(b->head, head.data()) << "a copy, not the caller's buffer";
        EXPECT_EQ(b->head_len, 60u);
        EXPECT_EQ(b->tail_len, 30u);
        EXPECT_EQ(b->head[22], 0) << "sequence control low byte zeroed";
        EXPECT_EQ(b->head[23], 0x01);
        EXPECT_EQ(b->tail[29], 0x22);
        EXPECT_EQ(b->dtim_period, 3);
        // The DTIM period also reaches the BSS configuration, along with the interval.
        EXPECT_EQ(sdata->bss_conf.dtim_period, 3);
        EXPECT_EQ(sdata->bss_conf.beacon_int, 200);
        // An interval of 0 keeps the current one.
        p.interval = 0;
        ASSERT_EQ(hlx_wl_if_set_beacon(wif(), &p), 0);
        EXPECT_EQ(sdata->bss_conf.beacon_int, 200);
        // Counted before deleting; the record, head and tail are three blocks.
        const size_t blocks = hlx_sim::heap_stats().live_blocks;
        EXPECT_EQ(hlx_wl_if_del_beacon(wif()), 0);
        EXPECT_EQ(sdata->ap.beacon, nullptr);
        EXPECT_EQ(hlx_sim::heap_stats().live_blocks, blocks - 3) << "record, head and tail freed";
        // Deleting when no beacon is installed is refused.
        EXPECT_EQ(hlx_wl_if_del_beacon(wif()), -1);
    });
}

TEST(WlIfKeys, KeysAreCheckedBeforeAnythingIsInstalled)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = dp::start(dp::Setup::Station);
        // The AP's station entry, made unauthorized so the pairwise install below has to set the
        // flag.
        struct sta_info *ap = dp::station(sdata, dp::kAp);
        ap->flags &= ~WLAN_STA_AUTHORIZED;
        // WEP accepts 5 and 13 bytes and refuses 6. CCMP refuses 33 and 0xFFFFFFFF, TKIP refuses
        // 33, and alg 7 is refused. A pairwise key to the broadcast address is refused, while a
        // 16-byte pairwise CCMP key to the AP is installed.
        struct Case {
            u32 alg;
            u32 key_len;
            bool pairwise;
            bool to_ap;
            int key_idx;
            int result;
            u16 cipher;
        } const cases[] = {
            {IW_KEY_ALG_WEP, 6, false, false, 0, -1, 0},
            {IW_KEY_ALG_WEP, 5, false, false, 0, 0, HLX_CIPHER_WEP40},
            {IW_KEY_ALG_WEP, 13, false, false, 1, 0, HLX_CIPHER_WEP104},
            {IW_KEY_ALG_CCMP, 33, false, false, 1, -1, 0},
            {IW_KEY_ALG_CCMP, 0xFFFFFFFFu, false, false, 1, -1, 0},
            {IW_KEY_ALG_TKIP, 33, true, true, 0, -1, 0},
            {7, 16, false, false, 1, -1, 0},
            {IW_KEY_ALG_CCMP, 16, true, false, 0, -1, 0},  // pairwise to broadcast
            {IW_KEY_ALG_CCMP, 16, true, true, 0, 0, HLX_CIPHER_CCMP},
        };
        for (const Case &c : cases) {
            const int before = ieee80211_key_count(sdata);
            iw_key_params p;
            std::memset(&p, 0, sizeof(p));
            p.alg = c.alg;
            p.key_len = c.key_len;
            p.pairwise = c.pairwise;
            p.key_idx = c.key_idx;
            // Key bytes 1 to 32, so every accepted length has data.
            for (int i = 0; i < 32; ++i) {
                p.key[i] = uint8_t(i + 1);
            }
            if (c.to_ap) {
                std::memcpy(p.addr, dp::kAp, 6);
            } else {
                std::memset(p.addr, 0xFF, 6);
            }
            ASSERT_EQ(hlx_wl_if_add_key(wif(), &p), c.result) << c.alg << "/" << c.key_len;
            // A refused key leaves the count unchanged; an accepted one adds exactly one.
            EXPECT_EQ(ieee80211_key_count(sdata), before + (c.result == 0 ? 1 : 0));
            if (c.result == 0 && !c.pairwise) {
                ASSERT_NE(sdata->keys[c.key_idx], nullptr);
                EXPECT_EQ(sdata->keys[c.key_idx]->conf.cipher, c.cipher);
            }
        }
        ASSERT_NE(ap->ptk, nullptr);
        EXPECT_EQ(ap->ptk->conf.cipher, HLX_CIPHER_CCMP);
        EXPECT_TRUE(ap->flags & WLAN_STA_AUTHORIZED) << "a pairwise install authorizes the AP";
        // Removal maps the caller's cipher number.
        EXPECT_EQ(hlx_wl_if_remove_key(wif(), 4, 0, 1, dp::kAp), -1);
        EXPECT_EQ(hlx_wl_if_remove_key(wif(), 3, 0, 1, dp::kAp), 0);
        EXPECT_EQ(ap->ptk, nullptr);
        // Disconnecting removes the group keys 0-3 and stops a scan.
        hlx_chip_sim::clear_tx_frames();
        EXPECT_EQ(hlx_wl_if_disconnect(wif()), 0);
        hlx_sim::run_for(20000);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(sdata->keys[i], nullptr) << i;
        }
        EXPECT_EQ(sdata->scan_state, SCAN_ACTIVE_STOP);
        ASSERT_FALSE(hlx_chip_sim::tx_frames().empty());
        // The last frame sent is a deauthentication (0xC0) whose reason code, little-endian after
        // the 24-byte header, is 1.
        const Bytes &deauth = hlx_chip_sim::tx_frames().back().frame;
        ASSERT_GE(deauth.size(), 26u);
        EXPECT_EQ(deauth[0], 0xC0);
        EXPECT_EQ(deauth[24] | deauth[25] << 8, 1) << "reason 1";
    });
}

TEST(WlIfAuth, SecurityParametersByFlag)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = dp::start(dp::Setup::Station);
        // Cases run in order on one interface, so a refused value leaves what the previous case
        // stored. WPA versions 8, 3 and 5 are refused, 4 stores 2 and 2 stores 1.
        struct Case {
            u32 flag;
            u32 value;
            int mode;
            int result;
            u32 *field;
            u32 expect;
        } const cases[] = {
            {IW_AUTH_WPA_VERSION, 8, 1, -1, &sdata->wpa_version, 0},
            {IW_AUTH_WPA_VERSION, 3, 1, -1, &sdata->wpa_version, 0},
            {IW_AUTH_WPA_VERSION, 5, 1, -1, &sdata->wpa_version, 0},
            {IW_AUTH_WPA_VERSION, 4, 1, 0, &sdata->wpa_version, 2},
            {IW_AUTH_WPA_VERSION, 2, 1, 0, &sdata->wpa_version, 1},
            {IW_AUTH_CIPHER_PAIRWISE, 0x8, 1, 0, &sdata->pairwise_cipher, 8},
            {IW_AUTH_CIPHER_PAIRWISE, 0x20, 1, -1, &sdata->pairwise_cipher, 8},
            {IW_AUTH_CIPHER_GROUP, 0x4, 1, 0, &sdata->group_cipher, 4},
            {IW_AUTH_CIPHER_GROUP, 0x10, 1, 0, &sdata->group_cipher, 32},
            {IW_AUTH_CIPHER_PAIRWISE | 0x1000, 0x2, 4, 0, &sdata->pairwise_cipher2, 2},
            {IW_AUTH_CIPHER_GROUP, 0x1, 4, 0, &sdata->group_cipher2, 1},
            {IW_AUTH_80211_AUTH_ALG, 2, 1, 0, &sdata->auth_alg, 2},
            {IW_AUTH_80211_AUTH_ALG, 9, 1, 0, &sdata->auth_alg, 0},
            {IW_AUTH_KEY_MGMT, 2, 1, 0, &sdata->auth_alg, 0},
            {7, 2, 1, -1, &sdata->auth_alg, 0},
        };
        // Pairwise 0x20 is refused and keeps 8, and group 0x10 is stored as 32. Mode 4 writes the
        // second cipher fields, even with 0x1000 added to the flag. Auth alg 9 succeeds but stores
        // 0, key management leaves auth_alg alone, and flag 7 is refused.
        for (const Case &c : cases) {
            EXPECT_EQ(hlx_wl_if_set_auth(wif(), c.flag, c.value, c.mode), c.result) << c.flag << "/" << c.value;
            EXPECT_EQ(*c.field, c.expect) << c.flag << "/" << c.value;
        }
        EXPECT_EQ(sdata->pairwise_cipher, 8u) << "the soft AP's cipher is its own";
        // Privacy invoked sets conf.privacy.
        EXPECT_EQ(hlx_wl_if_set_auth(wif(), IW_AUTH_PRIVACY_INVOKED, 1, 1), 0);
        EXPECT_EQ(sdata->conf.privacy, 1);
    });
}

TEST(WlIfSoftAp, ClientsBssidEdcaAndAnnouncements)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = dp::start(dp::Setup::SoftAp);
        const u8 client[6] = {0x06, 0x10, 0x20, 0x30, 0x40, 0x50};
        // Five rates; 0x80 marks the basic ones.
        const u8 rates[] = {0x82, 0x84, 0x0B, 0x16, 0x6C};
        iw_sta_add_params p{};
        std::memcpy(p.addr, client, 6);
        p.mode = STA_INFO_MODE_SOFTAP_CLIENT;
        p.supp_rates = rates;
        p.supp_rates_len = sizeof(rates);
        ASSERT_EQ(hlx_wl_if_sta_add(wif(), &p), 0);
        struct sta_info *sta = dp::station(sdata, client);
        ASSERT_NE(sta, nullptr);
        EXPECT_EQ(sta->flags & (WLAN_STA_ASSOC | WLAN_STA_AUTHORIZED), u32(WLAN_STA_ASSOC | WLAN_STA_AUTHORIZED));
        EXPECT_EQ(sta->supp_rates, 0x80Fu) << "1, 2, 5.5, 11 and 54 Mb/s of the band";
        // Inactivity in whole seconds of virtual time.
        hlx_sim::run_for(2'600'000);
        // 2.6 s of virtual time reports 2 whole seconds.
        EXPECT_EQ(hlx_wl_if_get_inact_sec(wif(), client), 2);
        EXPECT_EQ(hlx_wl_if_set_sta_flags(wif(), client, WLAN_STA_WME), 0);
        EXPECT_TRUE(sta->flags & WLAN_STA_WME);
        EXPECT_EQ(hlx_wl_if_sta_remove(wif(), client), 0);
        // After removal the client is unknown, so inactivity and a second removal both return -1.
        EXPECT_EQ(hlx_wl_if_get_inact_sec(wif(), client), -1);
        EXPECT_EQ(hlx_wl_if_sta_remove(wif(), client), -1);

        const u8 own_ap[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
        // Index 2 is refused; HLX_WL_BSSID_SOFTAP is accepted.
        EXPECT_EQ(hlx_wl_if_set_bssid(wif(), own_ap, 2), -1);
        EXPECT_EQ(hlx_wl_if_set_bssid(wif(), own_ap, HLX_WL_BSSID_SOFTAP), 0);
        // The same little-endian split as in the hardware test: 02 AA BB CC low, DD EE high.
        EXPECT_EQ(HR_READ(HR_MAC_BSSID_1_LOW), 0xCCBBAA02u);
        EXPECT_EQ(HR_READ(HR_MAC_BSSID_1_HI), 0xEEDDu);
        EXPECT_EQ(HR_READ(HR_MAC_BSSID_EN), 2u);
        EXPECT_EQ(std::memcmp(sdata->addr2, own_ap, 6), 0);

        // Queue 0 is BE in byte 1, queue 1 is BK in byte 0, queue 2 is VI in byte 2 and queue 3 is
        // VO in byte 3 of the TXOP and AIFS registers.
        struct Edca {
            int queue;
            u32 reg;
            unsigned byte;
        } const edca[] = {{0, HR_MAC_BE_CW, 1}, {1, HR_MAC_BK_CW, 0}, {2, HR_MAC_VI_CW, 2}, {3, HR_MAC_VO_CW, 3}};
        for (const Edca &e : edca) {
            // Patterns in the shared registers show that only the queue's own byte changes.
            HR_WRITE(HR_MAC_TXOP_0, 0xA5A5A5A5u);
            HR_WRITE(HR_MAC_ASIF, 0x5A5A5A5Au);
            // 7 ends in the AIFS byte and 0x2F in the TXOP byte, and the two window values give
            // 0x7FFF7FFF.
            ASSERT_EQ(hlx_wl_if_set_tx_queue_params(wif(), e.queue, 7, 0x1FFFF, 0xFFFF, 0x2F), 0);
            EXPECT_EQ(HR_READ(e.reg), 0x7FFF7FFFu) << "cw_max keeps bits 16-30" << e.queue;
            EXPECT_EQ(HR_READ(HR_MAC_TXOP_0), (0xA5A5A5A5u & ~(0xFFu << 8 * e.byte)) | 0x2Fu << 8 * e.byte);
            EXPECT_EQ(HR_READ(HR_MAC_ASIF), (0x5A5A5A5Au & ~(0xFFu << 8 * e.byte)) | 7u << 8 * e.byte);
        }
        hlx_chip_sim::clear_writes();
        EXPECT_EQ(hlx_wl_if_set_tx_queue_params(wif(), 4, 1, 1, 1, 1), 0);
        EXPECT_TRUE(hlx_chip_sim::writes().empty()) << "queue 4 is not an EDCA queue";

        hlx_chip_sim::clear_tx_frames();
        // Announces channel 11 as own_ap; the frame is checked below byte by byte.
        ASSERT_EQ(hlx_wl_if_send_channel_switch(wif(), own_ap, 11), 0);
        hlx_sim::run_for(20000);
        ASSERT_EQ(hlx_chip_sim::tx_frames().size(), 1u);
        const Bytes &csa = hlx_chip_sim::tx_frames()[0].frame;
        // A broadcast action header with the AP as source and BSSID, then category 0 and action 4,
        // then element 37 of length 3 carrying mode 1, channel 11 and count 0.
        const Bytes expect = {0xD0, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0xAA, 0xBB, 0xCC,
                              0xDD, 0xEE, 0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x00, 0x00, 0, 4, 37, 3, 1, 11, 0};
        ASSERT_EQ(csa.size(), 31u);
        // Duration and sequence control are the sender's to fill.
        Bytes got = csa;
        got[2] = got[3] = got[22] = got[23] = 0;
        EXPECT_EQ(got, expect);
    });
}

TEST(WlIfStandby, ADelayBelowOneTickStillArmsAOneTickTimer)
{
    in_fresh_process([] {
        // Ticks come out as half the milliseconds, so 10 ms gives 5 and 3000 ms gives 1500, while
        // 0 and 1 ms still give one tick.
        struct ieee80211_if_data *sdata = dp::start(dp::Setup::Station);
        struct Case {
            bool sleep;
            u32 delay_ms;
            u32 ticks;
        } const cases[] = {{false, 0, 1}, {true, 1, 1}, {false, 10, 5}, {true, 3000, 1500}};
        for (const Case &c : cases) {
            g_timer_changes.clear();
            // Sleep and standby arm the same timer; only sleep sets sleepmode and stores wake type
            // 1 and wake time 4000.
            const int r = c.sleep ? hlx_wl_if_sleep(1, c.delay_ms, 4000) : hlx_wl_if_standby(0, c.delay_ms, 0);
            ASSERT_EQ(r, 0);
            ASSERT_EQ(g_timer_changes.size(), 1u);
            EXPECT_EQ(g_timer_changes[0], c.ticks) << c.delay_ms;
            EXPECT_EQ(sleepmode, c.sleep ? 1 : 0);
            EXPECT_EQ(sdata->wake_type, c.sleep ? 1u : 0u);
            EXPECT_EQ(sdata->wake_time, c.sleep ? 4000u : 0u);
        }
        // The last one fires after its delay, not before.
        const size_t entries = hlx_chip_sim::standby_entries().size();
        // The last case armed 3000 ms: no entry at 2.99 s, one by 3.01 s.
        hlx_sim::run_for(2'990'000);
        EXPECT_EQ(hlx_chip_sim::standby_entries().size(), entries);
        hlx_sim::run_for(20'000);
        EXPECT_EQ(hlx_chip_sim::standby_entries().size(), entries + 1);
    });
}

TEST(WlIfModes, ModeBitsAddAndClear)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = dp::start(dp::Setup::Station);
        // A bit that is not set cannot be cleared, while setting a bit that is already set
        // succeeds.
        EXPECT_EQ(hlx_wl_if_clear_mode(wif(), IEEE80211_MODE_AP), -1);
        EXPECT_EQ(hlx_wl_if_set_mode(wif(), IEEE80211_MODE_AP), 0);
        EXPECT_EQ(sdata->mode, u32(IEEE80211_MODE_INFRA | IEEE80211_MODE_AP));
        EXPECT_EQ(hlx_wl_if_set_mode(wif(), IEEE80211_MODE_AP), 0);
        EXPECT_EQ(hlx_wl_if_clear_mode(wif(), IEEE80211_MODE_INFRA), 0);
        EXPECT_EQ(sdata->mode, u32(IEEE80211_MODE_AP));
        // Rate mode 5 stores 1 with basic rates 3; mode 0 gives basic rates 15.
        EXPECT_EQ(hlx_wl_if_set_rate_mode(wif(), 5), 0);
        EXPECT_EQ(sdata->rate_mode, 1u);
        EXPECT_EQ(sdata->bss_conf.basic_rates, 3u);
        EXPECT_EQ(hlx_wl_if_set_rate_mode(wif(), 0), 0);
        EXPECT_EQ(sdata->bss_conf.basic_rates, 15u);
        const int rows = reinterpret_cast<const ieee80211_rate_table *>(sdata->rate_table)->rate_cnt;
        // The maximum rate is a row index, so rate_cnt is refused, and rate_cnt - 1 is accepted
        // and read back.
        EXPECT_EQ(hlx_wl_if_set_max_rate(wif(), u32(rows)), -1);
        EXPECT_EQ(hlx_wl_if_set_max_rate(wif(), u32(rows - 1)), 0);
        EXPECT_EQ(hlx_wl_if_get_max_rate(wif()), rows - 1);
    });
}

TEST(WlIfSoftAp, AWepSoftApInstallsItsFirstKeyForANewClient)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = dp::start(dp::Setup::SoftAp);
        // Pairwise WEP40 for the soft AP, then a group WEP key at index 5.
        ASSERT_EQ(hlx_wl_if_set_auth(wif(), IW_AUTH_CIPHER_PAIRWISE, IW_AUTH_CIPHER_WEP40, IEEE80211_MODE_AP), 0);
        iw_key_params p;
        std::memset(&p, 0, sizeof(p));
        p.alg = IW_KEY_ALG_WEP;
        std::memset(p.addr, 0xFF, 6);
        p.key_idx = 5;
        p.key_len = 5;
        std::memcpy(p.key, "wep-5", 5);
        ASSERT_EQ(hlx_wl_if_add_key(wif(), &p), 0);
        struct ieee80211_key *key = sdata->keys[5];
        ASSERT_NE(key, nullptr);
        // Remembered, so the client install can be shown not to move it.
        const int group_idx = key->conf.hw_key_idx;
        const u8 client[6] = {0x06, 0x01, 0x02, 0x03, 0x04, 0x05};
        iw_sta_add_params add{};
        std::memcpy(add.addr, client, 6);
        add.mode = STA_INFO_MODE_SOFTAP_CLIENT;
        // Adding the client installs the AP's first key for it, while the key itself stays a
        // default group key.
        ASSERT_EQ(hlx_wl_if_sta_add(wif(), &add), 0);
        struct sta_info *sta = dp::station(sdata, client);
        ASSERT_NE(sta, nullptr);
        EXPECT_TRUE(key->default_key);
        EXPECT_GE(sta->hw_key_mac_idx, 0) << "the client has a slot in the engine";
        EXPECT_EQ(sta->cipher, u32(HLX_CIPHER_WEP40));
        EXPECT_EQ(key->conf.hw_key_idx, group_idx) << "the soft AP's key stays where it was";
        EXPECT_FALSE(key->conf.pairwise);
    });
}

TEST(WlIfSsidAndScan, SsidAndScanRequestsAreCheckedBeforeUse)
{
    in_fresh_process([] {
        struct ieee80211_if_data *sdata = dp::start(dp::Setup::Station);
        const u8 ie[3] = {0xDD, 1, 0x42};
        iw_ssid_params sp{};
        // 33 bytes is one over the SSID limit, and a refused request must not keep its IE.
        sp.ssid_len = 33;
        sp.ie = ie;
        sp.ie_len = sizeof(ie);
        EXPECT_EQ(hlx_wl_if_set_ssid(wif(), &sp), -1);
        EXPECT_EQ(sdata->extra_ie, nullptr);
        sp.ssid_len = 4;
        std::memcpy(sp.ssid, "home", 4);
        // Set to show that a new SSID resets the state to disabled and requests authentication.
        sdata->mgd.state = IEEE80211_STA_MLME_ASSOCIATE;
        ASSERT_EQ(hlx_wl_if_set_ssid(wif(), &sp), 0);
        ASSERT_NE(sdata->extra_ie, nullptr);
        EXPECT_EQ(sdata->extra_ie_len, 3u);
        EXPECT_EQ(sdata->extra_ie[2], 0x42);
        EXPECT_EQ(sdata->mgd.ssid_len, 4u);
        EXPECT_EQ(sdata->mgd.state, IEEE80211_STA_MLME_DISABLED);
        EXPECT_TRUE(sdata->mgd.request & (1u << 2)) << "authentication requested";

        iw_scan_req req{};
        req.scan_type = IW_SCAN_TYPE_ACTIVE;
        // 15 channels exceed what the band has.
        req.num_channels = 15;
        EXPECT_EQ(hlx_wl_if_scan(wif(), &req, sizeof(req)), -1) << "more channels than the band has";
        req.num_channels = 1;
        req.channel_list[0] = 6;
        req.ssid_len = 3;
        std::memcpy(req.ssid, "net", 3);
        // A request size one byte short is refused.
        EXPECT_EQ(hlx_wl_if_scan(wif(), &req, sizeof(req) - 1), -1);
        ASSERT_EQ(hlx_wl_if_scan(wif(), &req, sizeof(req)), 0);
        EXPECT_EQ(hlx_wl_if_scan(wif(), &req, sizeof(req)), -1) << "one scan at a time";
        // One virtual second lets the scan finish.
        hlx_sim::run_for(1'000'000);
        EXPECT_FALSE(sdata->scanning);
        EXPECT_EQ(hlx_wl_if_scan(wif(), &req, sizeof(req)), 0) << "the next one after completion";
    });
}
