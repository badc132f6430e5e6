// Band helpers on an interface record (channel lookup, tuning, rate sets) and
// the elements of the soft AP's installed beacon.
#include "hlx_wl_core.h"
#include "hlx_wl_util.h"
#include "sim.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Hardware configuration calls seen by the test (the hardware object is not
// linked here; the core calls this one).
struct HwConfigCall {
    u32 changed;
    ieee80211_channel *channel;
};
std::vector<HwConfigCall> g_hw_calls;

} // namespace

extern "C" int hlx_wl_hw_config(struct ieee80211_if_data *sdata, u32 changed)
{
    g_hw_calls.push_back({changed, sdata->conf.channel});
    return 0;
}

namespace {

constexpr int kChannelDisabled = 12;
constexpr int kChannelNoIbss = 13;

class BandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_hw_calls.clear();
        for (int i = 0; i < 14; ++i) {
            channels_[i] = {};
            channels_[i].center_freq = static_cast<u16>(ieee80211_channel_to_frequency(i + 1));
            channels_[i].hw_value = static_cast<u16>(i + 1);
        }
        channels_[kChannelDisabled - 1].flags = IEEE80211_CHAN_DISABLED;
        channels_[kChannelNoIbss - 1].flags = IEEE80211_CHAN_NO_IBSS;
        const u16 rates[12] = {10, 20, 55, 110, 60, 90, 120, 180, 240, 360, 480, 540};
        for (int i = 0; i < 12; ++i)
            rates_[i] = {rates[i], 0, 0};
        band_ = {};
        band_.channels = channels_;
        band_.bitrates = rates_;
        band_.n_channels = 14;
        band_.n_bitrates = 12;
        sdata_ = std::make_unique<ieee80211_if_data>();
        sdata_->conf.sband = &band_;
        sdata_->mode = IEEE80211_MODE_INFRA;
    }

    ieee80211_channel channels_[14];
    ieee80211_rate rates_[12];
    ieee80211_supported_band band_;
    std::unique_ptr<ieee80211_if_data> sdata_;
};

TEST_F(BandTest, GetChannelByCentreFrequency)
{
    EXPECT_EQ(ieee80211_get_channel(sdata_.get(), 2412), &channels_[0]);
    EXPECT_EQ(ieee80211_get_channel(sdata_.get(), 2472), &channels_[12]);
    EXPECT_EQ(ieee80211_get_channel(sdata_.get(), 2484), &channels_[13]);
    for (int freq : {2413, 2407, 5180, 0, -1})
        EXPECT_EQ(ieee80211_get_channel(sdata_.get(), freq), nullptr) << freq;
    sdata_->conf.sband = nullptr;
    EXPECT_EQ(ieee80211_get_channel(sdata_.get(), 2412), nullptr);
}

TEST_F(BandTest, SetFreqChecksTheChannelAndReconfiguresUnlessScanning)
{
    struct {
        const char *name;
        int freq;
        u32 mode;
        bool scanning;
        int result;
        int channel; // expected channel number afterwards (0: untouched)
        bool hw_config;
    } cases[] = {
        {"station, channel 6", 2437, IEEE80211_MODE_INFRA, false, 0, 6, true},
        {"disabled channel", 2467, IEEE80211_MODE_INFRA, false, -1, 0, false},
        {"no-ibss channel as station", 2472, IEEE80211_MODE_INFRA, false, 0, 13, true},
        {"no-ibss channel in ibss", 2472, IEEE80211_MODE_IBSS, false, -1, 0, false},
        {"no-ibss channel as station+ap", 2472, 5, false, 0, 13, true},
        {"ibss on a plain channel", 2412, IEEE80211_MODE_IBSS, false, 0, 1, true},
        {"while scanning", 2462, IEEE80211_MODE_INFRA, true, 0, 11, false},
        {"not in the band", 5180, IEEE80211_MODE_INFRA, false, -1, 0, false},
        {"off raster", 2414, IEEE80211_MODE_INFRA, false, -1, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        sdata_->mode = c.mode;
        sdata_->scanning = c.scanning;
        sdata_->channel_type = IEEE80211_CHAN_HT40PLUS;
        EXPECT_EQ(ieee80211_set_freq(sdata_.get(), c.freq), c.result);
        if (c.channel == 0) {
            EXPECT_EQ(sdata_->channel, nullptr);
            EXPECT_EQ(sdata_->channel_type, IEEE80211_CHAN_HT40PLUS);
        } else {
            ASSERT_NE(sdata_->channel, nullptr);
            EXPECT_EQ(sdata_->channel->hw_value, c.channel);
            EXPECT_EQ(sdata_->channel_type, IEEE80211_CHAN_NO_HT);
        }
        ASSERT_EQ(g_hw_calls.size(), c.hw_config ? 1u : 0u);
        if (c.hw_config) {
            EXPECT_TRUE(g_hw_calls[0].changed & IEEE80211_CONF_CHANGE_CHANNEL);
            EXPECT_EQ(g_hw_calls[0].channel, sdata_->channel);
        }
    }
}

ieee802_11_elems parse(const std::vector<u8> &body)
{
    ieee802_11_elems e;
    EXPECT_EQ(ieee802_11_parse_elems(body.data(), static_cast<u32>(body.size()), &e), 0);
    return e;
}

TEST_F(BandTest, RateSetFromSupportedAndExtendedRates)
{
    struct {
        const char *name;
        std::vector<u8> body;
        u32 expected;
    } cases[] = {
        {"11b basic", {1, 4, 0x82, 0x84, 0x8b, 0x96}, 0x00f},
        {"11g split over both elements",
         {1, 8, 0x82, 0x84, 0x8b, 0x96, 0x0c, 0x12, 0x18, 0x24, 50, 4, 0x30, 0x48, 0x60, 0x6c},
         0xfff},
        {"ofdm in the first element", {1, 2, 0x0c, 0x6c}, 0x810},
        {"unknown rates and membership selector", {1, 3, 0x7f, 0xff, 0x03}, 0},
        {"only extended", {50, 1, 0x24}, 0x080},
        {"none", {0, 1, 'x'}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ieee802_11_elems e = parse(c.body);
        EXPECT_EQ(ieee80211_sta_get_rates(sdata_.get(), &e), c.expected);
    }
    EXPECT_EQ(ieee80211_sta_get_rates(sdata_.get(), nullptr), 0u);
    sdata_->conf.sband = nullptr;
    const ieee802_11_elems e = parse({1, 1, 0x82});
    EXPECT_EQ(ieee80211_sta_get_rates(sdata_.get(), &e), 0u);
}

TEST_F(BandTest, RateSetOfABandLargerThanTheBitSet)
{
    // 40 band rates; the set holds the first 32 and must not shift past them.
    ieee80211_rate many[40];
    std::vector<u8> body = {1, 40};
    for (int j = 0; j < 40; ++j) {
        many[j] = {static_cast<u16>(5 * (j + 1)), 0, 0};
        body.push_back(static_cast<u8>(j + 1));
    }
    band_.bitrates = many;
    band_.n_bitrates = 40;
    const ieee802_11_elems e = parse(body);
    EXPECT_EQ(ieee80211_sta_get_rates(sdata_.get(), &e), 0xffffffffu);
}

// A soft-AP beacon as the hardware holds it: descriptor, header, fixed fields,
// elements.
std::vector<u8> beacon(const std::vector<u8> &elements)
{
    std::vector<u8> b(HLX_WL_BEACON_DESC_LEN, 0xee);
    const u8 header[24] = {0x80, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                           2, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 1, 0, 0};
    b.insert(b.end(), header, header + 24);
    b.insert(b.end(), 8, 0);                     // timestamp
    b.insert(b.end(), {0x64, 0x00, 0x21, 0x04}); // interval 100, capability
    b.insert(b.end(), elements.begin(), elements.end());
    return b;
}

// Needs the interface record of a started driver, so it runs as one test.
TEST(BeaconElements, TimAndDsOfTheInstalledBeacon)
{
    hlx_sim::reset();
    const u8 mac[6] = {2, 0, 0, 0, 0, 1};
    ASSERT_NE(hlx_wl_init(nullptr, mac, 0), nullptr);
    ieee80211_if_data *sdata = hlx_get_ieee80211_if_data();
    ASSERT_NE(sdata, nullptr);

    const std::vector<u8> ssid = {0, 4, 'h', 'o', 'm', 'e'};
    const std::vector<u8> rates = {1, 4, 0x82, 0x84, 0x8b, 0x96};
    const std::vector<u8> ds = {3, 1, 6};
    const std::vector<u8> tim = {5, 4, 0, 1, 0, 0};
    auto join = [](std::initializer_list<std::vector<u8>> parts) {
        std::vector<u8> out;
        for (const auto &p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };

    std::vector<u8> good = beacon(join({ssid, rates, ds, tim}));
    const size_t ds_at = HLX_WL_BEACON_IE_OFFSET + ssid.size() + rates.size();
    const size_t tim_at = ds_at + ds.size();

    sdata->ap.head = good.data();
    sdata->ap.len = static_cast<u32>(good.size());
    EXPECT_EQ(ieee80211_get_tim_ie(), good.data() + tim_at);
    EXPECT_EQ(ieee80211_get_ds_ie(), good.data() + ds_at);

    sdata->mode = IEEE80211_MODE_INFRA;
    EXPECT_EQ(ieee80211_beacon_get(sdata), nullptr) << "station only: no beacon";
    sdata->mode = IEEE80211_MODE_INFRA | IEEE80211_MODE_AP;
    EXPECT_EQ(ieee80211_beacon_get(sdata), good.data());

    // The length bounds the search: a TIM cut short is not found.
    sdata->ap.len = static_cast<u32>(good.size() - 1);
    EXPECT_EQ(ieee80211_get_tim_ie(), nullptr);
    EXPECT_EQ(ieee80211_get_ds_ie(), good.data() + ds_at);

    // Elements of other lengths are not the ones the hardware updates.
    std::vector<u8> odd = beacon(join({ssid, {3, 2, 6, 0}, {5, 6, 0, 1, 0, 0, 0, 0}}));
    sdata->ap.head = odd.data();
    sdata->ap.len = static_cast<u32>(odd.size());
    EXPECT_EQ(ieee80211_get_tim_ie(), nullptr);
    EXPECT_EQ(ieee80211_get_ds_ie(), nullptr);

    // Nothing installed, or nothing after the fixed fields.
    std::vector<u8> bare = beacon({});
    sdata->ap.head = bare.data();
    sdata->ap.len = static_cast<u32>(bare.size());
    EXPECT_EQ(ieee80211_get_tim_ie(), nullptr);
    sdata->ap.len = 10;
    EXPECT_EQ(ieee80211_get_ds_ie(), nullptr);
    sdata->ap.head = nullptr;
    sdata->ap.len = 0;
    EXPECT_EQ(ieee80211_get_tim_ie(), nullptr);
    EXPECT_EQ(ieee80211_beacon_get(sdata), nullptr);
}

} // namespace
