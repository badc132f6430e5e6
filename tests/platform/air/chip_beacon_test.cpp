// The simulated MAC's beacons: sent at every multiple of the beacon period
// on the TSF while enabled, with the TSF and the MAC's own sequence number
// stamped in, only when switched on.
#include <gtest/gtest.h>

#include <cstring>

#include "chip_sim.h"
#include "hlx_chip.h"
#include "sim.h"

namespace {

constexpr uint32_t kDesc = HLX_CHIP_RAM_START + 0x1000;

// A 40-byte beacon behind its descriptor, as the driver lays it out.
void install(uint32_t len = 40)
{
    uint8_t *d = hlx_chip_mem(kDesc, 32 + len);
    std::memset(d, 0, 32 + len);
    hlx_chip_put_le32(d + 0, kDesc);
    hlx_chip_put_le32(d + 4, len + 0x30000004u);
    hlx_chip_put_le32(d + 8, len + 0x20180000u);
    hlx_chip_put_le32(d + 24, 0x02);  // 1 Mb/s
    d[32] = 0x80;                     // beacon
    std::memset(d + 32 + 4, 0xFF, 6);
    HR_WRITE(HR_MAC_BEACON_PERIOD, 100);
    HR_WRITE(HR_MAC_BEACON_DESC_ADDR, kDesc);
}

uint64_t timestamp(const std::vector<uint8_t> &f)
{
    uint64_t t = 0;
    for (int i = 7; i >= 0; --i) {
        t = t << 8 | f[24 + size_t(i)];
    }
    return t;
}

TEST(ChipBeacons, SentAtEveryTargetTimeWithTheTsfWhileEnabled)
{
    hlx_sim::reset();
    hlx_chip_sim::set_beacons(true);
    install();
    HR_WRITE(HR_MAC_TSF_LOW, 1000);  // TSF 1000 us ahead of the clock
    HR_WRITE(HR_MAC_CTRL, PAX_SEND_BEACON_EN | PAX_MAC_TX_EN);
    hlx_sim::run_until(350'000);
    const auto &sent = hlx_chip_sim::tx_frames();
    ASSERT_EQ(sent.size(), 3u);
    for (size_t i = 0; i < sent.size(); ++i) {
        uint64_t tbtt = (i + 1) * 102'400;
        EXPECT_EQ(sent[i].time_us, tbtt - 1000) << i;
        EXPECT_EQ(timestamp(sent[i].frame), tbtt) << i;
        EXPECT_TRUE(sent[i].management);
        EXPECT_EQ(sent[i].outcome, hlx_chip_sim::TxOutcome::NoWriteBack);
        EXPECT_EQ(sent[i].frame.size(), 40u);
        EXPECT_EQ(sent[i].frame[22] | sent[i].frame[23] << 8, int(i) << 4) << i;  // fragment 0
    }
    // Disabled: no more; a period change while enabled moves the schedule.
    HR_WRITE(HR_MAC_CTRL, PAX_MAC_TX_EN);
    hlx_sim::run_until(700'000);
    EXPECT_EQ(hlx_chip_sim::tx_frames().size(), 3u);
    HR_WRITE(HR_MAC_CTRL, PAX_SEND_BEACON_EN | PAX_MAC_TX_EN);
    HR_WRITE(HR_MAC_BEACON_PERIOD, 200);
    hlx_sim::run_until(1'000'000);
    ASSERT_EQ(hlx_chip_sim::tx_frames().size(), 4u);
    EXPECT_EQ(timestamp(hlx_chip_sim::tx_frames()[3].frame) % 204'800, 0u);
    hlx_sim::reset();
}

TEST(ChipBeacons, NoneUnlessSwitchedOnOrWhenTheDescriptorIsBad)
{
    struct Case {
        const char *what;
        bool switched_on;
        uint32_t len;
        uint32_t ctrl;
    };
    const Case cases[] = {
        {"not switched on", false, 40, PAX_SEND_BEACON_EN | PAX_MAC_TX_EN},
        {"MAC transmit off (asleep)", true, 40, PAX_SEND_BEACON_EN},
        {"shorter than the fixed fields", true, 30, PAX_SEND_BEACON_EN | PAX_MAC_TX_EN},
        {"longer than the buffer holds", true, 481, PAX_SEND_BEACON_EN | PAX_MAC_TX_EN},
    };
    for (const Case &c : cases) {
        hlx_sim::reset();
        hlx_chip_sim::set_beacons(c.switched_on);
        install(c.len);
        HR_WRITE(HR_MAC_CTRL, c.ctrl);
        hlx_sim::run_until(300'000);
        EXPECT_TRUE(hlx_chip_sim::tx_frames().empty()) << c.what;
    }
    hlx_sim::reset();
}

}  // namespace
