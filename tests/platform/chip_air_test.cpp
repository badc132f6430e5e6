// Simulated chip, air side: receive injection into the descriptor ring
// (status words, valid bits, buffer counts, interrupt, waiting and lost
// frames, address filters) and transmit capture (ring walk, returned
// descriptors, write-back outcomes, completion, held and asleep MAC).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chip_sim.h"
#include "hlx_chip.h"
#include "hlx_irq.h"
#include "sim.h"

namespace {

// Receive descriptors and their buffers are placed in chip RAM, one kBufSize buffer for each
// descriptor.
const uint32_t kRxDesc = 0x20040000;
const uint32_t kRxBuf = 0x20041000;
const uint32_t kBufSize = 1624;
const uint8_t kOwn[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const uint8_t kPeer[6] = {0x00, 0x1C, 0x2D, 0x3E, 0x4F, 0x50};

uint32_t word(uint32_t addr)
{
    return hlx_chip_get_le32(hlx_chip_mem(addr, 4));
}

// SetUp programs the station address, lets all multicast pass with transmit enabled, and sets
// every broadcast hash bit so broadcasts from any transmitter pass. It then enables the receive
// queue, points the receive engine at the descriptor ring and starts it.
class Air : public ::testing::Test {
protected:
    void SetUp() override
    {
        hlx_sim::reset();
        HR_WRITE(HR_MAC_STA_ADDR_LOW, kOwn[0] | kOwn[1] << 8 | kOwn[2] << 16 | uint32_t(kOwn[3]) << 24);
        HR_WRITE(HR_MAC_STA_ADDR_HI, kOwn[4] | kOwn[5] << 8);
        HR_WRITE(HR_MAC_CTRL, PAX_MULTICAST_ALL_PASS | PAX_MAC_TX_EN);
        HR_WRITE(HR_MAC_BROADCAST_HLT_LOW, 0xFFFFFFFF);
        HR_WRITE(HR_MAC_BROADCAST_HLT_HI, 0xFFFFFFFF);
        HR_WRITE(HR_MAC_RX_QUE_CMD, MAC_RX_QUE_EN);
        HR_WRITE(HR_MEM_BUF_NUM_CFG, 2 | 7 << 8);
        HR_WRITE(HR_SEC_RX_BASE_ADDR, kRxDesc);
        HR_WRITE(HR_SEC_RX_EN, 1);
    }
    void TearDown() override { hlx_sim::reset(); }

    // Ring of n descriptors, the first armed ones armed.
    void ring(uint32_t n, uint32_t armed)
    {
        for (uint32_t i = 0; i < n; ++i) {
            // Each descriptor is 12 bytes: a status word with the valid bit, the buffer address,
            // and the next descriptor. The last one points back to the first.
            uint8_t *d = hlx_chip_mem(kRxDesc + 12 * i, 12);
            hlx_chip_put_le32(d, i < armed ? SEC_RXBD_VALID : 0);
            hlx_chip_put_le32(d + 4, kRxBuf + kBufSize * i);
            hlx_chip_put_le32(d + 8, kRxDesc + 12 * ((i + 1) % n));
        }
    }

    // Filling a descriptor clears its valid bit and ORs a buffer count into the address word.
    // Re-arming therefore rewrites both of these and leaves the next pointer as it was.
    void arm(uint32_t i)
    {
        uint8_t *d = hlx_chip_mem(kRxDesc + 12 * i, 12);
        hlx_chip_put_le32(d, SEC_RXBD_VALID);
        hlx_chip_put_le32(d + 4, kRxBuf + kBufSize * i);
    }

    // Builds a 24-byte data header: frame control 0x08 0x02, a zero duration, the given receiver
    // address, and kPeer as both the second and third address. The sequence control is stored
    // little-endian, and the body bytes count up from 0.
    static std::vector<uint8_t> data_frame(const uint8_t *a1, size_t body_len, uint16_t seq = 0x120)
    {
        std::vector<uint8_t> f = {0x08, 0x02, 0, 0};
        f.insert(f.end(), a1, a1 + 6);
        f.insert(f.end(), kPeer, kPeer + 6);
        f.insert(f.end(), kPeer, kPeer + 6);
        f.push_back(uint8_t(seq));
        f.push_back(uint8_t(seq >> 8));
        for (size_t i = 0; i < body_len; ++i) {
            f.push_back(uint8_t(i));
        }
        return f;
    }
};

TEST_F(Air, AFrameFillsTheCurrentDescriptorAsTheHardwareWould)
{
    ring(4, 4);
    hlx_chip_sim::RxMeta meta;
    meta.rssi_dbm = -60;
    meta.rate_code = 0x6C;
    meta.snr = 25;
    auto f = data_frame(kOwn, 100);
    ASSERT_EQ(hlx_chip_sim::inject_rx(f, meta), hlx_chip_sim::RxResult::Filled);
    // The hardware clears the valid bit of the descriptor it filled, leaves the next one armed,
    // and stores a count of 1 with the buffer address.
    EXPECT_EQ(word(kRxDesc) & SEC_RXBD_VALID, 0u);
    EXPECT_EQ(word(kRxDesc + 4), kRxBuf | 1u << SEC_RXBD_COUNT_SHIFT);
    EXPECT_EQ(word(kRxDesc + 12) & SEC_RXBD_VALID, SEC_RXBD_VALID);
    uint32_t sts0 = word(kRxBuf);
    // The RSSI is kept in the top 7 bits offset by 110: -60 dBm is stored as 50.
    EXPECT_EQ(int(sts0 >> 25) - 110, -60);
    EXPECT_EQ((sts0 >> RX_STS_0_RATE_SHIFT) & 0xFF, 0x6Cu);
    EXPECT_EQ((sts0 >> RX_STS_0_SNR_SHIFT) & 0x3F, 25u);
    EXPECT_EQ(word(kRxBuf + 4) & RX_STS_1_DATA_LEN, f.size());
    EXPECT_EQ(word(kRxBuf + 20) >> RX_STS_5_SEQ_SHIFT, 0x120u);
    // Six status words take the first 24 bytes of the buffer, and the frame follows from byte 24.
    EXPECT_EQ(std::memcmp(hlx_chip_mem(kRxBuf + 24, uint32_t(f.size())), f.data(), f.size()), 0);
    EXPECT_TRUE(HR_READ(HR_SEC_INT_STATUS) & SEC_RX_INT);
    EXPECT_TRUE(hlx_sim::irq_pending(SEC_RX_IRQn));
    // Of the four armed descriptors, one was used and three remain.
    EXPECT_EQ(hlx_chip_sim::rx_armed_descriptors(), 3u);
}

TEST_F(Air, TheReceiveLineWaitsWhileMasked)
{
    ring(2, 2);
    // While masked, the status bit is still set but the interrupt line waits; unmasking raises the
    // interrupt that is already pending.
    HR_WRITE(HR_SEC_INT_MASK, SEC_RX_INT);
    hlx_chip_sim::inject_rx(data_frame(kOwn, 10));
    EXPECT_FALSE(hlx_sim::irq_pending(SEC_RX_IRQn));
    HR_WRITE(HR_SEC_INT_MASK, 0);
    EXPECT_TRUE(hlx_sim::irq_pending(SEC_RX_IRQn));
}

TEST_F(Air, LongFramesSpanBuffersAndCarryTheirCountInEveryDescriptor)
{
    ring(4, 4);
    // The frame is 2024 bytes. The first buffer has room for kBufSize - 24 = 1600 of them after
    // the status words, and the remaining 424 go into the second buffer. Each of the two
    // descriptors records a count of 2.
    auto f = data_frame(kOwn, 2000);
    ASSERT_EQ(hlx_chip_sim::inject_rx(f), hlx_chip_sim::RxResult::Filled);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(word(kRxDesc + 12 * i) & SEC_RXBD_VALID, 0u) << i;
        EXPECT_EQ(word(kRxDesc + 12 * i + 4), (kRxBuf + kBufSize * i) | 2u << SEC_RXBD_COUNT_SHIFT) << i;
    }
    // The second buffer continues the frame at its first byte.
    EXPECT_EQ(*hlx_chip_mem(kRxBuf + kBufSize, 1), f[kBufSize - 24]);
    EXPECT_EQ(hlx_chip_sim::rx_armed_descriptors(), 2u);
}

TEST_F(Air, FramesWaitForArmedDescriptorsAndAreLostWhenTheMacIsFull)
{
    ring(2, 1);
    // One armed descriptor takes the first frame. The next two frames wait in the MAC, and the one
    // after them is lost because the MAC is full.
    EXPECT_EQ(hlx_chip_sim::inject_rx(data_frame(kOwn, 10)), hlx_chip_sim::RxResult::Filled);
    EXPECT_EQ(hlx_chip_sim::inject_rx(data_frame(kOwn, 11)), hlx_chip_sim::RxResult::Waiting);
    EXPECT_EQ(hlx_chip_sim::inject_rx(data_frame(kOwn, 12)), hlx_chip_sim::RxResult::Waiting);
    EXPECT_EQ(hlx_chip_sim::inject_rx(data_frame(kOwn, 13)), hlx_chip_sim::RxResult::Lost);
    EXPECT_EQ(hlx_chip_sim::rx_lost(), 1u);
    arm(1);
    EXPECT_EQ(hlx_chip_sim::rx_waiting(), 2u);  // re-arming alone does not resume
    // Writing the enable register again makes the receive engine look at the ring. One waiting
    // frame then fills descriptor 1, and its length of 24 + 11 shows it is the second frame
    // injected.
    HR_WRITE(HR_SEC_RX_EN, 1);
    EXPECT_EQ(hlx_chip_sim::rx_waiting(), 1u);
    EXPECT_EQ(word(kRxBuf + kBufSize + 4) & RX_STS_1_DATA_LEN, 24u + 11u);
}

TEST_F(Air, AddressFiltersDecideWhatTheMacAccepts)
{
    ring(8, 8);
    const uint8_t other[6] = {0x02, 0x99, 0x99, 0x99, 0x99, 0x99};
    const uint8_t bcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t mcast[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
    // A unicast to an address that is not the station's is filtered. The broadcast passes because
    // every hash bit is set, and the multicast passes because of the multicast all-pass setting.
    EXPECT_EQ(hlx_chip_sim::inject_rx(data_frame(other, 4)), hlx_chip_sim::RxResult::Filtered);
    EXPECT_EQ(hlx_chip_sim::inject_rx(data_frame(bcast, 4)), hlx_chip_sim::RxResult::Filled);
    EXPECT_EQ(hlx_chip_sim::inject_rx(data_frame(mcast, 4)), hlx_chip_sim::RxResult::Filled);
    // The soft AP's address once it is BSSID 1.
    HR_WRITE(HR_MAC_BSSID_1_LOW, other[0] | other[1] << 8 | other[2] << 16 | uint32_t(other[3]) << 24);
    HR_WRITE(HR_MAC_BSSID_1_HI, other[4] | other[5] << 8);
    // Enable value 2 sets bit 1, which turns on BSSID 1, so unicasts to that address are now
    // accepted.
    HR_WRITE(HR_MAC_BSSID_EN, 2);
    EXPECT_EQ(hlx_chip_sim::inject_rx(data_frame(other, 4)), hlx_chip_sim::RxResult::Filled);
    // Broadcasts only from transmitters whose hash bit is set.
    HR_WRITE(HR_MAC_BROADCAST_HLT_LOW, 0);
    HR_WRITE(HR_MAC_BROADCAST_HLT_HI, 0);
    EXPECT_EQ(hlx_chip_sim::inject_rx(data_frame(bcast, 4)), hlx_chip_sim::RxResult::Filtered);
    uint32_t h = hlx_chip_addr_hash(kPeer);
    // The hash of the transmitter picks one of the bits across the two registers: below 32 it is
    // in the low register, otherwise it is bit h & 31 of the high one.
    HR_WRITE(h < 32 ? HR_MAC_BROADCAST_HLT_LOW : HR_MAC_BROADCAST_HLT_HI, 1u << (h & 31));
    EXPECT_EQ(hlx_chip_sim::inject_rx(data_frame(bcast, 4)), hlx_chip_sim::RxResult::Filled);
    // Listen mode passes everything; reception off passes nothing.
    HR_WRITE(HR_MAC_CTRL, PAX_LISTEN_MODE);
    HR_WRITE(HR_MAC_BSSID_EN, 0);
    const uint8_t stranger[6] = {0x02, 0x77, 0, 0, 0, 1};
    EXPECT_EQ(hlx_chip_sim::inject_rx(data_frame(stranger, 4)), hlx_chip_sim::RxResult::Filled);
    HR_WRITE(HR_MAC_RX_QUE_CMD, 0);
    EXPECT_EQ(hlx_chip_sim::inject_rx(data_frame(kOwn, 4)), hlx_chip_sim::RxResult::Off);
}

TEST_F(Air, RawInjectionWritesStatusWordsAndCountAsGiven)
{
    ring(2, 2);
    // The status words are arbitrary values; the raw path must write them back unchanged, without
    // any checks.
    const uint32_t sts[6] = {0x11111111, 0xFFF, 3, 4, 0x100, 6};
    const uint8_t junk[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(hlx_chip_sim::inject_rx_raw(sts, junk, 5, 0), hlx_chip_sim::RxResult::Filled);
    EXPECT_EQ(word(kRxDesc + 4), kRxBuf);  // count 0 as given
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(word(kRxBuf + 4 * uint32_t(i)), sts[i]);
    }
}

// ---- Transmit ---------------------------------------------------------------------

const uint32_t kTxDesc = 0x20044000;
// Transmit descriptors, per-frame MAC blocks, frame bodies and the write-back area, each in its
// own area of chip RAM.
const uint32_t kTxMac = 0x20044400;
const uint32_t kTxBody = 0x20045000;
const uint32_t kWb = 0x20047000;

// Builds transmit descriptor i in a ring of 4. Its MAC block holds tid << 12 in its first word,
// rate code 0x16 at byte 24 and a 24-byte data header at byte 32, with the sequence number shifted
// left by 4. The body is 100 bytes of value i, and the length word packs body and header lengths.
// The valid bit is written last, after everything else is in place.
void hand_over(uint32_t i, uint16_t seq, uint32_t tid)
{
    uint8_t *m = hlx_chip_mem(kTxMac + 80 * i, 80);
    std::memset(m, 0, 80);
    hlx_chip_put_le32(m, tid << 12);
    hlx_chip_put_le32(m + 24, 0x16);
    const uint8_t hdr[24] = {0x08, 0x01, 0, 0, 0x00, 0x1C, 0x2D, 0x3E, 0x4F, 0x50, 0x02, 0x11,
                             0x22, 0x33, 0x44, 0x55, 0x00, 0x1C, 0x2D, 0x3E, 0x4F, 0x50, uint8_t(seq << 4),
                             uint8_t(seq >> 4)};
    std::memcpy(m + 32, hdr, 24);
    std::memset(hlx_chip_mem(kTxBody + 100 * i, 100), int(i), 100);
    uint8_t *d = hlx_chip_mem(kTxDesc + 24 * i, 24);
    hlx_chip_put_le32(d + 4, kTxMac + 80 * i);
    hlx_chip_put_le32(d + 8, kTxBody + 100 * i);
    hlx_chip_put_le32(d + 12, 100 | 24 << 12);
    hlx_chip_put_le32(d + 16, 0);
    hlx_chip_put_le32(d + 20, kTxDesc + 24 * ((i + 1) % 4));
    hlx_chip_put_le32(d, SEC_TXBD_VALID);
}

TEST_F(Air, TransmitWalksOwnedDescriptorsReturnsThemAndWritesBackTheOutcome)
{
    HR_WRITE(HR_MAC_TXBD_BASE_ADDR, kWb);
    HR_WRITE(HR_MAC_TXBD_BITMAP, 0xFFFFFFFF);
    HR_WRITE(HR_MAC_INT_MASK, 0);
    HR_WRITE(HR_SEC_DTX_BASE_ADDR, kTxDesc);
    hlx_chip_sim::set_tx_outcome([](const hlx_chip_sim::TxFrame &f) {
        // The header's byte 22 is seq << 4, so the frame with sequence 2 gets an ACK timeout and
        // the other one an ACK.
        return f.frame[22] == (2 << 4) ? hlx_chip_sim::TxOutcome::AckTimeout : hlx_chip_sim::TxOutcome::Ack;
    });
    hand_over(0, 1, 0);
    hand_over(1, 2, 8);
    HR_WRITE(HR_SEC_DTX_EN, 1);
    const auto &sent = hlx_chip_sim::tx_frames();
    ASSERT_EQ(sent.size(), 2u);
    // The frame sent is 24 header bytes plus 100 body bytes, and descriptor 1's body starts with
    // byte value 1.
    EXPECT_EQ(sent[0].frame.size(), 124u);
    EXPECT_EQ(sent[1].frame[24], 1);
    EXPECT_EQ(sent[0].rate_code, 0x16);
    EXPECT_EQ(word(kTxDesc) & SEC_TXBD_VALID, 0u);
    EXPECT_EQ(word(kTxDesc + 24) & SEC_TXBD_VALID, 0u);
    EXPECT_TRUE(HR_READ(HR_SEC_INT_STATUS) & SEC_DATA_TX_INT);
    // Bits 0 and 1 are set in the bitmap status for the two frames and cleared from the bitmap.
    EXPECT_EQ(HR_READ(HR_MAC_TXBD_BITMAP_STATUS), 0x3u);
    EXPECT_EQ(HR_READ(HR_MAC_TXBD_BITMAP), 0xFFFFFFFCu);
    // Write-back entries are 20 bytes apart. The first word holds the tid in its low bits and the
    // sequence from bit 4, and the word at offset 16 holds the outcome bits, which differ between
    // the ACK and the timeout.
    EXPECT_EQ(word(kWb), 0u | 1u << 4);
    EXPECT_EQ(word(kWb + 16), 1u << 24);
    EXPECT_EQ(word(kWb + 20), 8u | 2u << 4);
    EXPECT_EQ(word(kWb + 36), (1u << 28) | (1u << 25));
    EXPECT_TRUE(hlx_sim::irq_pending(MAC_IRQn));
}

TEST_F(Air, AnAsleepOrHeldMacSendsNothingUntilReleased)
{
    HR_WRITE(HR_SEC_DTX_BASE_ADDR, kTxDesc);
    // With the control register at 0, transmit is off, so the MAC is asleep: nothing is sent and
    // the descriptor stays valid.
    HR_WRITE(HR_MAC_CTRL, 0);
    hand_over(0, 1, 0);
    HR_WRITE(HR_SEC_DTX_EN, 1);
    EXPECT_TRUE(hlx_chip_sim::tx_frames().empty());
    EXPECT_TRUE(word(kTxDesc) & SEC_TXBD_VALID);
    // Turning transmit on sends the waiting frame at once, with no further write to the enable
    // register.
    HR_WRITE(HR_MAC_CTRL, PAX_MAC_TX_EN);
    EXPECT_EQ(hlx_chip_sim::tx_frames().size(), 1u);
    // While held, a newly handed-over frame stays unsent even with transmit on; releasing the hold
    // sends it.
    hlx_chip_sim::tx_hold(true);
    hand_over(1, 2, 0);
    HR_WRITE(HR_SEC_DTX_EN, 1);
    EXPECT_EQ(hlx_chip_sim::tx_frames().size(), 1u);
    hlx_chip_sim::tx_hold(false);
    EXPECT_EQ(hlx_chip_sim::tx_frames().size(), 2u);
}

}  // namespace
