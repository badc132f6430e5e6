// The station MLME against a scapy-built access point on the simulated chip:
// the join through its states, data both ways in the clear and under CCMP,
// link upkeep in virtual time, block ack, deauthentication, and the faults
// of the join that were mended. Our frames are read by tshark.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hlx_chip.h"
#include "hlx_keys.h"
#include "hlx_sta_table.h"
#include "hlx_wl_bss.h"
#include "hlx_wl_mlme.h"
#include "hlx_wl_rx.h"
#include "hlx_wl_util.h"
#include "mlme_fixture.h"
#include "sim.h"

namespace {

using dp::Bytes;
using mlme::Air;
using mlme::ApOptions;
using mlme::g_events;

const char *kAp = "00:1c:2d:3e:4f:50";
const char *kOwn = "02:11:22:33:44:55";

struct sta_info *ap_entry(struct ieee80211_if_data *sdata)
{
    return dp::station(sdata, dp::kAp);
}

bool contains(const Bytes &haystack, const std::string &needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Our management frames as tshark reads them: subtype, then the fields.
std::vector<std::string> our_frames(Air &air, const std::string &filter, const std::string &fields)
{
    return air.tshark("-Y \"wlan.ta == " + std::string(kOwn) + " && " + filter + "\" -T fields -E separator=/s " +
                      fields);
}

// ---- The join --------------------------------------------------------------

TEST(MlmeJoin, OpenNetworkThroughTheStatesThenUdpBothWays)
{
    dp::in_fresh_process([] {
        Air air(ApOptions{});
        struct ieee80211_if_data *sdata = air.start();
        ASSERT_NE(sdata, nullptr);
        // The state as each of our frames leaves.
        std::vector<std::pair<int, int>> states;  // frame control byte 0, state
        air.scan();
        struct ieee80211_bss *bss = ieee80211_bss_get(sdata, dp::kAp);
        ASSERT_NE(bss, nullptr) << "the scan did not record the AP";
        ieee80211_bss_put(bss);
        EXPECT_EQ(sdata->mgd.state, IEEE80211_STA_MLME_DISABLED);
        states.clear();
        mlme::Air *a = &air;
        hlx_chip_sim::set_tx_sink([a, &states](const hlx_chip_sim::TxFrame &tx) {
            states.emplace_back(tx.frame[0], a->sdata->mgd.state);
        });
        // The fixture's responder is replaced by the recording sink above:
        // answer by hand, one step at a time.
        ASSERT_EQ(ieee80211_sta_set_ssid(sdata, reinterpret_cast<const u8 *>(mlme::kSsid), 9), 0);
        ieee80211_sta_req_auth(sdata);
        hlx_sim::run_for(10'000);
        ASSERT_EQ(states.size(), 1u);
        EXPECT_EQ(states[0], std::make_pair(0xB0, IEEE80211_STA_MLME_AUTHENTICATE));
        air.inject("auth_open");
        hlx_sim::run_for(10'000);
        ASSERT_EQ(states.size(), 2u);
        EXPECT_EQ(states[1], std::make_pair(0x00, IEEE80211_STA_MLME_ASSOCIATE));
        EXPECT_TRUE(sdata->mgd.flags & IEEE80211_STA_AUTHENTICATED);
        air.inject("assoc_resp");
        hlx_sim::run_for(10'000);
        EXPECT_EQ(sdata->mgd.state, IEEE80211_STA_MLME_ASSOCIATED);
        EXPECT_TRUE(sdata->mgd.flags & IEEE80211_STA_ASSOCIATED);
        EXPECT_EQ(g_events.assoc, 1);
        EXPECT_EQ(g_events.assoc_addr, Bytes(dp::kAp, dp::kAp + 6));
        EXPECT_FALSE(g_events.assoc_resp_ies.empty());
        EXPECT_EQ(g_events.disassoc, 0);
        // What the station took over: AID, rates (the band's 12, four basic),
        // beacon interval of the AP's entry, WMM, HT on 20 MHz.
        EXPECT_EQ(sdata->bss_conf.aid, 1);
        EXPECT_EQ(sdata->bss_conf.beacon_int, 200);
        EXPECT_TRUE(sdata->bss_conf.assoc);
        EXPECT_TRUE(sdata->bss_conf.qos_enabled);
        EXPECT_TRUE(sdata->bss_conf.use_short_slot);
        EXPECT_EQ(sdata->bss_conf.basic_rates, 0x0Fu);
        EXPECT_TRUE(sdata->flags & IEEE80211_SDATA_OPERATING_GMODE);
        EXPECT_EQ(sdata->channel_type, IEEE80211_CHAN_HT20);
        EXPECT_TRUE(sdata->wif->wmm_set);
        // The AP's WMM parameters (best effort AIFSN 3, CW 15-63; background
        // 7, 15-1023; video 2, 7-15, TXOP 94; voice 2, 3-7, TXOP 47, ACM) in
        // the queues' registers.
        EXPECT_EQ(hlx_chip_sim::reg(HR_MAC_VI_CW), 0x3F000Fu);
        EXPECT_EQ(hlx_chip_sim::reg(HR_MAC_VO_CW), 0x3FF000Fu);
        EXPECT_EQ(hlx_chip_sim::reg(HR_MAC_BK_CW), 0x0F0007u);
        EXPECT_EQ(hlx_chip_sim::reg(HR_MAC_BE_CW), 0x070003u);
        EXPECT_EQ(hlx_chip_sim::reg(HR_MAC_ASIF), 0x07030202u);
        EXPECT_EQ(hlx_chip_sim::reg(HR_MAC_TXOP_0), 0x00002F5Eu);
        EXPECT_EQ(sdata->wmm_acm, 0xC0u);
        struct sta_info *ap = ap_entry(sdata);
        ASSERT_NE(ap, nullptr);
        EXPECT_EQ(ap->flags & (WLAN_STA_ASSOC | WLAN_STA_AUTHORIZED | WLAN_STA_WME),
                  (u32)(WLAN_STA_ASSOC | WLAN_STA_AUTHORIZED | WLAN_STA_WME));
        EXPECT_EQ(ap->supp_rates, 0xFFFu);
        EXPECT_TRUE(ap->ht_cap.ht_supported);
        EXPECT_EQ(ap->ht_cap.mcs.rx_mask[0], 0xFF);

        // UDP from the AP reaches the IP stack once the supplicant has
        // completed; ours leaves for the AP.
        sdata->wif->wpa_s->wpa_state = WPA_COMPLETED;
        ASSERT_EQ(air.inject("data_udp"), hlx_chip_sim::RxResult::Filled);
        hlx_sim::run_for(10'000);
        ASSERT_EQ(g_events.delivered.size(), 1u);
        EXPECT_TRUE(contains(g_events.delivered[0], "hello station"));
        air.send_udp(6000, 5000, "hello access point");

        // tshark: our authentication and association request, then UDP.
        std::vector<std::string> auth =
            our_frames(air, "wlan.fc.type_subtype == 0x0b", "-e wlan.ra -e wlan.fixed.auth.alg -e wlan.fixed.auth_seq");
        ASSERT_EQ(auth.size(), 1u);
        EXPECT_EQ(auth[0], std::string(kAp) + " 0 0x0001");
        std::vector<std::string> assoc = our_frames(air, "wlan.fc.type_subtype == 0x00",
                                                    "-e wlan.ra -e wlan.ssid -e wlan.fixed.capabilities.ess");
        ASSERT_EQ(assoc.size(), 1u);
        EXPECT_EQ(assoc[0], std::string(kAp) + " 746f727669782d6170 1");  // the SSID in hex
        std::vector<std::string> udp = air.tshark("-Y udp -T fields -E separator=/s -e wlan.ra -e wlan.fc.ds "
                                                  "-e udp.srcport -e udp.dstport -e data.data");
        ASSERT_EQ(udp.size(), 1u);
        EXPECT_EQ(udp[0], std::string(kAp) + " 0x01 6000 5000 68656c6c6f2061636365737320706f696e74");
    });
}

TEST(MlmeJoin, CcmpNetworkWithKeysOnBothSides)
{
    Bytes tk(16);
    for (size_t i = 0; i < tk.size(); ++i) {
        tk[i] = (uint8_t)(0x30 + i);
    }
    dp::in_fresh_process([&tk] {
        ApOptions o;
        o.privacy = true;
        o.tk = tk;
        Air air(o);
        struct ieee80211_if_data *sdata = air.start();
        ASSERT_NE(sdata, nullptr);
        sdata->pairwise_cipher = sdata->group_cipher = HLX_CIPHER_CCMP;
        air.join();
        ASSERT_EQ(sdata->mgd.state, IEEE80211_STA_MLME_ASSOCIATED);
        struct sta_info *ap = ap_entry(sdata);
        ASSERT_NE(ap, nullptr);
        // The supplicant authorises the port after its handshake.
        EXPECT_FALSE(ap->flags & WLAN_STA_AUTHORIZED);
        dp::add_key(sdata, HLX_CIPHER_CCMP, tk, 0, true, true, ap);
        ap->flags |= WLAN_STA_AUTHORIZED;
        sdata->wif->wpa_s->wpa_state = WPA_COMPLETED;

        ASSERT_EQ(air.inject("data_udp_ccmp"), hlx_chip_sim::RxResult::Filled);
        hlx_sim::run_for(10'000);
        ASSERT_EQ(g_events.delivered.size(), 1u);
        EXPECT_TRUE(contains(g_events.delivered[0], "secret station"));
        air.send_udp(6001, 5001, "secret access point");
        std::string opts = "-o wlan.enable_decryption:TRUE -o \"uat:80211_keys:\\\"tk\\\",\\\"" + dp::to_hex(tk) +
                           "\\\"\" ";
        std::vector<std::string> udp = air.tshark(opts + "-Y \"udp && wlan.fc.protected == 1\" -T fields "
                                                         "-E separator=/s -e wlan.ra -e udp.dstport -e data.data");
        ASSERT_EQ(udp.size(), 1u) << "tshark could not decrypt our frame";
        EXPECT_EQ(udp[0], std::string(kAp) + " 5001 7365637265742061636365737320706f696e74");
    });
}

// ---- Keeping the link ----------------------------------------------------------

// Times of our frames of one frame-control byte since the given time, in
// milliseconds after it.
std::vector<uint64_t> sent_ms(uint8_t fc0, uint64_t since_us)
{
    std::vector<uint64_t> out;
    for (const hlx_chip_sim::TxFrame &tx : hlx_chip_sim::tx_frames()) {
        if (tx.frame[0] == fc0 && tx.time_us >= since_us) {
            out.push_back((tx.time_us - since_us) / 1000);
        }
    }
    return out;
}

uint64_t assoc_request_time_us()
{
    uint64_t t = 0;
    for (const hlx_chip_sim::TxFrame &tx : hlx_chip_sim::tx_frames()) {
        if (tx.frame[0] == 0x00) {
            t = tx.time_us;
        }
    }
    return t;
}

struct LossRow {
    const char *what;
    bool powersave;
    bool beacons;
    bool answer_probe;
    int probe_s;       // first probe request, seconds after the join (-1: none)
    int disconnect_s;  // deauthentication sent (-1: none)
};

TEST(MlmeLink, BeaconLossProbesThenDisconnectsInVirtualTime)
{
    const LossRow rows[] = {
        {"beacons keep the link", false, true, false, -1, -1},
        {"silent AP, power save off", false, false, false, 4, 6},
        {"silent AP, power save on", true, false, false, 6, 8},
        {"the AP answers the probe", false, false, true, 4, -1},
    };
    for (const LossRow &row : rows) {
        SCOPED_TRACE(row.what);
        dp::in_fresh_process([&row] {
            Air air(ApOptions{});
            struct ieee80211_if_data *sdata = air.start();
            air.join();
            ASSERT_EQ(sdata->mgd.state, IEEE80211_STA_MLME_ASSOCIATED);
            const uint64_t t0 = assoc_request_time_us();
            sdata->powersave = row.powersave;
            air.responder.probe = row.answer_probe ? "probe_resp" : "";
            if (row.beacons) {
                air.beacons_for(12'000'000);
            } else {
                hlx_sim::run_for(12'000'000);
            }
            std::vector<uint64_t> probes = sent_ms(0x40, t0);
            std::vector<uint64_t> deauths = sent_ms(0xC0, t0);
            if (row.probe_s < 0) {
                EXPECT_TRUE(probes.empty());
            } else {
                ASSERT_FALSE(probes.empty());
                EXPECT_NEAR((double)probes[0], row.probe_s * 1000.0, 50.0);
            }
            if (row.disconnect_s < 0) {
                EXPECT_TRUE(deauths.empty());
                EXPECT_EQ(sdata->mgd.state, IEEE80211_STA_MLME_ASSOCIATED);
                EXPECT_EQ(g_events.disassoc, 0);
            } else {
                ASSERT_EQ(deauths.size(), 1u);
                EXPECT_NEAR((double)deauths[0], row.disconnect_s * 1000.0, 50.0);
                EXPECT_EQ(sdata->mgd.state, IEEE80211_STA_MLME_DISABLED);
                EXPECT_EQ(g_events.disassoc, 1);
                ASSERT_FALSE(g_events.errnos.empty());
                EXPECT_EQ(g_events.errnos.back(), 3);
                EXPECT_EQ(ap_entry(sdata), nullptr);
                std::vector<std::string> d =
                    our_frames(air, "wlan.fc.type_subtype == 0x0c", "-e wlan.ra -e wlan.fixed.reason_code");
                ASSERT_EQ(d.size(), 1u);
                EXPECT_EQ(d[0], std::string(kAp) + " 0x0002");
            }
            if (!probes.empty()) {
                // The probe is directed at the AP and names its SSID.
                std::vector<std::string> p =
                    our_frames(air, "wlan.fc.type_subtype == 0x04", "-e wlan.ra -e wlan.ssid");
                ASSERT_FALSE(p.empty());
                EXPECT_EQ(p.back(), std::string(kAp) + " 746f727669782d6170");
            }
        });
    }
}

TEST(MlmeLink, BeaconsApplyChangedWmmAndErp)
{
    dp::in_fresh_process([] {
        Air air(ApOptions{});
        struct ieee80211_if_data *sdata = air.start();
        air.join();
        ASSERT_EQ(sdata->mgd.state, IEEE80211_STA_MLME_ASSOCIATED);
        EXPECT_FALSE(sdata->bss_conf.use_cts_prot);
        EXPECT_TRUE(sdata->bss_conf.use_short_preamble);
        air.inject("beacon_wmm2");
        hlx_sim::run_for(10'000);
        // Parameter set 2: best effort AIFSN 4, CW 31-127; video ACM, AIFSN 1,
        // CW 3-7, TXOP 188; voice AIFSN 1, CW 1 (counts as 0)-3, TXOP 102.
        EXPECT_EQ(sdata->mgd.wmm_last_param_set, 2);
        EXPECT_EQ(hlx_chip_sim::reg(HR_MAC_VI_CW), 0x7F001Fu);
        EXPECT_EQ(hlx_chip_sim::reg(HR_MAC_BK_CW), 0x070003u);
        EXPECT_EQ(hlx_chip_sim::reg(HR_MAC_BE_CW), 0x030000u);
        EXPECT_EQ(hlx_chip_sim::reg(HR_MAC_ASIF), 0x07040101u);
        EXPECT_EQ(hlx_chip_sim::reg(HR_MAC_TXOP_0), 0x000066BCu);
        EXPECT_EQ(sdata->wmm_acm, 0x30u);
        // ERP: protection on, long preamble (Barker mode).
        EXPECT_TRUE(sdata->bss_conf.use_cts_prot);
        EXPECT_FALSE(sdata->bss_conf.use_short_preamble);
    });
}

TEST(MlmeLink, PowerSavePollsForBufferedDataElseSleepsWithANullFrame)
{
    dp::in_fresh_process([] {
        Air air(ApOptions{});
        struct ieee80211_if_data *sdata = air.start();
        air.join();
        ASSERT_EQ(sdata->mgd.state, IEEE80211_STA_MLME_ASSOCIATED);
        sdata->wif->wpa_s->wpa_state = WPA_COMPLETED;
        sdata->powersave = true;
        const uint64_t t = hlx_sim::now_us();
        air.inject("beacon_tim_aid1");
        hlx_sim::run_for(20'000);
        EXPECT_EQ(sent_ms(0xA4, t).size(), 1u) << "no PS-Poll for the AID's bit";
        EXPECT_TRUE(sent_ms(0xC8, t).empty());
        const uint64_t t2 = hlx_sim::now_us();
        air.inject("beacon");
        hlx_sim::run_for(20'000);
        EXPECT_TRUE(sent_ms(0xA4, t2).empty());
        // With WMM in use the null frame is a QoS null.
        EXPECT_EQ(sent_ms(0xC8, t2).size(), 1u) << "no null frame before sleeping";
        std::vector<std::string> polls = our_frames(air, "wlan.fc.type_subtype == 0x1a", "-e wlan.bssid -e wlan.aid");
        ASSERT_EQ(polls.size(), 1u);
        EXPECT_EQ(polls[0], std::string(kAp) + " 1");
        std::vector<std::string> nulls = our_frames(air, "wlan.fc.type_subtype == 0x2c", "-e wlan.fc.pwrmgt");
        ASSERT_FALSE(nulls.empty());
        EXPECT_EQ(nulls.back(), "1");  // power management bit
    });
}

// ---- Action frames and the end of the link ------------------------------------------

TEST(MlmeLink, AddbaRequestIsDeclinedWithStatus37)
{
    dp::in_fresh_process([] {
        Air air(ApOptions{});
        struct ieee80211_if_data *sdata = air.start();
        air.join();
        ASSERT_EQ(sdata->mgd.state, IEEE80211_STA_MLME_ASSOCIATED);
        air.inject("addba_req");
        hlx_sim::run_for(10'000);
        std::vector<std::string> r = our_frames(air, "wlan.fixed.category_code == 3",
                                                "-e wlan.ra -e wlan.bssid -e wlan.fixed.action_code "
                                                "-e wlan.fixed.dialog_token -e wlan.fixed.status_code "
                                                "-e wlan.fixed.baparams.tid -e wlan.fixed.baparams.policy "
                                                "-e wlan.fixed.baparams.buffersize -e wlan.fixed.batimeout");
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0], std::string(kAp) + " " + kAp + " 0x01 0x5a 0x0025 0x0005 1 2 0x1234");
        EXPECT_EQ(sdata->mgd.state, IEEE80211_STA_MLME_ASSOCIATED);
    });
}

struct DropRow {
    const char *frame;
    bool ends_link;
    int state_after_2s;
};

TEST(MlmeLink, DeauthenticationAndDisassociationFromTheAp)
{
    const DropRow rows[] = {
        {"deauth", true, IEEE80211_STA_MLME_DISABLED},
        {"disassoc", true, IEEE80211_STA_MLME_DISABLED},
        {"deauth_other_bss", false, IEEE80211_STA_MLME_ASSOCIATED},
    };
    for (const DropRow &row : rows) {
        SCOPED_TRACE(row.frame);
        dp::in_fresh_process([&row] {
            Air air(ApOptions{});
            struct ieee80211_if_data *sdata = air.start();
            air.join();
            ASSERT_EQ(sdata->mgd.state, IEEE80211_STA_MLME_ASSOCIATED);
            const uint64_t t = hlx_sim::now_us();
            air.inject(row.frame);
            hlx_sim::run_for(10'000);
            EXPECT_EQ((sdata->mgd.flags & IEEE80211_STA_ASSOCIATED) == 0, row.ends_link);
            EXPECT_EQ(ap_entry(sdata) == nullptr, row.ends_link);
            EXPECT_EQ(g_events.disassoc, row.ends_link ? 1 : 0);
            EXPECT_FALSE(sdata->bss_conf.assoc && row.ends_link);
            if (row.ends_link) {
                ASSERT_FALSE(g_events.errnos.empty());
                EXPECT_EQ(g_events.errnos.back(), 3);
            }
            air.beacons_for(2'100'000);
            EXPECT_EQ(sdata->mgd.state, row.state_after_2s);
            // A frame from the AP ending the link gets no answer.
            EXPECT_TRUE(sent_ms(0xC0, t).empty());
            EXPECT_TRUE(sent_ms(0xA0, t).empty());
        });
    }
}

// ---- Join failures --------------------------------------------------------------------

TEST(MlmeJoinFailure, SilentApSixAuthenticationTriesThenOneReport)
{
    dp::in_fresh_process([] {
        Air air(ApOptions{});
        struct ieee80211_if_data *sdata = air.start();
        air.responder.auth = "";
        air.join();
        const uint64_t t = hlx_sim::now_us();
        hlx_sim::run_for(20'000'000);
        EXPECT_EQ(sdata->mgd.state, IEEE80211_STA_MLME_DISABLED);
        EXPECT_EQ(g_events.disassoc, 1);
        ASSERT_FALSE(g_events.errnos.empty());
        EXPECT_EQ(g_events.errnos.back(), 3);
        std::vector<std::string> algs = our_frames(air, "wlan.fc.type_subtype == 0x0b", "-e wlan.fixed.auth.alg");
        EXPECT_EQ(algs, (std::vector<std::string>{"0", "0", "0", "1", "1", "1"}));
        // Two seconds apart in virtual time.
        std::vector<uint64_t> at = sent_ms(0xB0, 0);
        ASSERT_EQ(at.size(), 6u);
        for (size_t i = 1; i < at.size(); ++i) {
            EXPECT_NEAR((double)(at[i] - at[i - 1]), 2000.0, 10.0);
        }
        (void)t;
    });
}

TEST(MlmeJoinFailure, Status51SetsListenIntervalOneForTheNextTry)
{
    dp::in_fresh_process([] {
        Air air(ApOptions{});
        struct ieee80211_if_data *sdata = air.start();
        sdata->conf.listen_interval = 10;
        air.responder.assoc = "assoc_resp_51";
        Air *a = &air;
        air.responder.after_assoc = [a] { a->responder.assoc = "assoc_resp"; };
        air.join();
        hlx_sim::run_for(3'000'000);
        EXPECT_EQ(sdata->mgd.state, IEEE80211_STA_MLME_ASSOCIATED);
        EXPECT_EQ(sdata->conf.listen_interval, 1);
        ASSERT_EQ(g_events.errnos.size(), 1u);
        EXPECT_EQ(g_events.errnos[0], 3);
        std::vector<std::string> li = our_frames(air, "wlan.fc.type_subtype == 0x00", "-e wlan.fixed.listen_ival");
        EXPECT_EQ(li, (std::vector<std::string>{"0x000a", "0x0001"}));
    });
}

TEST(MlmeJoinFailure, NoMatchingBssIsReportedAsApMayBeNotExist)
{
    dp::in_fresh_process([] {
        Air air(ApOptions{});
        struct ieee80211_if_data *sdata = air.start();
        air.scan();
        const char other[] = "nobody-here";
        ASSERT_EQ(ieee80211_sta_set_ssid(sdata, reinterpret_cast<const u8 *>(other), sizeof(other) - 1), 0);
        const uint64_t t = hlx_sim::now_us();
        ieee80211_sta_req_auth(sdata);
        hlx_sim::run_for(100'000);
        EXPECT_EQ(sdata->mgd.state, IEEE80211_STA_MLME_DISABLED);
        EXPECT_EQ(g_events.errnos, std::vector<int>{1});
        EXPECT_EQ(g_events.disassoc, 1);
        EXPECT_TRUE(sent_ms(0xB0, t).empty());
    });
}

TEST(MlmeJoinFailure, AnSsidOver32BytesIsRefused)
{
    dp::in_fresh_process([] {
        Air air(ApOptions{});
        struct ieee80211_if_data *sdata = air.start();
        const u8 ssid[33] = {'a'};
        EXPECT_EQ(ieee80211_sta_set_ssid(sdata, ssid, 33), -1);
        EXPECT_EQ(sdata->mgd.ssid_len, 0u);
        EXPECT_EQ(ieee80211_sta_set_ssid(sdata, ssid, 32), 0);
        EXPECT_EQ(sdata->mgd.ssid_len, 32u);
        EXPECT_TRUE(sdata->mgd.flags & IEEE80211_STA_SSID_SET);
    });
}

// ---- Mended faults -----------------------------------------------------------------

// Frames queued to an MLME task that cannot run: the queue stops at its
// bound (the receive ring keeps the rest), and a task that wakes during a
// scan still gives every held buffer back.
TEST(MlmeFaults, FrameQueueIsBoundedAndDrainedDuringScans)
{
    dp::in_fresh_process([] {
        mlme::g_stall_mlme_task = true;
        Air air(ApOptions{});
        struct ieee80211_if_data *sdata = air.start();
        ASSERT_NE(sdata, nullptr);
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(air.inject("auth_open"), hlx_chip_sim::RxResult::Filled) << "frame " << i;
            hlx_sim::run_for(1'000);
        }
        EXPECT_EQ(list_count(&sdata->mgd.frm_queue), HLX_WL_MLME_QUEUE_MAX);
        EXPECT_EQ(sdata->rx.rxbuf_cnt, (int)(MAC_MAX_RXBUF_CNT - HLX_WL_MLME_QUEUE_MAX));
        // A scan starts before the task gets to run.
        sdata->scanning = true;
        mlme::g_stall_mlme_task = false;
        hlx_os_sem_release(sdata->mlme_sem);
        hlx_sim::run_for(10'000);
        EXPECT_EQ(list_count(&sdata->mgd.frm_queue), 0u);
        EXPECT_EQ(sdata->rx.rxbuf_cnt, (int)MAC_MAX_RXBUF_CNT);
        EXPECT_EQ(sdata->mgd.state, IEEE80211_STA_MLME_DISABLED);
        sdata->scanning = false;
        dp::expect_all_buffers_armed(sdata);
    });
}

// A WMM parameter element needs its four AC records (24 bytes): a shorter
// one changes no register (the bytes after it belong to another element).
TEST(MlmeFaults, ShortWmmParameterElementIsIgnored)
{
    dp::in_fresh_process([] {
        Air air(ApOptions{});
        struct ieee80211_if_data *sdata = air.start();
        air.responder.assoc = "assoc_resp_short_wmm";
        const uint32_t regs[] = {HR_MAC_BE_CW, HR_MAC_BK_CW, HR_MAC_VI_CW, HR_MAC_VO_CW, HR_MAC_ASIF, HR_MAC_TXOP_0};
        uint32_t before[6];
        for (int i = 0; i < 6; ++i) {
            before[i] = hlx_chip_sim::reg(regs[i]);
        }
        air.join();
        ASSERT_EQ(sdata->mgd.state, IEEE80211_STA_MLME_ASSOCIATED);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(hlx_chip_sim::reg(regs[i]), before[i]) << "register " << i;
        }
        EXPECT_FALSE(sdata->wif->wmm_set);
        EXPECT_EQ(sdata->mgd.wmm_last_param_set, -1);
        EXPECT_EQ(sdata->wmm_acm, 0u);
    });
}

// The chosen entry stays readable until the association completes even
// when the table lets it go in between (ageing, a flush, a flood).
TEST(MlmeFaults, ChosenBssIsHeldWhileTheTableDropsIt)
{
    dp::in_fresh_process([] {
        Air air(ApOptions{});
        struct ieee80211_if_data *sdata = air.start();
        air.responder.auth = "";
        air.responder.assoc = "";
        air.join();
        ASSERT_EQ(sdata->mgd.state, IEEE80211_STA_MLME_AUTHENTICATE);
        ieee80211_bss_flush(sdata);
        EXPECT_EQ(sdata->num_bss, 0);
        air.inject("auth_open");
        hlx_sim::run_for(10'000);
        ASSERT_EQ(sdata->mgd.state, IEEE80211_STA_MLME_ASSOCIATE);
        air.inject("assoc_resp");
        hlx_sim::run_for(10'000);
        ASSERT_EQ(sdata->mgd.state, IEEE80211_STA_MLME_ASSOCIATED);
        // Beacon interval 200 TU and the TSF come from the AP's entry.
        EXPECT_EQ(sdata->bss_conf.beacon_int, 200);
        EXPECT_EQ(sdata->bss_conf.timestamp, 0x1122334455ull);
        // The link's end lets the entry go: no block is left behind.
        size_t live = hlx_sim::heap_stats().live_blocks;
        ieee80211_set_disassoc(sdata, 1, 1, 3);
        hlx_sim::run_for(10'000);
        EXPECT_LT(hlx_sim::heap_stats().live_blocks, live);
    });
}

// Out of memory while taking the association response over: the attempt
// waits for its next try instead of reading a null copy or entry.
TEST(MlmeFaults, AllocationFailureDuringAssociationRetries)
{
    for (unsigned nth : {1u, 2u}) {
        SCOPED_TRACE(nth);
        dp::in_fresh_process([nth] {
            Air air(ApOptions{});
            struct ieee80211_if_data *sdata = air.start();
            air.responder.assoc = "";
            air.join();
            ASSERT_EQ(sdata->mgd.state, IEEE80211_STA_MLME_ASSOCIATE);
            const size_t failures = hlx_sim::heap_stats().failures;
            hlx_sim::heap_fail_nth(nth);
            air.inject("assoc_resp");
            hlx_sim::run_for(10'000);
            EXPECT_EQ(hlx_sim::heap_stats().failures, failures + 1);
            EXPECT_EQ(sdata->mgd.state, IEEE80211_STA_MLME_ASSOCIATE);
            EXPECT_FALSE(sdata->mgd.flags & IEEE80211_STA_ASSOCIATED);
            EXPECT_EQ(g_events.assoc, 0);
            air.responder.assoc = "assoc_resp";
            hlx_sim::run_for(2'100'000);
            EXPECT_EQ(sdata->mgd.state, IEEE80211_STA_MLME_ASSOCIATED);
            EXPECT_EQ(g_events.assoc, 1);
        });
    }
}

struct HtRow {
    int channel;
    int offset;  // the AP's secondary channel offset: 1 above, 3 below
    int type;
};

// The station follows the AP's secondary channel wherever that channel
// exists; otherwise it stays on 20 MHz.
TEST(MlmeFaults, Ht40FollowsTheApsSecondaryChannel)
{
    const HtRow rows[] = {
        {6, 1, IEEE80211_CHAN_HT40PLUS},  {6, 3, IEEE80211_CHAN_HT40MINUS}, {9, 1, IEEE80211_CHAN_HT40PLUS},
        {9, 3, IEEE80211_CHAN_HT40MINUS}, {11, 1, IEEE80211_CHAN_HT20},     {3, 3, IEEE80211_CHAN_HT20},
        {6, 0, IEEE80211_CHAN_HT20},
    };
    for (const HtRow &row : rows) {
        SCOPED_TRACE("channel " + std::to_string(row.channel) + " offset " + std::to_string(row.offset));
        dp::in_fresh_process([&row] {
            ApOptions o;
            o.channel = row.channel;
            o.ht_offset = row.offset;
            Air air(o);
            struct ieee80211_if_data *sdata = air.start();
            air.join();
            ASSERT_EQ(sdata->mgd.state, IEEE80211_STA_MLME_ASSOCIATED);
            EXPECT_EQ(sdata->channel_type, row.type);
            EXPECT_EQ(sdata->conf.channel_type, row.type);
            hlx_chip_sim::Tuning tuned = hlx_chip_sim::tuned();
            EXPECT_EQ(tuned.channel, row.channel);
            if (row.type != IEEE80211_CHAN_HT20) {
                EXPECT_EQ(tuned.channel_type, row.type);
            }
        });
    }
}

// An AP that drops every station right after association: the supplicant's
// reconnection requests are spaced out, doubling from one second.
TEST(MlmeFaults, ReconnectionBacksOff)
{
    dp::in_fresh_process([] {
        Air air(ApOptions{});
        struct ieee80211_if_data *sdata = air.start();
        air.responder.after_assoc = [&air] {
            hlx_sim::at(hlx_sim::now_us() + 5'000, [&air] { air.inject("deauth"); });
        };
        // The supplicant scans again and asks for the connection.
        g_events.on_disassoc = [&air, sdata] {
            air.request_scan();
            ieee80211_sta_req_auth(sdata);
        };
        air.join();
        air.beacons_for(40'000'000);
        std::vector<uint64_t> attempts = sent_ms(0xB0, 0);
        ASSERT_GE(attempts.size(), 4u);
        // 1 s, 2 s, 4 s, 8 s, 16 s between attempts; 40 s hold six.
        EXPECT_LE(attempts.size(), 6u);
        for (size_t i = 1; i + 1 < attempts.size(); ++i) {
            uint64_t gap = attempts[i] - attempts[i - 1];
            uint64_t next = attempts[i + 1] - attempts[i];
            EXPECT_GE(gap, 1000u) << "attempt " << i;
            EXPECT_GE(next, 2 * gap - 100) << "attempt " << i;
        }
        // Another network is tried at once: the back-off was this one's.
        g_events.on_disassoc = nullptr;
        g_events.errnos.clear();
        const char other[] = "other-net";
        ASSERT_EQ(ieee80211_sta_set_ssid(sdata, reinterpret_cast<const u8 *>(other), sizeof(other) - 1), 0);
        ieee80211_sta_req_auth(sdata);
        hlx_sim::run_for(50'000);
        EXPECT_EQ(g_events.errnos, std::vector<int>{1});
    });
}

// A link that held for a while ends: the next connection is not delayed.
TEST(MlmeFaults, ReconnectionAfterALinkThatHeldIsImmediate)
{
    dp::in_fresh_process([] {
        Air air(ApOptions{});
        struct ieee80211_if_data *sdata = air.start();
        g_events.on_disassoc = [sdata] { ieee80211_sta_req_auth(sdata); };
        air.join();
        ASSERT_EQ(sdata->mgd.state, IEEE80211_STA_MLME_ASSOCIATED);
        air.beacons_for(12'000'000);
        const uint64_t t = hlx_sim::now_us();
        air.inject("deauth");
        air.beacons_for(400'000);
        std::vector<uint64_t> again = sent_ms(0xB0, t);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_LT(again[0], 50u);
        EXPECT_EQ(sdata->mgd.state, IEEE80211_STA_MLME_ASSOCIATED);
    });
}

// Shared-key authentication: the challenge goes back WEP-encrypted as
// transaction 3; tshark, given the WEP key, reads the same challenge text.
TEST(MlmeJoin, SharedKeyAuthenticationAnswersTheChallengeEncrypted)
{
    const Bytes wep = {0x01, 0x02, 0x03, 0x04, 0x05};
    dp::in_fresh_process([&wep] {
        Air air(ApOptions{});
        struct ieee80211_if_data *sdata = air.start();
        sdata->mgd.auth_algs = IEEE80211_AUTH_ALG_SHARED_KEY;
        sdata->pairwise_cipher = sdata->group_cipher = HLX_CIPHER_WEP40;
        dp::add_key(sdata, HLX_CIPHER_WEP40, wep, 0, false, true, nullptr);
        ASSERT_NE(sdata->keys[0], nullptr);
        sdata->default_key = sdata->keys[0];
        air.responder.auth = "";
        air.join();
        ASSERT_EQ(sdata->mgd.state, IEEE80211_STA_MLME_AUTHENTICATE);
        air.inject("auth_shared_2");
        hlx_sim::run_for(10'000);
        EXPECT_EQ(sdata->mgd.auth_transaction, 4);
        air.inject("auth_shared_4");
        hlx_sim::run_for(10'000);
        EXPECT_EQ(sdata->mgd.state, IEEE80211_STA_MLME_ASSOCIATED);
        std::string opts = "-o wlan.enable_decryption:TRUE -o \"uat:80211_keys:\\\"wep\\\",\\\"" +
                           dp::to_hex(wep) + "\\\"\" ";
        std::vector<std::string> auth = air.tshark(
            opts + "-Y \"wlan.ta == " + std::string(kOwn) + " && wlan.fc.type_subtype == 0x0b\" -T fields "
                   "-E separator=/s -e wlan.fc.protected -e wlan.fixed.auth.alg -e wlan.fixed.auth_seq "
                   "-e wlan.tag.challenge_text");
        ASSERT_EQ(auth.size(), 2u);
        EXPECT_EQ(auth[0], "0 1 0x0001 ");  // no challenge in the first
        EXPECT_EQ(auth[1], "1 1 0x0003 " + dp::to_hex(air.frames().at("challenge")));
    });
}

// What the MLME takes from the receive path, by subtype: requests that only
// an AP answers, ATIM and the reserved subtypes stay with the receive path.
TEST(MlmeQueue, SubtypesTheMlmeTakes)
{
    dp::in_fresh_process([] {
        mlme::g_stall_mlme_task = true;
        Air air(ApOptions{});
        struct ieee80211_if_data *sdata = air.start();
        ASSERT_NE(sdata, nullptr);
        const struct {
            uint8_t fc0;
            bool taken;
        } rows[] = {
            {0x00, false}, {0x20, false}, {0x40, false}, {0x60, false}, {0x70, false}, {0x90, false},
            {0xE0, false}, {0xF0, false}, {0x10, true},  {0x30, true},  {0x50, true},  {0x80, true},
            {0xA0, true},  {0xB0, true},  {0xC0, true},  {0xD0, true},
        };
        for (const auto &row : rows) {
            SCOPED_TRACE(row.fc0);
            Bytes frame(40, 0);
            frame[0] = row.fc0;
            struct hlx_wl_rxbuf rxbuf;
            std::memset(&rxbuf, 0, sizeof(rxbuf));
            rxbuf.hdr = frame.data();
            rxbuf.frm_len = (u32)frame.size();
            EXPECT_EQ(ieee80211_sta_rx_mgmt(sdata, &rxbuf), row.taken ? 0 : -1);
            EXPECT_EQ(list_count(&sdata->mgd.frm_queue), row.taken ? 1u : 0u);
            if (row.taken) {
                list_del(&rxbuf.list);  // never handed to the stalled task
            }
        }
        // Too short for a management header: not taken.
        Bytes stub(23, 0xB0);
        struct hlx_wl_rxbuf rxbuf;
        std::memset(&rxbuf, 0, sizeof(rxbuf));
        rxbuf.hdr = stub.data();
        rxbuf.frm_len = (u32)stub.size();
        EXPECT_EQ(ieee80211_sta_rx_mgmt(sdata, &rxbuf), -1);
        mlme::g_stall_mlme_task = false;
        hlx_sim::run_for(10'000);
    });
}

}  // namespace
