// The station MLME against a scapy-built access point on the simulated chip:
// the join through its states, data both ways in the clear and under CCMP,
// link upkeep in virtual time, block ack, deauthentication, and the faults
// of the join that were mended. Our frames are read by tshark.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hlx_keys.h"
#include "hlx_sta_table.h"
#include "hlx_wl_bss.h"
#include "hlx_wl_mlme.h"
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

}  // namespace
