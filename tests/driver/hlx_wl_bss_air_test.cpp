// Beacons and probe responses built by bss_beacons.py (scapy, from IEEE
// 802.11) are injected through the simulated chip into a started, scanning
// driver; those the receive path hands over reach the BSS table with the
// fields the frames carry, the others leave no entry.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "chip_sim.h"
#include "data_plane_fixture.h"
#include "hlx_wl_bss.h"
#include "hlx_wl_util.h"
#include "sim.h"

namespace {

using dp::Bytes;

// One line of the script's output: the frame's bytes, whether it should reach the table, and the
// fields the entry must then hold. An erp of "-" means the frame has no ERP value.
struct Expected {
    Bytes frame;
    bool recorded = false;
    Bytes bssid, ssid, rates;
    int interval = 0, capability = 0, dtim = 0, is_protected = 0, uapsd = 0;
    std::string erp;
};

// Runs the script with the driver's channel and own address, reads all of its stdout and parses
// one Expected per line. A missing TORVIX_SOURCE_DIR or a failed popen returns an empty vector,
// which the caller's size check then rejects.
std::vector<Expected> scapy_frames(int channel)
{
    const char *src = std::getenv("TORVIX_SOURCE_DIR");
    EXPECT_NE(src, nullptr);
    std::vector<Expected> out;
    if (!src) {
        return out;
    }
    std::string cmd = std::string("/usr/bin/python3 ") + src + "/tests/driver/bss_beacons.py " +
                      std::to_string(channel) + " 02:11:22:33:44:55";
    FILE *pipe = popen(cmd.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (!pipe) {
        return out;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) {
        text.append(buf, n);
    }
    EXPECT_EQ(pclose(pipe), 0);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream w(line);
        std::string tag, frame, bssid, ssid, rates;
        Expected e;
        int recorded = 0;
        // The fields are read in this fixed order, separated by whitespace. An ssid of "-" stands
        // for an empty SSID.
        w >> tag >> frame >> recorded >> bssid >> ssid >> e.interval >> e.capability >> e.dtim >> rates >>
            e.is_protected >> e.erp >> e.uapsd;
        e.frame = dp::from_hex(frame);
        e.recorded = recorded != 0;
        e.bssid = dp::from_hex(bssid);
        e.ssid = ssid == "-" ? Bytes{} : dp::from_hex(ssid);
        e.rates = dp::from_hex(rates);
        out.push_back(e);
    }
    return out;
}

TEST(BssOnAir, ScapyBeaconsReachTheTable)
{
    dp::in_fresh_process([] {
        struct ieee80211_if_data *sdata = dp::start(dp::Setup::Station);
        ASSERT_NE(sdata, nullptr);
        ASSERT_NE(sdata->conf.channel, nullptr);
        // The script builds its frames for the channel the driver is on.
        const int channel = sdata->conf.channel->hw_value;
        std::vector<Expected> frames = scapy_frames(channel);
        ASSERT_EQ(frames.size(), 6u);
        sdata->scanning = true;
        int rssi = -45;
        for (const Expected &e : frames) {
            hlx_chip_sim::RxMeta meta;
            // The first frame gets -46, the next -47, and so on. The checking loop below repeats
            // the same sequence to pair each entry with its frame.
            meta.rssi_dbm = --rssi;
            hlx_chip_sim::RxResult result = hlx_chip_sim::inject_rx(e.frame, meta);
            // A frame for another station may already stop at the MAC's filters.
            if (e.recorded || result != hlx_chip_sim::RxResult::Filtered) {
                // A frame that should be recorded, or that got past the MAC filters, must have
                // landed in a receive buffer.
                ASSERT_EQ(result, hlx_chip_sim::RxResult::Filled);
            }
            hlx_sim::run_until_idle();
        }
        sdata->scanning = false;
        int recorded = 0;
        // Restarts the sequence, so the nth frame (counting from 1) is compared with -45 - n.
        rssi = -45;
        for (const Expected &e : frames) {
            --rssi;
            struct ieee80211_bss *bss = ieee80211_bss_get(sdata, e.bssid.data());
            SCOPED_TRACE(dp::to_hex(e.bssid));
            if (!e.recorded) {
                EXPECT_EQ(bss, nullptr);
                continue;
            }
            ++recorded;
            ASSERT_NE(bss, nullptr);
            EXPECT_EQ(Bytes(bss->ssid, bss->ssid + bss->ssid_len), e.ssid);
            EXPECT_EQ(bss->beacon_interval, e.interval);
            EXPECT_EQ(bss->capability, e.capability);
            EXPECT_EQ(bss->dtim_period, e.dtim);
            EXPECT_EQ(Bytes(bss->supp_rates, bss->supp_rates + bss->supp_rates_len), e.rates);
            EXPECT_EQ(bss->is_protected, static_cast<u32>(e.is_protected));
            EXPECT_EQ(bss->has_erp_value, e.erp != "-");
            if (e.erp != "-") {
                EXPECT_EQ(bss->erp_value, dp::from_hex(e.erp)[0]);
            }
            EXPECT_EQ(bss->uapsd_supported, e.uapsd != 0);
            // Every recorded frame from the script carries this TSF.
            EXPECT_EQ(bss->tsf, 0x1122334455ull);
            EXPECT_EQ(bss->rssi, rssi);
            EXPECT_EQ(Bytes(bss->information_elements, bss->information_elements + bss->len_information_elements),
                      Bytes(e.frame.begin() + 36, e.frame.end()));
            // Drops the reference taken by ieee80211_bss_get.
            ieee80211_bss_put(bss);
        }
        // The table holds exactly the recorded frames and nothing else.
        EXPECT_EQ(sdata->num_bss, recorded);
        // After six injections, every receive buffer is back in the ring.
        dp::expect_all_buffers_armed(sdata);
    });
}

}  // namespace
