// RF test mode on a running driver over the simulated chip: transmit runs
// self-clocked by the transmit-done interrupt, the frames as captured (and
// as tshark reads them), receive statistics of test frames fed back through
// the receive path, and the mended faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "chip_sim.h"
#include "data_plane_fixture.h"
#include "hlx_chip.h"
#include "hlx_wl_rf.h"
#include "hlx_wl_rx.h"
#include "sim.h"
#include "trelby.h"

namespace {

using dp::Bytes;

// Two simulated seconds. The 20-frame run in the first test must have finished within this time,
// because the test counts its frames right after.
const uint64_t kRunUs = 2'000'000;

// Brings up the driver as a soft access point and enters RF test mode, where 1 means it started.
// It then clears the captured transmit frames, so test_frames sees only what was sent after this
// point. A failed ASSERT here leaves only this helper, not the calling test.
void start_mode()
{
    ASSERT_NE(dp::start(dp::Setup::SoftAp), nullptr);
    ASSERT_EQ(hlx_trelby_start(), 1);
    hlx_chip_sim::clear_tx_frames();
}

// Keeps the test frames from the capture: not management, at least a 24-byte header, a data-frame
// control byte 0x08 and an address 1 starting with 0xFF. The size check comes first, so that
// indexing byte 4 stays within the frame.
std::vector<hlx_chip_sim::TxFrame> test_frames()
{
    std::vector<hlx_chip_sim::TxFrame> out;
    for (const auto &f : hlx_chip_sim::tx_frames()) {
        if (!f.management && f.frame.size() >= 24 && f.frame[0] == 0x08 && f.frame[4] == 0xFF) {
            out.push_back(f);
        }
    }
    return out;
}

TEST(Trelby, ARunOfNFramesIsSelfClockedAndCountedByTheReceiveStatisticsMinusTheLoss)
{
    dp::in_fresh_process([] {
        start_mode();
        hlx_set_test_channel(6, 0);
        hlx_tx_trelby_test_start(20, 1000, TRBY_GAIN_DEFAULT, R54M, 0, 0, 0);
        hlx_sim::run_for(kRunUs);
        auto frames = test_frames();
        // Exactly 20 frames and a total of 20 show that the run stops at its packet count, with no
        // extra frame queued after the last transmit-done.
        ASSERT_EQ(frames.size(), 20u);
        EXPECT_EQ(hlx_tx_trelby_test_get_totalsnd(), 20);
        EXPECT_EQ(trelb_tx_flag, 0);
        // (1028 * 8000) / 54000 = 152 in both halves.
        EXPECT_EQ(HR_READ(HR_MAC_ACK_CTS_TIMEOUT), 152u | 152u << 16);
        for (size_t i = 0; i < frames.size(); ++i) {
            const auto &f = frames[i];
            ASSERT_EQ(f.frame.size(), 24u + 1000u);
            // Bytes 10–15 and 16–21 are the second and third header addresses, and both must hold
            // the driver's own address.
            EXPECT_EQ(Bytes(f.frame.begin() + 10, f.frame.begin() + 16), Bytes(dp::kOwn, dp::kOwn + 6));
            EXPECT_EQ(Bytes(f.frame.begin() + 16, f.frame.begin() + 22), Bytes(dp::kOwn, dp::kOwn + 6));
            EXPECT_EQ(Bytes(f.frame.begin() + 24, f.frame.end()), Bytes(frames[0].frame.begin() + 24, frames[0].frame.end()));
            // The sequence-control field is little-endian in bytes 22–23. The number sits above
            // the 4 fragment bits, so each frame adds 16; for example, a first 0x0120 makes frame
            // 3 expect 0x0150, and the mask clears the fragment bits and wraps at 16 bits.
            uint16_t seq = uint16_t(f.frame[22] | f.frame[23] << 8);
            uint16_t first = uint16_t(frames[0].frame[22] | frames[0].frame[23] << 8);
            EXPECT_EQ(seq, uint16_t((first + 16 * i) & 0xFFF0));
            EXPECT_EQ(f.rate_code, 0x6C);
            EXPECT_EQ(f.mac_ctrl[0], 0xF000u);
            EXPECT_EQ(f.mac_ctrl[4], 1u);
            EXPECT_EQ(f.mac_ctrl[5], 0x10000000u);
        }

        // A second module: the test frames back through the receive path as
        // test frames (status type 9), 3 of them lost on the air.
        ASSERT_EQ(hlx_rx_trelby_test_start(6, 0), 1);
        // Frame indices skipped as if lost on the air, so 17 of the 20 reach the receive path.
        const size_t lost[] = {2, 9, 15};
        for (size_t i = 0; i < frames.size(); ++i) {
            if (std::find(std::begin(lost), std::end(lost), i) != std::end(lost)) {
                continue;
            }
            hlx_chip_sim::RxMeta meta;
            meta.frame_class = RX_STS_TYPE_RF_TEST;
            meta.rate_code = 0x6C;
            meta.snr = 25;
            uint32_t sts[6];
            // Builds the status words the simulated chip would report for this frame and meta,
            // then injects them with the frame. The 10 ms run lets the receive path handle each
            // frame before the next one arrives.
            hlx_chip_sim::rx_status_words(frames[i].frame.data(), frames[i].frame.size(), meta, sts);
            hlx_chip_sim::inject_rx_raw(sts, frames[i].frame.data(), frames[i].frame.size());
            hlx_sim::run_for(10'000);
        }
        int total = -1, good = -1, bad = -1;
        hlx_rx_trelby_test_result(&total, &good, &bad);
        EXPECT_EQ(total, 20 - 3);
        EXPECT_EQ(good, 20 - 3);
        EXPECT_EQ(bad, 0);
        u8 valid = 0, snr = 0, rcpi = 0;
        hlx_rx_trelby_pwr_result(&valid, &snr, &rcpi);
        EXPECT_EQ(valid, 1);
        EXPECT_EQ(snr, 25);
        // A missing out-pointer writes nothing.
        int untouched = -7;
        hlx_rx_trelby_test_result(&untouched, nullptr, &bad);
        EXPECT_EQ(untouched, -7);
        hlx_txrx_trelby_test_stop();
    });
}

TEST(Trelby, PacketCountZeroSendsUntilStopAndNothingAfter)
{
    dp::in_fresh_process([] {
        start_mode();
        hlx_set_test_channel(1, 0);
        // The simulated air takes no time: after 100 frames it holds the
        // next one, as a busy medium would.
        static size_t on_air = 0;
        hlx_chip_sim::set_tx_sink([](const hlx_chip_sim::TxFrame &) {
            if (++on_air == 100) {
                hlx_chip_sim::tx_hold(true);
            }
        });
        hlx_tx_trelby_test_start(0, 200, 3, L1M, 0, 0, 0);
        hlx_sim::run_for(200'000);
        EXPECT_EQ(trelb_tx_flag, 1);  // the 101st is queued
        hlx_txrx_trelby_test_stop();  // waits its 500 ticks for it
        hlx_chip_sim::tx_hold(false);
        size_t sent = test_frames().size();
        // 101 is the 100 frames the sink saw before holding, plus the held one that stop waits
        // for.
        EXPECT_EQ(sent, 101u);
        EXPECT_EQ(g_trby_testmode, 0);
        EXPECT_EQ(g_trby_txinfo->datarate, TRBY_RATE_NONE);
        EXPECT_EQ(rndmem, nullptr);
        hlx_sim::run_for(200'000);
        // After stop, at most the one held frame may still come out once the hold is released;
        // nothing new is queued.
        EXPECT_LE(test_frames().size(), sent + 1);
        // Gain index 3 of the gain map; DSSS time-out word.
        EXPECT_EQ(test_frames()[0].power, pax_rf_txgainmap[3]);
        EXPECT_EQ(HR_READ(HR_MAC_ACK_CTS_TIMEOUT), 0x01000100u);
    });
}

// Each rate code maps to a row of the rate table and reports whether it uses a short preamble.
// Codes the table does not know (522, 7, −1, 264) fall back to row 4, the row of R06M, with a long
// preamble.
TEST(Trelby, RateCodesSelectTheRowsOfTheRateTable)
{
    struct Case {
        int rate, index, short_preamble;
    } const cases[] = {
        {S2M, 1, 1},   {S11M, 3, 1},  {L1M, 0, 0},    {L11M, 3, 0},  {R06M, 4, 0},  {R54M, 11, 0},
        {MCS0, 12, 0}, {MCS9, 21, 0}, {MCS10, 22, 0}, {MCS15, 27, 0}, {MCS32, 28, 0}, {522, 4, 0},
        {7, 4, 0},     {-1, 4, 0},    {264, 4, 0},
    };
    for (const auto &c : cases) {
        int sp = -1;
        EXPECT_EQ(trby_rate_index(c.rate, &sp), c.index) << c.rate;
        EXPECT_EQ(sp, c.short_preamble) << c.rate;
    }
    // Rows 20-27 carry the rates of the rate-control table.
    const int ht40[8] = {13500, 27500, 40500, 54000, 81500, 108000, 121500, 135000};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(rateArray[20 + i], ht40[i]);
    }
}

TEST(Trelby, FortyMegahertzRatesCarryTheTunedSidebandAndTsharkReadsTheRates)
{
    dp::in_fresh_process([] {
        // mkdtemp fills in the XXXXXX in place, so dir must be a writable array, not a string
        // literal.
        char dir[] = "/tmp/trelby-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        std::string pcap = std::string(dir) + "/run.pcap";
        start_mode();
        ASSERT_TRUE(hlx_chip_sim::pcap_open(pcap, false));
        struct Case {
            int channel, wide, rate;
            uint32_t ctrl4_nibble;
            const char *tshark;  // datarate or MCS index as tshark prints it
        } const cases[] = {
            {11, 1, MCS15, 0x20000, "mcs 7"},  // HT40 minus on channel 11
            {5, 1, MCS12, 0x30000, "mcs 4"},   // HT40 plus
            {5, 0, MCS15, 0, "mcs 7"},         // 20 MHz tuned: no sideband
            {6, 0, R24M, 0, "rate 24"},
            {6, 0, L11M, 0, "rate 11"},
        };
        std::vector<uint32_t> nibbles;
        for (const auto &c : cases) {
            hlx_set_test_channel(c.channel, c.wide);
            hlx_chip_sim::clear_tx_frames();
            hlx_tx_trelby_test_start(3, 100, TRBY_GAIN_DEFAULT, c.rate, 1, 0, 0);
            hlx_sim::run_for(100'000);
            auto frames = test_frames();
            ASSERT_EQ(frames.size(), 3u) << c.rate;
            // Bits 0x30000 of control word 4 carry the sideband: 0x20000 for HT40 minus on channel
            // 11, and 0x30000 for HT40 plus on channel 5. They stay 0 when tuned to 20 MHz, even
            // for an MCS rate. Bit 0x1000000 of word 5 is set exactly when the sideband bits are
            // nonzero.
            EXPECT_EQ(frames[0].mac_ctrl[4] & 0x30000u, c.ctrl4_nibble) << c.channel << "/" << c.rate;
            EXPECT_EQ((frames[0].mac_ctrl[5] & 0x1000000u) != 0, c.ctrl4_nibble != 0) << c.rate;
        }
        hlx_txrx_trelby_test_stop();
        hlx_chip_sim::pcap_close();
        // Subtype 0x20 keeps only data frames. tshark prints two tab-separated fields per frame:
        // the legacy data rate and the MCS index, one of them empty.
        std::string cmd = "tshark -r " + pcap +
                          " -Y 'wlan.fc.type_subtype == 0x20' -T fields -e radiotap.datarate -e radiotap.mcs.index"
                          " 2>/dev/null";
        FILE *p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::vector<std::string> lines;
        char line[128];
        while (fgets(line, sizeof(line), p)) {
            lines.push_back(line);
        }
        pclose(p);
        std::remove(pcap.c_str());
        rmdir(dir);
        // 5 cases of 3 frames each give 15 lines, and line i belongs to cases[i / 3].
        ASSERT_EQ(lines.size(), 15u);
        for (size_t i = 0; i < lines.size(); ++i) {
            const auto &c = cases[i / 3];
            std::string want = c.tshark;
            // An MCS case expects an empty rate field, as in "\t7\n", with substr(4) dropping "mcs
            // ". A legacy case expects "24\t\n", with substr(5) dropping "rate ".
            if (want.rfind("mcs ", 0) == 0) {
                EXPECT_EQ(lines[i], "\t" + want.substr(4) + "\n") << i;
            } else {
                EXPECT_EQ(lines[i], want.substr(5) + "\t\n") << i;
            }
        }
    });
}

// For wide tuning in these cases, channels 1 and 9 get type 3, channels 10–13 get type 2, and
// channel 14 gets 0. A 20 MHz channel gets 0. Both the test-mode record and the simulated tuner
// must agree.
TEST(Trelby, ChannelTypesOfTheTestChannel)
{
    dp::in_fresh_process([] {
        start_mode();
        struct Case {
            int channel, wide, type;
        } const cases[] = {{1, 1, 3}, {9, 1, 3}, {10, 1, 2}, {11, 1, 2}, {13, 1, 2}, {14, 1, 0}, {6, 0, 0}};
        for (const auto &c : cases) {
            hlx_set_test_channel(c.channel, c.wide);
            EXPECT_EQ(g_trby_txinfo->channel, c.channel);
            EXPECT_EQ(hlx_chip_sim::tuned().channel, c.channel) << c.channel;
            EXPECT_EQ(hlx_chip_sim::tuned().channel_type, c.type) << c.channel << "/" << c.wide;
        }
    });
}

TEST(Trelby, PayloadLengthsOutsideTheBufferAreRefused)
{
    dp::in_fresh_process([] {
        start_mode();
        hlx_set_test_channel(6, 0);
        // Zero, negative and over-buffer lengths send nothing at all, while 1624 is accepted as
        // the largest payload: a 24-byte header plus 1624 bytes.
        for (int len : {0, -5, 1625, 100000}) {
            hlx_tx_trelby_test_start(2, len, TRBY_GAIN_DEFAULT, R06M, 0, 0, 0);
            hlx_sim::run_for(50'000);
            EXPECT_TRUE(test_frames().empty()) << len;
        }
        hlx_tx_trelby_test_start(2, 1624, TRBY_GAIN_DEFAULT, R06M, 0, 0, 0);
        hlx_sim::run_for(50'000);
        ASSERT_EQ(test_frames().size(), 2u);
        EXPECT_EQ(test_frames()[0].frame.size(), 24u + 1624u);
        hlx_txrx_trelby_test_stop();
    });
}

TEST(Trelby, StartFailsWhenARecordCannotBeAllocated)
{
    dp::in_fresh_process([] {
        ASSERT_NE(dp::start(dp::Setup::SoftAp), nullptr);
        // The second heap allocation fails, so the start must undo itself: it returns 0 and leaves
        // the test mode off.
        hlx_sim::heap_fail_nth(2);  // the receive record
        EXPECT_EQ(hlx_trelby_start(), 0);
        EXPECT_EQ(g_trby_testmode, 0);
        // Nothing is sent from a mode that is off, and a later start works.
        hlx_tx_trelby_test_start(1, 100, TRBY_GAIN_DEFAULT, R06M, 0, 0, 0);
        EXPECT_EQ(hlx_trelby_start(), 1);
        EXPECT_NE(g_trby_rxinfo, nullptr);
        hlx_txrx_trelby_test_stop();
    });
}

}  // namespace
