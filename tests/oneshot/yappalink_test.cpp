// The cloud SDK's broadcast provisioning receiver against a phone-side
// encoder of our own (its own TEA and chaining), with several senders
// interleaved, loss, duplicates, a sixth sender and time-outs across the
// tick counter's wrap on the host platform's virtual clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qdv_records.h"
#include "qdv_yappalink_broadcast.h"
#include "sim.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- phone side ----------------------------------------------------------

void tea16_encrypt(const uint8_t in[8], const uint8_t key[16], uint8_t out[8])
{
    // Reads four bytes as a big-endian word, so the key and both halves of the block are taken
    // high byte first.
    auto be32 = [](const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; };
    uint32_t y = be32(in), z = be32(in + 4), sum = 0;
    const uint32_t k[4] = {be32(key), be32(key + 4), be32(key + 8), be32(key + 12)};
    // Runs 16 rounds of TEA's mixing with the delta 0x9E3779B9 added to sum before each round, so
    // sum after round r is r times the delta, wrapping modulo 2^32.
    for (int r = 0; r < 16; ++r) {
        sum += 0x9E3779B9u;
        y += ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
        z += ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
    }
    // Writes y then z back big-endian, matching how be32 read them.
    for (int i = 0; i < 4; ++i) {
        out[i] = uint8_t(y >> (24 - 8 * i));
        out[4 + i] = uint8_t(z >> (24 - 8 * i));
    }
}

struct BlockSpec {
    std::string address = "10.0.0.9";
    uint16_t port = 8443;
    uint32_t length = 154;
    uint8_t version = 2;
};

// The block as the phone sends it: header, synchronisation pattern, and the
// enciphered rest (CBC, zero IV) with a byte sum in its last 4 bytes.
Bytes phone_block(const BlockSpec &spec)
{
    Bytes plain(spec.length, 0);
    // Byte 0 holds the version in its high nibble and bits 8 to 11 of the 12-bit length in its low
    // nibble; byte 1 holds the low byte. For version 2 and length 154 that gives 0x20 and 0x9A.
    plain[0] = uint8_t(spec.version << 4 | (spec.length >> 8 & 0x0F));
    plain[1] = uint8_t(spec.length);
    // Bytes 2 to 17 repeat this four-byte pattern four times; they stay in clear text because
    // encryption starts at 18.
    static const uint8_t sync[4] = {0, 99, 111, 113};
    for (int i = 2; i < 18; ++i)
        plain[i] = sync[(i - 2) % 4];
    for (uint32_t i = 18; i < spec.length && i < 130; ++i)
        plain[i] = uint8_t(i * 7 + 1);
    // The address field is bytes 130 to 145; plain starts zeroed, so a shorter address is
    // zero-padded, while a 16-character one leaves no terminator.
    for (size_t i = 0; i < spec.address.size() && 130 + i < spec.length; ++i)
        plain[130 + i] = uint8_t(spec.address[i]);
    // The port is written big-endian at 146 and 147 only when the block reaches them.
    if (spec.length >= 148) {
        plain[146] = uint8_t(spec.port >> 8);
        plain[147] = uint8_t(spec.port);
    }
    uint32_t sum = 0;
    // `i + 4 < length` stops before the last four bytes, so for 154 the sum covers bytes 18 to 149
    // and excludes the header, the pattern and the sum itself.
    for (uint32_t i = 18; i + 4 < spec.length; ++i)
        sum += plain[i];
    for (int i = 0; i < 4; ++i)
        plain[spec.length - 4 + i] = uint8_t(sum >> (24 - 8 * i));
    // Copying first keeps the header and pattern in clear text; only bytes from 18 are replaced by
    // ciphertext.
    Bytes block = plain;
    uint8_t prev[8] = {0};
    // CBC with a zero IV: each 8-byte block is XORed with the previous ciphertext block before
    // encryption. For 154 bytes, 136 bytes from offset 18 make exactly 17 blocks; any tail shorter
    // than 8 would stay in clear text.
    for (uint32_t at = 18; at + 8 <= spec.length; at += 8) {
        uint8_t x[8];
        for (int k = 0; k < 8; ++k)
            x[k] = plain[at + k] ^ prev[k];
        tea16_encrypt(x, g_szSmartLinKey, &block[at]);
        memcpy(prev, &block[at], 8);
    }
    return block;
}

struct Frame {
    uint8_t summary[QDV_BCAST_SUMMARY_LEN];
    uint32_t length;
};

struct Phone {
    uint8_t mac[6];
    int base;
    uint16_t seq = 100;
    Bytes block;

    // Summary bytes 2 to 7 carry the BSSID, 8 to 13 the sender MAC, 14 to 19 an all-0xFF broadcast
    // destination, and 20 and 21 a little-endian sequence number. Each call advances seq, so no
    // two frames from one phone share a number.
    Frame frame(uint32_t rel)
    {
        Frame f{};
        const uint8_t bssid[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
        memcpy(f.summary + 2, bssid, 6);
        memcpy(f.summary + 8, mac, 6);
        memset(f.summary + 14, 0xFF, 6);
        f.summary[20] = uint8_t(seq);
        f.summary[21] = uint8_t(seq >> 8);
        ++seq;
        // The information is in the length: base plus the relative value, so base 60 and index 0
        // give 80.
        f.length = uint32_t(base) + rel;
        return f;
    }

    // One round: every index frame followed by its data frame.
    std::vector<Frame> round()
    {
        // Index frames carry 20 plus the position, which is 20 to 173 for 154 bytes. Data frames
        // carry 180 plus the byte, which is 180 to 435, so the two ranges never overlap.
        std::vector<Frame> out;
        for (size_t i = 0; i < block.size(); ++i) {
            out.push_back(frame(20 + uint32_t(i)));
            out.push_back(frame(180 + block[i]));
        }
        return out;
    }
};

Phone phone(uint8_t id, int base, const BlockSpec &spec = {})
{
    Phone p;
    // Only the last MAC byte differs between phones, which is what gives each sender its own
    // receiver.
    const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, id};
    memcpy(p.mac, mac, 6);
    p.base = base;
    p.block = phone_block(spec);
    return p;
}

// ---- receiver side -------------------------------------------------------

struct Completed {
    std::vector<Bytes> blocks;
};
Completed g_done;

// Copies a fixed QDV_BCAST_BLOCK bytes per completion, so each entry in g_done is the receiver's
// whole block.
void on_complete(const uint8_t *block) { g_done.blocks.emplace_back(block, block + QDV_BCAST_BLOCK); }

class Yappalink : public ::testing::Test {
protected:
    void SetUp() override { start({}); }
    void TearDown() override
    {
        // Receivers are freed before the simulator resets its heap, the same order start() keeps.
        qdv_yappalink_broad_init_receivers();
        hlx_sim::reset();
    }
    void start(const hlx_sim::ResetOptions &o)
    {
        qdv_yappalink_broad_init_receivers(); // frees into the heap they came from
        hlx_sim::reset(o);
        qdv_yappalink_set_complete_handler(on_complete);
        g_done = Completed{};
        // Cleared so a test's address and port checks cannot pass on values left by an earlier
        // test.
        memset(qdv_g_smart_link_ip, 0, sizeof qdv_g_smart_link_ip);
        qdv_g_smart_link_port = 0;
    }
    int feed(const Frame &f) { return qdv_yappalink_process_broadcast(f.summary, f.length); }
    // Feeds rounds until a completion or the round limit; the results seen.
    std::vector<int> run(Phone &p, int rounds)
    {
        std::vector<int> results;
        // The completion check runs only between rounds, so the rest of the round in which
        // completion happened is still fed and recorded.
        for (int r = 0; r < rounds && g_done.blocks.empty(); ++r)
            for (const Frame &f : p.round())
                results.push_back(feed(f));
        return results;
    }
};

TEST_F(Yappalink, OneSenderDeliversAddressPortAndBssid)
{
    Phone p = phone(1, 60);
    std::vector<int> results = run(p, 3);
    ASSERT_EQ(g_done.blocks.size(), 1u);
    EXPECT_NE(std::find(results.begin(), results.end(), QDV_BCAST_LOCKED), results.end());
    EXPECT_NE(std::find(results.begin(), results.end(), QDV_BCAST_BASE_FOUND), results.end());
    EXPECT_EQ(results.back(), QDV_BCAST_COMPLETE);
    EXPECT_STREQ(qdv_g_smart_link_ip, "10.0.0.9");
    EXPECT_EQ(qdv_g_smart_link_port, 8443);
    const Bytes &b = g_done.blocks[0];
    // In the receiver's block, bytes 148 to 153 hold the BSSID taken from summary bytes 2 to 7.
    EXPECT_EQ(Bytes(b.begin() + 148, b.begin() + 154), (Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
    // The receiver's copy of the enciphered credentials is gone.
    for (qdv_bcast_receiver *r : g_BCastRecvList)
        if (r)
            for (uint8_t v : r->values)
                ASSERT_EQ(v, 0);
}

TEST_F(Yappalink, UnicastFrameTouchesNoReceiver)
{
    Phone p = phone(1, 60);
    Frame f = p.frame(30);
    // A destination starting with 0x02 instead of 0xFF is no longer all-ones, so the frame is
    // refused before any receiver is made.
    f.summary[14] = 0x02;
    EXPECT_EQ(feed(f), QDV_BCAST_NOT_BROADCAST);
    for (qdv_bcast_receiver *r : g_BCastRecvList)
        EXPECT_EQ(r, nullptr);
}

struct ChannelCase {
    const char *name;
    int drop_every;  // 0: no loss, else one frame in drop_every on average
    bool duplicate;  // every frame twice, same sequence number
};

TEST_F(Yappalink, InterleavedSendersThroughLossAndDuplicates)
{
    const ChannelCase cases[] = {{"clean", 0, false}, {"loss 1/7", 7, false}, {"duplicates", 0, true},
                                 {"loss and duplicates", 5, true}};
    for (const ChannelCase &c : cases) {
        SCOPED_TRACE(c.name);
        start({});
        BlockSpec second;
        second.address = "192.168.7.77";
        second.port = 9000;
        // Three senders on bases 60, 75 and 90; the second has its own address and port so its
        // block can be told apart.
        Phone a = phone(1, 60), b = phone(2, 75, second), d = phone(3, 90);
        Phone *phones[] = {&a, &b, &d};
        uint32_t n = 1;
        for (int r = 0; r < 8 && g_done.blocks.size() < 3; ++r) {
            // All three blocks are 154 bytes, so the rounds are the same length and index i is
            // valid for every sender.
            std::vector<Frame> rounds[3] = {a.round(), b.round(), d.round()};
            for (size_t i = 0; i < rounds[0].size(); ++i)
                for (int k = 0; k < 3; ++k) {
                    // A fixed pseudo-random pattern: loss that is not in step with the rounds.
                    n = n * 1103515245 + 12345;
                    // The upper bits of the linear congruential state are used, and n keeps
                    // running across rounds, so each round loses different frames.
                    if (c.drop_every && (n >> 16) % c.drop_every == 0)
                        continue;
                    feed(rounds[k][i]);
                    if (c.duplicate)
                        feed(rounds[k][i]);
                }
        }
        (void)phones;
        ASSERT_GE(g_done.blocks.size(), 3u);
        std::vector<std::string> ports;
        for (const Bytes &blk : g_done.blocks)
            ports.push_back(std::to_string(blk[146] << 8 | blk[147]));
        EXPECT_NE(std::find(ports.begin(), ports.end(), "9000"), ports.end());
        EXPECT_NE(std::find(ports.begin(), ports.end(), "8443"), ports.end());
    }
}

TEST_F(Yappalink, SixthSenderGetsNoReceiver)
{
    for (uint8_t id = 1; id <= 5; ++id) {
        Phone p = phone(id, 60);
        EXPECT_EQ(feed(p.frame(40)), QDV_BCAST_NOTHING);
    }
    Phone sixth = phone(6, 60);
    EXPECT_EQ(feed(sixth.frame(40)), QDV_BCAST_NOTHING);
    // Dereferences every slot without a null check, so it relies on the five earlier senders
    // having filled every slot.
    for (qdv_bcast_receiver *r : g_BCastRecvList)
        ASSERT_NE(memcmp(r->source, sixth.mac, 6), 0);
}

TEST_F(Yappalink, KnownSequenceNumberReplacesItsLength)
{
    qdv_brd_sample storage[4];
    qdv_brd_list l{storage, 0, 4};
    // Each push returns the sample's index; a repeated sequence number 7 overwrites its length in
    // place instead of adding an entry.
    EXPECT_EQ(qdv_brd_push_no_sort(&l, 7, 100), 0);
    EXPECT_EQ(qdv_brd_push_no_sort(&l, 8, 101), 1);
    EXPECT_EQ(qdv_brd_push_no_sort(&l, 7, 150), 0);
    EXPECT_EQ(l.count, 2u);
    EXPECT_EQ(storage[0].len, 150);
    // Refused with -1 while two of the four slots are still free, so the refusal comes from the
    // length 19, not from lack of room.
    EXPECT_EQ(qdv_brd_push_no_sort(&l, 9, 19), -1);
}

TEST_F(Yappalink, ConflictNeedsTwoSightingsAndStaysWithItsSender)
{
    Phone a = phone(1, 60), b = phone(2, 60);
    feed(a.frame(40));
    feed(b.frame(40));
    qdv_bcast_receiver *ra = qdv_yappalink_broad_query_receiver(a.mac);
    qdv_bcast_receiver *rb = qdv_yappalink_broad_query_receiver(b.mac);
    ASSERT_TRUE(ra && rb && ra != rb);
    // Value 10 is accepted on its first sighting at index 5 for both receivers.
    qdv_yappalink_broad_add_indexdata(ra, 5, 10);
    qdv_yappalink_broad_add_indexdata(rb, 5, 10);
    // A different value is first only noted and does not replace 10; a second sighting from the
    // same sender does, and counts then reads 2. Because the pending conflict is kept per
    // receiver, b's sighting in between leaves a's state untouched.
    qdv_yappalink_broad_add_indexdata(ra, 5, 11); // conflict noted by a
    EXPECT_EQ(ra->values[5], 10);
    qdv_yappalink_broad_add_indexdata(rb, 5, 11); // b's first sighting of 11
    EXPECT_EQ(rb->values[5], 10) << "one sender's conflict must not decide for another";
    qdv_yappalink_broad_add_indexdata(ra, 5, 11); // a's second sighting
    EXPECT_EQ(ra->values[5], 11);
    EXPECT_EQ(ra->counts[5], 2);
}

struct BadBlock {
    const char *name;
    uint8_t version;
    uint32_t length;
};

TEST_F(Yappalink, BlocksThatCanNeverDecodeAreRefused)
{
    const BadBlock cases[] = {{"version 1", 1, 154}, {"length above the slots", 2, 200}};
    for (const BadBlock &c : cases) {
        SCOPED_TRACE(c.name);
        start({});
        BlockSpec spec;
        spec.version = c.version;
        // phone_block writes a checksum and address for at most 154 bytes, so the block is built
        // at 154 and its header is then rewritten to claim the bad length. The header is outside
        // the summed and enciphered bytes, so the checksum stays valid. For length 200 the header
        // reads 0x20 and 0xC8.
        spec.length = c.length > 154 ? 154 : c.length;
        Phone p = phone(1, 60, spec);
        p.block[0] = uint8_t(c.version << 4 | (c.length >> 8 & 0x0F));
        p.block[1] = uint8_t(c.length);
        std::vector<int> results = run(p, 3);
        EXPECT_TRUE(g_done.blocks.empty());
        EXPECT_NE(std::find(results.begin(), results.end(), QDV_BCAST_DECODE_FAILED), results.end());
    }
}

TEST_F(Yappalink, CompletesOnlyWhenEveryIndexArrived)
{
    Phone p = phone(1, 60);
    // Lock and find the base from the pattern, then every index but 50,
    // and a stray index beyond the block so the distinct count reaches L.
    std::vector<Frame> round = p.round();
    std::vector<Frame> partial;
    // Frames come in (index, data) pairs, so i / 2 is the block position; position 50 is left out.
    for (size_t i = 0; i < round.size(); i += 2)
        if (i / 2 != 50) {
            partial.push_back(round[i]);
            partial.push_back(round[i + 1]);
        }
    for (const Frame &f : partial)
        feed(f);
    feed(p.frame(20 + 158));
    feed(p.frame(180 + 1));
    EXPECT_TRUE(g_done.blocks.empty());
    // Supplying position 50 is the first moment every index of the block is present, and only then
    // must completion occur.
    feed(p.frame(20 + 50));
    feed(p.frame(180 + p.block[50]));
    ASSERT_EQ(g_done.blocks.size(), 1u);
    EXPECT_STREQ(qdv_g_smart_link_ip, "10.0.0.9");
}

TEST_F(Yappalink, AddressFieldIsReadWithinItsSixteenBytes)
{
    BlockSpec spec;
    // Byte 146 holds the port's high byte 0x20 (8443 is 0x20FB), which is not zero, so a read past
    // the 16-byte field would lengthen the string.
    spec.address = "0123456789abcdef"; // fills the field, no terminator
    Phone p = phone(1, 60, spec);
    run(p, 3);
    ASSERT_EQ(g_done.blocks.size(), 1u);
    EXPECT_EQ(std::string(qdv_g_smart_link_ip), "0123456789abcdef");
}

TEST_F(Yappalink, NoMemoryForAReceiverIsNoCrash)
{
    // The first heap allocation fails: the first frame leaves slot 0 empty, and the next frame
    // allocates a receiver normally.
    hlx_sim::heap_fail_nth(1);
    Phone p = phone(1, 60);
    EXPECT_EQ(feed(p.frame(40)), QDV_BCAST_NOTHING);
    EXPECT_EQ(g_BCastRecvList[0], nullptr);
    EXPECT_EQ(feed(p.frame(41)), QDV_BCAST_NOTHING);
    EXPECT_NE(g_BCastRecvList[0], nullptr);
}

TEST_F(Yappalink, TimeOutsAcrossTheTickWrap)
{
    // 200 ms before the 32-bit tick counter wraps (500 ticks per second).
    hlx_sim::ResetOptions o;
    // At 500 ticks per second one tick is 2000 microseconds, so 2^32 times 2000 microseconds is
    // the wrap, and starting 200,000 microseconds earlier puts the counter 100 ticks before it.
    o.start_us = ((uint64_t(1) << 32) * 2000ull) - 200'000ull;
    start(o);
    Phone stale = phone(1, 60), fresh = phone(2, 60), other = phone(3, 60);
    feed(stale.frame(40));
    // 750 ticks later the counter has wrapped and reads 650, so an age computed by unsigned
    // subtraction still comes out as 750.
    hlx_sim::run_for(1'500'000); // 750 ticks: across the wrap
    feed(fresh.frame(40));
    hlx_sim::run_for(700'000);   // stale: 1,100 ticks; fresh: 350
    // Frames from a third sender alternate between lengths 40 and 41, so QDV_BCAST_CHECK_EVERY
    // frames arrive without the test clock moving.
    for (int i = 0; i < QDV_BCAST_CHECK_EVERY; ++i)
        feed(other.frame(40 + (i % 2)));
    const qdv_bcast_receiver *rs = nullptr, *rf = nullptr;
    for (qdv_bcast_receiver *r : g_BCastRecvList) {
        if (r && !memcmp(r->source, stale.mac, 6))
            rs = r;
        if (r && !memcmp(r->source, fresh.mac, 6))
            rf = r;
    }
    EXPECT_EQ(rs, nullptr) << "an unlocked sender silent for 1,100 ticks is reset";
    ASSERT_NE(rf, nullptr);
    EXPECT_TRUE(rf->active);
}

} // namespace
