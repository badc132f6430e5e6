// Band helpers on an interface record (channel lookup, tuning, rate sets) and
// the elements of the soft AP's installed beacon.
#include "hlx_mem.h"
#include "hlx_wl_core.h"
#include "hlx_wl_hw.h"
#include "hlx_wl_util.h"
#include "sim.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Hardware configuration calls seen by the test: the core's calls to the
// hardware object are wrapped at link time and end here.
struct HwConfigCall {
    // One recorded call: the change mask, and the channel in sdata->conf at the moment of the
    // call.
    u32 changed;
    ieee80211_channel *channel;
};
std::vector<HwConfigCall> g_hw_calls;

} // namespace

// Linked in place of hlx_wl_hw_config, so the core never reaches the hardware object. It records
// the call and reports success with 0.
extern "C" int __wrap_hlx_wl_hw_config(struct ieee80211_if_data *sdata, u32 changed)
{
    g_hw_calls.push_back({changed, sdata->conf.channel});
    return 0;
}

namespace {

// These are channel numbers, not indexes: channel 12 is channels_[11] and channel 13 is
// channels_[12].
constexpr int kChannelDisabled = 12;
constexpr int kChannelNoIbss = 13;

class BandTest : public ::testing::Test {
protected:
    // Builds a 14-channel band in which channel n sits at index n-1, plus twelve rates. Channel 12
    // is disabled and channel 13 is barred from IBSS. The interface starts in infrastructure mode
    // on this band.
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
    // 2472 and 2484 are channels 13 and 14. Frequencies between channels, below the band, at 5
    // GHz, zero and negative find nothing.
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
    // In these cases, 2467 is the disabled channel 12 and 2472 is channel 13. While scanning, the
    // channel is still stored but the hardware is not reconfigured.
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
        // SetUp() is called directly so each case starts with an empty call list and a new
        // interface record.
        SetUp();
        sdata_->mode = c.mode;
        sdata_->scanning = c.scanning;
        // HT40PLUS is set before the call so the checks can tell whether it was replaced: success
        // sets NO_HT, and a refusal leaves it as it was.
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
    // Parsing must succeed; the elements are returned by value for the call under test.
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
    // The expected masks follow when each byte, with its top bit cleared and multiplied by five,
    // is looked up among the band's bitrates. For example, 0x82 gives 10 (bit 0), 0x0c gives 60
    // (bit 4) and 0x6c gives 540 (bit 11), hence 0x810. 0x7f and 0xff give 635 and 0x03 gives 15,
    // none of which are in the band.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ieee802_11_elems e = parse(c.body);
        EXPECT_EQ(ieee80211_sta_get_rates(sdata_.get(), &e), c.expected);
    }
    // A null element set, and a null band, both give an empty set.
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
        // Element rate j + 1 times five equals many[j]'s bitrate, so every one of the 40 rates
        // matches.
        many[j] = {static_cast<u16>(5 * (j + 1)), 0, 0};
        body.push_back(static_cast<u8>(j + 1));
    }
    band_.bitrates = many;
    band_.n_bitrates = 40;
    const ieee802_11_elems e = parse(body);
    EXPECT_EQ(ieee80211_sta_get_rates(sdata_.get(), &e), 0xffffffffu);
}

// A soft-AP beacon frame: header, fixed fields, elements.
std::vector<u8> beacon(const std::vector<u8> &elements)
{
    // Elements start at byte 36: 24 header bytes, 8 timestamp bytes, then 4 bytes of interval and
    // capability.
    std::vector<u8> b;
    const u8 header[24] = {0x80, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                           2, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 1, 0, 0};
    b.insert(b.end(), header, header + 24);
    b.insert(b.end(), 8, 0);                     // timestamp
    b.insert(b.end(), {0x64, 0x00, 0x21, 0x04}); // interval 100, capability
    b.insert(b.end(), elements.begin(), elements.end());
    return b;
}

// Where byte `at` of an installed frame sits in the hardware's beacon buffer.
u8 *in_beacon_buffer(size_t at)
{
    // The hardware buffer starts with a descriptor of HLX_WL_BEACON_DESC_LEN bytes, followed by
    // the frame.
    return hlx_chip_mem(BEACON_BUF_ADDR, BEACON_BUF_SIZE) + HLX_WL_BEACON_DESC_LEN + at;
}

// Needs the interface record of a started driver, so it runs as one test.
TEST(BeaconElements, TimAndDsOfTheInstalledBeaconAndTheBuiltCopy)
{
    // Resets the simulator and starts the driver, whose interface record the beacon calls use.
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
    auto install = [&](const std::vector<u8> &frame) {
        ASSERT_EQ(hlx_wl_hw_set_beacon(sdata, frame.data(), static_cast<u32>(frame.size())), 0);
    };

    // Nothing installed yet.
    EXPECT_EQ(ieee80211_get_tim_ie(), nullptr);
    EXPECT_EQ(ieee80211_get_ds_ie(), nullptr);

    std::vector<u8> good = beacon(join({ssid, rates, ds, tim}));
    // 36 + 6 + 6 = 48 for the DS element, and 48 + 3 = 51 for the TIM.
    const size_t ds_at = 36 + ssid.size() + rates.size();
    const size_t tim_at = ds_at + ds.size();
    install(good);
    // Both getters return pointers into the hardware buffer, not into the caller's vector.
    EXPECT_EQ(ieee80211_get_tim_ie(), in_beacon_buffer(tim_at));
    EXPECT_EQ(ieee80211_get_ds_ie(), in_beacon_buffer(ds_at));

    // The installed length bounds the search: a TIM cut short is not found.
    std::vector<u8> cut(good.begin(), good.end() - 1);
    install(cut);
    // Dropping the last byte leaves the TIM declaring 4 bytes with only 3 present. The DS element
    // before it is still found.
    EXPECT_EQ(ieee80211_get_tim_ie(), nullptr);
    EXPECT_EQ(ieee80211_get_ds_ie(), in_beacon_buffer(ds_at));

    // Elements of other lengths are not the ones the hardware updates.
    install(beacon(join({ssid, {3, 2, 6, 0}, {5, 6, 0, 1, 0, 0, 0, 0}})));
    EXPECT_EQ(ieee80211_get_tim_ie(), nullptr);
    EXPECT_EQ(ieee80211_get_ds_ie(), nullptr);

    // Nothing after the fixed fields, or less than the fixed fields.
    install(beacon({}));
    EXPECT_EQ(ieee80211_get_tim_ie(), nullptr);
    // Ten bytes are fewer than the 36 bytes of header and fixed fields.
    install(std::vector<u8>(10, 0x80));
    EXPECT_EQ(ieee80211_get_ds_ie(), nullptr);

    // The built copy: head then tail in one block of their summed length,
    // the caller's to free; null outside AP mode and without a beacon.
    std::vector<u8> head = beacon(join({ssid, rates, ds, tim}));
    const std::vector<u8> tail = {0x30, 2, 1, 0, 0xdd, 1, 7};
    beacon_data data = {head.data(), const_cast<u8 *>(tail.data()), static_cast<u32>(head.size()),
                        static_cast<u32>(tail.size()), 1};
    sdata->ap.beacon = &data;
    // Infrastructure mode alone gives null even with a beacon set; adding AP mode produces a copy.
    sdata->mode = IEEE80211_MODE_INFRA;
    EXPECT_EQ(ieee80211_beacon_get(sdata), nullptr) << "station only: no beacon";
    sdata->mode = IEEE80211_MODE_INFRA | IEEE80211_MODE_AP;
    // The live block count is taken before the copy. The copy adds exactly one block, and freeing
    // it restores the count.
    const auto blocks = hlx_sim::heap_stats().live_blocks;
    u8 *copy = ieee80211_beacon_get(sdata);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, head.data());
    EXPECT_EQ(hlx_sim::heap_stats().live_blocks, blocks + 1);
    EXPECT_EQ(std::vector<u8>(copy, copy + head.size()), head);
    EXPECT_EQ(std::vector<u8>(copy + head.size(), copy + head.size() + tail.size()), tail);
    mem_free_debug(copy);
    EXPECT_EQ(hlx_sim::heap_stats().live_blocks, blocks);

    // A head alone; lengths that would wrap the sum; a tail length without a
    // tail; no memory.
    data.tail = nullptr;
    data.tail_len = 0;
    copy = ieee80211_beacon_get(sdata);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::vector<u8>(copy, copy + head.size()), head);
    mem_free_debug(copy);
    // A tail length of 4 with a null tail is refused.
    data.tail_len = 4;
    EXPECT_EQ(ieee80211_beacon_get(sdata), nullptr);
    data.tail = const_cast<u8 *>(tail.data());
    // head.size() is 57 (36 + 6 + 6 + 3 + 6). 57 + 0xFFFFFFF0 wraps a u32 to 41, and the call
    // returns null instead of a 41-byte copy.
    data.tail_len = 0xFFFFFFF0u;
    EXPECT_EQ(ieee80211_beacon_get(sdata), nullptr);
    data.tail_len = static_cast<u32>(tail.size());
    // The next heap allocation fails; null comes back and no block is left behind.
    hlx_sim::heap_fail_nth(1);
    EXPECT_EQ(ieee80211_beacon_get(sdata), nullptr);
    EXPECT_EQ(hlx_sim::heap_stats().live_blocks, blocks);
    sdata->ap.beacon = nullptr;
    EXPECT_EQ(ieee80211_beacon_get(sdata), nullptr);
    hlx_sim::reset();  // stops the driver's tasks
}

} // namespace
