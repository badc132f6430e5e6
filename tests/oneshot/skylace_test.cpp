// Packet-length receiver, compiled once per build of the library
// (SKYLACE_WITH_AES from the decrypting builds, SKYLACE_TEST_LOG for the
// builds with log output).
#include "skylace.h"

#include "air.h"
#include "phones.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>

#include <unistd.h>

using namespace oneshot_test;

// These helpers are built as C and report the C view of the context layout, which SameLayoutFromC
// compares with the C++ view.
extern "C" size_t oneshot_c_sizeof_skylace_context(void);
extern "C" size_t oneshot_c_offsetof_skylace_config(void);
extern "C" size_t oneshot_c_offsetof_direction_flags(void);

namespace {

// All log output is appended here and the calls are counted; SetUp clears both before each test.
std::string g_log;
int g_log_calls = 0;

int capture_log(const char *format, ...)
{
    char line[512];
    va_list ap;
    va_start(ap, format);
    // vsnprintf truncates to 511 characters plus the terminator, and the untruncated length is
    // returned as a printf-style function would.
    const int n = std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    g_log += line;
    ++g_log_calls;
    return n;
}

// The fields are mem_set, mem_cpy, mem_cmp and log_printf, in that order.
const skylace_config_t kConfig = {memset, memcpy, memcmp, capture_log};

class Skylace : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log.clear();
        g_log_calls = 0;
        // Every test starts from a freshly initialised context.
        ASSERT_EQ(skylace_init(&ctx, &kConfig), 0);
    }

    int feed(const FrameSpec &f)
    {
        const Bytes b = build_frame(f);
        // feed returns the receiver's code for one built frame.
        return skylace_recv(&ctx, b.data(), static_cast<uint32_t>(b.size()));
    }

    // Feeds the phone's frames through the air until the receiver reports
    // completion; returns the number of frames the receiver saw, or -1.
    int run(SkylacePhone &phone, Air &air, int budget, int *lock_result = nullptr)
    {
        // `seen` counts the frames the air delivered, including duplicates and noise, not the
        // frames the phone sent. The budget is checked only between phone frames, so a run can
        // pass it by a few frames.
        int seen = 0;
        std::vector<FrameSpec> sent;
        std::vector<FrameSpec> received;
        while (seen < budget) {
            sent.clear();
            phone.next(&sent);
            for (const FrameSpec &f : sent) {
                received.clear();
                air.transmit(f, &received);
                for (const FrameSpec &r : received) {
                    ++seen;
                    const int rc = feed(r);
                    EXPECT_GE(rc, 0);
                    // Only the SKYLACE_LOCKED code is recorded, so *lock_result stays untouched
                    // when no lock is reported.
                    if (rc == SKYLACE_LOCKED && lock_result != nullptr) {
                        *lock_result = rc;
                    }
                    if (rc == SKYLACE_COMPLETE) {
                        return seen;
                    }
                }
            }
        }
        return -1;
    }

    // Builds a to-AP broadcast frame: the fixed AP address, the sender in addr2 and broadcast in
    // addr3, which is the shape the receiver's to-AP direction listens for.
    FrameSpec to_ap_frame(uint32_t length, uint16_t seq, const Mac &sta = mac(2, 0, 0, 0, 0, 1))
    {
        FrameSpec f;
        f.to_ds = true;
        f.addr1 = mac(0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E);
        f.addr2 = sta;
        f.addr3 = mac(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
        f.seq = seq;
        f.length = length;
        return f;
    }

    // Locks the to-AP direction on a sender with offset 99 and returns the
    // next sequence number to use.
    uint16_t lock_to_ap(uint16_t seq = 1)
    {
        // Lengths 100..103 are guide values 1..4 on an offset of 99.
        for (uint32_t len = 100; len <= 103; ++len) {
            feed(to_ap_frame(len, seq++));
        }
        EXPECT_EQ(ctx.to_ap.state, SKYLACE_STATE_MAGIC);
        return seq;
    }

    // Sends relative lengths from the locked test sender (offset 99).
    void send_relative(const std::vector<uint16_t> &values, uint16_t *seq, int *last = nullptr)
    {
        for (uint16_t v : values) {
            const int rc = feed(to_ap_frame(99u + v, (*seq)++));
            if (last != nullptr) {
                *last = rc;
            }
        }
    }

    skylace_context_t ctx;
};

// Magic field of a total length and SSID CRC, piece 0 last (a piece 0 that
// arrives first is taken for a late guide frame).
std::vector<uint16_t> magic_values(uint8_t total, uint8_t ssid_crc)
{
    // Pieces 1, 2 and 3 are sent and then piece 0, each as (position << 4) | nibble; a total of
    // 0x85 ends with the value 0x08.
    return {static_cast<uint16_t>(0x10 | (total & 15)), static_cast<uint16_t>(0x20 | (ssid_crc >> 4)),
            static_cast<uint16_t>(0x30 | (ssid_crc & 15)), static_cast<uint16_t>(total >> 4)};
}

std::vector<uint16_t> prefix_values(uint8_t pwd_len)
{
    // The prefix field encodes the password length and its CRC-8/MAXIM as nibbles in positions
    // 4..7, in order.
    const uint8_t crc = crc8_maxim(&pwd_len, 1);
    return {static_cast<uint16_t>(0x40 | (pwd_len >> 4)), static_cast<uint16_t>(0x50 | (pwd_len & 15)),
            static_cast<uint16_t>(0x60 | (crc >> 4)), static_cast<uint16_t>(0x70 | (crc & 15))};
}

SkylaceMessage message(const std::string &ssid, const std::string &pwd, uint8_t random = 0x5A)
{
    SkylaceMessage m;
    m.ssid.assign(ssid.begin(), ssid.end());
    m.pwd.assign(pwd.begin(), pwd.end());
    m.random = random;
    return m;
}

void expect_result(skylace_context_t *ctx, const SkylaceMessage &m, const Bytes &plain_pwd)
{
    skylace_result_t r;
    ASSERT_EQ(skylace_get_result(ctx, &r), 0);
    ASSERT_EQ(r.pwd_len, plain_pwd.size());
    EXPECT_TRUE(equal_bytes(r.pwd, plain_pwd));
    // Both strings must be NUL-terminated just past their lengths.
    EXPECT_EQ(r.pwd[plain_pwd.size()], '\0');
    ASSERT_EQ(r.ssid_len, m.ssid.size());
    EXPECT_TRUE(equal_bytes(r.ssid, m.ssid));
    EXPECT_EQ(r.ssid[m.ssid.size()], '\0');
    EXPECT_EQ(r.random, m.random);
    EXPECT_EQ(r.reserved, 0);
}

TEST(SkylacePeer, CrcCheckValue)
{
    const char *check = "123456789";
    // 0xA1 is the published check value of CRC-8/MAXIM over "123456789".
    EXPECT_EQ(crc8_maxim(reinterpret_cast<const uint8_t *>(check), 9), 0xA1);
}

TEST(SkylaceHeader, SameLayoutFromC)
{
    EXPECT_EQ(oneshot_c_sizeof_skylace_context(), sizeof(skylace_context_t));
    EXPECT_EQ(oneshot_c_offsetof_skylace_config(), offsetof(skylace_context_t, config));
    EXPECT_EQ(oneshot_c_offsetof_direction_flags(), offsetof(skylace_direction_t, flags));
}

TEST_F(Skylace, ArgumentErrors)
{
    // Each config lacks one memory function, and each must be refused; only the log function is
    // optional.
    skylace_config_t partial[3] = {kConfig, kConfig, kConfig};
    partial[0].mem_set = nullptr;
    partial[1].mem_cpy = nullptr;
    partial[2].mem_cmp = nullptr;
    for (const skylace_config_t &c : partial) {
        EXPECT_EQ(skylace_init(&ctx, &c), SKYLACE_ERR_INIT_ARG);
    }
    EXPECT_EQ(skylace_init(nullptr, &kConfig), SKYLACE_ERR_INIT_ARG);
    EXPECT_EQ(skylace_init(&ctx, nullptr), SKYLACE_ERR_INIT_ARG);
    skylace_config_t no_log = kConfig;
    no_log.log_printf = nullptr;
    EXPECT_EQ(skylace_init(&ctx, &no_log), 0);

    Bytes frame = build_frame(to_ap_frame(24, 1));
    // A 23-byte frame is refused while 24 bytes, the size of a three-address 802.11 header, is
    // accepted.
    EXPECT_EQ(skylace_recv(&ctx, frame.data(), 23), SKYLACE_ERR_RECV_ARG);
    EXPECT_EQ(skylace_recv(&ctx, nullptr, 100), SKYLACE_ERR_RECV_ARG);
    EXPECT_EQ(skylace_recv(nullptr, frame.data(), 24), SKYLACE_ERR_RECV_ARG);
    EXPECT_EQ(skylace_recv(&ctx, frame.data(), 24), 0);

    skylace_result_t r;
    EXPECT_EQ(skylace_get_result(&ctx, nullptr), SKYLACE_ERR_RESULT_ARG);
    EXPECT_EQ(skylace_get_result(nullptr, &r), SKYLACE_ERR_RESULT_ARG);
    EXPECT_EQ(skylace_get_result(&ctx, &r), SKYLACE_ERR_NOT_COMPLETE);
    // A channel change on an idle context succeeds.
    EXPECT_EQ(skylace_change_channel(&ctx), 0);

#ifdef SKYLACE_WITH_AES
    // The array has 17 bytes so that the length-17 call stays inside it; lengths 0 and 17 are
    // refused and 16 is accepted.
    const uint8_t key[17] = {};
    EXPECT_EQ(skylace_set_key(nullptr, key, 16), SKYLACE_ERR_KEY_ARG);
    EXPECT_EQ(skylace_set_key(&ctx, nullptr, 16), SKYLACE_ERR_KEY_ARG);
    EXPECT_EQ(skylace_set_key(&ctx, key, 0), SKYLACE_ERR_KEY_ARG);
    EXPECT_EQ(skylace_set_key(&ctx, key, 17), SKYLACE_ERR_KEY_ARG);
    EXPECT_EQ(skylace_set_key(&ctx, key, 16), 0);
#endif
}

TEST_F(Skylace, VersionText)
{
    const std::string v = skylace_version();
    // The version must start with "skylace-" and contain a parenthesis pair followed by at least
    // two semicolons.
    EXPECT_EQ(v.rfind("skylace-", 0), 0u) << v;
    const size_t open = v.find('(');
    const size_t close = v.find(')');
    ASSERT_NE(open, std::string::npos);
    ASSERT_NE(close, std::string::npos);
    EXPECT_NE(v.find(';', close), std::string::npos) << v;
    EXPECT_NE(v.find(';', v.find(';', close) + 1), std::string::npos) << v;
}

TEST_F(Skylace, IgnoresFramesOfNeitherDirection)
{
    struct Case {
        const char *what;
        uint8_t fc0;
        bool to_ds, from_ds;
        uint8_t addr1_0, addr3_0;
    };
    // fc0 overwrites the first frame-control byte after the build: 0x80 makes a beacon and 0x08 a
    // data frame. None of these shapes is a to-AP broadcast (to_ds with broadcast addr3) or a
    // from-AP broadcast (from_ds with broadcast addr1).
    const Case cases[] = {
        {"beacon", 0x80, false, false, 0xFF, 0x00},
        {"data without DS bits", 0x08, false, false, 0xFF, 0xFF},
        {"to-AP unicast", 0x08, true, false, 0x00, 0x00},
        {"from-AP unicast", 0x08, false, true, 0x00, 0xFF},
        {"four addresses", 0x08, true, true, 0xFF, 0xFF},
    };
    for (const Case &c : cases) {
        for (uint32_t len = 100; len <= 103; ++len) {
            FrameSpec f = to_ap_frame(len, static_cast<uint16_t>(len));
            f.to_ds = c.to_ds;
            f.from_ds = c.from_ds;
            f.addr1[0] = c.addr1_0;
            f.addr3[0] = c.addr3_0;
            Bytes b = build_frame(f);
            b[0] = c.fc0;
            EXPECT_EQ(skylace_recv(&ctx, b.data(), static_cast<uint32_t>(b.size())), 0) << c.what;
        }
        EXPECT_EQ(ctx.to_ap.state, SKYLACE_STATE_GUIDE) << c.what;
        EXPECT_EQ(ctx.from_ap.state, SKYLACE_STATE_GUIDE) << c.what;
        // While searching, count_or_offset holds the number of candidates, so a sum of 0 means
        // neither direction recorded a sender.
        EXPECT_EQ(ctx.to_ap.count_or_offset + ctx.from_ap.count_or_offset, 0) << c.what;
    }
}

TEST_F(Skylace, GuideLocksWithOffsetAndReportsFirstLockOnly)
{
    EXPECT_EQ(feed(to_ap_frame(100, 1)), 0);
    EXPECT_EQ(feed(to_ap_frame(101, 2)), 0);
    EXPECT_EQ(feed(to_ap_frame(101, 2)), 0); // retransmission: no second count
    // After 100 and 101 the low two bits read 1, and the repeated sequence number left them there.
    EXPECT_EQ(ctx.to_ap.u.candidates[0].counter & 3, 1);
    EXPECT_EQ(feed(to_ap_frame(102, 3)), 0);
    // The fourth guide value reports the lock, and the offset is the first length minus 1: 100 - 1
    // = 99.
    EXPECT_EQ(feed(to_ap_frame(103, 4)), SKYLACE_LOCKED);
    EXPECT_EQ(ctx.to_ap.state, SKYLACE_STATE_MAGIC);
    EXPECT_EQ(ctx.to_ap.count_or_offset, 99);

    // The from-AP direction locking second reports 0: hopping has stopped.
    const Mac ap = mac(0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E);
    for (uint32_t len = 200; len <= 203; ++len) {
        FrameSpec f;
        f.from_ds = true;
        f.addr1 = mac(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
        f.addr2 = ap;
        f.addr3 = mac(2, 0, 0, 0, 0, 1);
        f.seq = static_cast<uint16_t>(len);
        f.length = len;
        EXPECT_EQ(feed(f), 0);
    }
    EXPECT_EQ(ctx.from_ap.state, SKYLACE_STATE_MAGIC);
    // The from-AP offset is 200 - 1 = 199.
    EXPECT_EQ(ctx.from_ap.count_or_offset, 199);
}

TEST_F(Skylace, LongFramesResetACandidateAndNeverEnterTheTable)
{
    feed(to_ap_frame(100, 1));
    feed(to_ap_frame(101, 2));
    feed(to_ap_frame(600, 3)); // same sender, 256 or more: its run restarts
    // After the reset, 102 and 103 alone do not make a guide run.
    feed(to_ap_frame(102, 4));
    feed(to_ap_frame(103, 5));
    EXPECT_EQ(ctx.to_ap.state, SKYLACE_STATE_GUIDE);
    feed(to_ap_frame(700, 1, mac(2, 0, 0, 0, 0, 9))); // new sender, long frame
    // The new sender's long frame adds no candidate, so the count stays at the one earlier sender.
    EXPECT_EQ(ctx.to_ap.count_or_offset, 1);
}

TEST_F(Skylace, TwentyFifthSenderEmptiesTheTable)
{
    // Fills every candidate entry with senders that differ only in their last address byte.
    for (uint8_t k = 0; k < SKYLACE_CANDIDATE_MAX; ++k) {
        feed(to_ap_frame(50, 1, mac(2, 0, 0, 0, 1, k)));
    }
    EXPECT_EQ(ctx.to_ap.count_or_offset, SKYLACE_CANDIDATE_MAX);
    const Mac late = mac(2, 0, 0, 0, 2, 0);
    feed(to_ap_frame(100, 1, late));
    EXPECT_EQ(ctx.to_ap.count_or_offset, 1);
    // Entry 0 now holds the CRC-8/MAXIM of the late sender's address, and a zero in entry 1 shows
    // that the rest of the table was cleared.
    EXPECT_EQ(ctx.to_ap.u.candidates[0].mac_crc, crc8_maxim(late.data(), 6));
    EXPECT_EQ(ctx.to_ap.u.candidates[1].mac_crc, 0);
    // The late sender goes on from entry 0 and locks.
    feed(to_ap_frame(101, 2, late));
    feed(to_ap_frame(102, 3, late));
    feed(to_ap_frame(103, 4, late));
    EXPECT_EQ(ctx.to_ap.state, SKYLACE_STATE_MAGIC);
}

TEST_F(Skylace, ChannelChangeClearsOnlySearchingDirections)
{
    // Searching: three guide frames, a hop, then the fourth does not lock.
    feed(to_ap_frame(100, 1));
    feed(to_ap_frame(101, 2));
    feed(to_ap_frame(102, 3));
    // A hop while searching clears the candidates, so the fourth guide frame finds no run to
    // finish.
    EXPECT_EQ(skylace_change_channel(&ctx), 0);
    EXPECT_EQ(ctx.to_ap.count_or_offset, 0);
    feed(to_ap_frame(103, 4));
    EXPECT_EQ(ctx.to_ap.state, SKYLACE_STATE_GUIDE);

    // Locked mid-stream: a hop keeps the sender and the pieces collected.
    ASSERT_EQ(skylace_init(&ctx, &kConfig), 0);
    const SkylaceMessage m = message("HomeNet", "secret-pass");
    SkylacePhone phone(m, SkylaceSchedule{}, SkylacePath::ToAp);
    Air air(Impairments{});
    std::vector<FrameSpec> sent;
    std::vector<FrameSpec> got;
    int rc = 0;
    int frames = 0;
    bool hopped = false;
    // No impairments: each phone frame arrives once, and 2000 frames bound the loop.
    while (rc != SKYLACE_COMPLETE && frames < 2000) {
        sent.clear();
        phone.next(&sent);
        got.clear();
        air.transmit(sent[0], &got);
        for (const FrameSpec &f : got) {
            rc = feed(f);
            ++frames;
        }
        // The hop happens once, only after the direction is locked and some data has been
        // received.
        if (!hopped && ctx.to_ap.state == SKYLACE_STATE_SEQ_HEADER && ctx.to_ap.u.locked.recv_count > 0) {
            EXPECT_EQ(skylace_change_channel(&ctx), 0);
            hopped = true;
        }
    }
    EXPECT_TRUE(hopped);
    ASSERT_EQ(rc, SKYLACE_COMPLETE);
    // Completing in exactly one cycle means no piece had to be heard again after the hop.
    EXPECT_EQ(frames, static_cast<int>(phone.cycle_frames())) << "the hop lost progress";
    expect_result(&ctx, m, m.pwd);
}

TEST_F(Skylace, MagicFieldTotalLength)
{
    struct Case {
        uint8_t announced;
        int expected_state;
        uint8_t total;
    };
    // Totals 5 (from 0x85 with the 0x80 bit dropped) and 65 are taken; 0 and 66 are refused with
    // or without the bit, and the direction stays in MAGIC.
    const Case cases[] = {{0x85, SKYLACE_STATE_PREFIX, 5},
                          {65, SKYLACE_STATE_PREFIX, 65},
                          {66, SKYLACE_STATE_MAGIC, 0},
                          {0x80, SKYLACE_STATE_MAGIC, 0},
                          {0x80 + 66, SKYLACE_STATE_MAGIC, 0}};
    for (const Case &c : cases) {
        ASSERT_EQ(skylace_init(&ctx, &kConfig), 0);
        uint16_t seq = lock_to_ap();
        // Piece 0 first is dropped (it looks like a late guide frame).
        send_relative({static_cast<uint16_t>(c.announced >> 4)}, &seq);
        // The early piece 0 leaves no piece recorded.
        EXPECT_EQ(ctx.to_ap.u.locked.piece_bitmap, 0u);
        send_relative(magic_values(c.announced, 0x34), &seq);
        EXPECT_EQ(ctx.to_ap.state, c.expected_state) << int(c.announced);
        if (c.expected_state == SKYLACE_STATE_PREFIX) {
            EXPECT_EQ(ctx.to_ap.u.locked.total_len, c.total);
            EXPECT_EQ(ctx.to_ap.u.locked.ssid_crc, 0x34);
        }
    }
}

TEST_F(Skylace, DataFramesRestartAnIncompleteMagicField)
{
    uint16_t seq = lock_to_ap();
    // The data value 0x105 arrives after pieces 1 and 2 and discards them, so only pieces 3 and 0
    // remain (bitmap 0x9). The next three values then complete the field.
    send_relative({0x12, 0x23, 0x105, 0x34, 0x01}, &seq);
    EXPECT_EQ(ctx.to_ap.state, SKYLACE_STATE_MAGIC);
    EXPECT_EQ(ctx.to_ap.u.locked.piece_bitmap, 0x9u);
    send_relative({0x12, 0x23, 0x01}, &seq);
    EXPECT_EQ(ctx.to_ap.state, SKYLACE_STATE_PREFIX);
}

TEST_F(Skylace, PrefixFieldChecks)
{
    struct Case {
        uint8_t total;
        uint8_t pwd_len;
        bool good_crc;
        bool key;
        int expected_state;
    };
    // A bad CRC and a password length of 33 are refused, while 32 passes. The length must stay
    // below the total: 20 of 20 goes back to MAGIC and 19 passes. With a key, 20 is refused and 16
    // passes.
    const Case cases[] = {
        {40, 8, true, false, SKYLACE_STATE_SEQ_HEADER},
        {40, 8, false, false, SKYLACE_STATE_PREFIX},
        {40, 33, true, false, SKYLACE_STATE_PREFIX},
        {40, 32, true, false, SKYLACE_STATE_SEQ_HEADER},
        {20, 20, true, false, SKYLACE_STATE_MAGIC}, // not below the total
        {20, 19, true, false, SKYLACE_STATE_SEQ_HEADER},
#ifdef SKYLACE_WITH_AES
        {40, 20, true, true, SKYLACE_STATE_PREFIX},
        {40, 16, true, true, SKYLACE_STATE_SEQ_HEADER},
#endif
    };
    for (const Case &c : cases) {
        ASSERT_EQ(skylace_init(&ctx, &kConfig), 0);
#ifdef SKYLACE_WITH_AES
        const uint8_t key[16] = {1};
        if (c.key) {
            ASSERT_EQ(skylace_set_key(&ctx, key, 16), 0);
        }
#endif
        uint16_t seq = lock_to_ap();
        send_relative(magic_values(c.total, 0x02), &seq);
        ASSERT_EQ(ctx.to_ap.state, SKYLACE_STATE_PREFIX);
        std::vector<uint16_t> prefix = prefix_values(c.pwd_len);
        if (!c.good_crc) {
            // Flipping the low bit of the last CRC nibble makes the CRC disagree.
            prefix[3] ^= 0x01;
        }
        send_relative(prefix, &seq);
        EXPECT_EQ(ctx.to_ap.state, c.expected_state) << int(c.total) << "/" << int(c.pwd_len);
    }
}

struct LengthCase {
    size_t ssid_len;
    size_t pwd_len;
};

std::string text_of(size_t n, char first, bool high_bytes)
{
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        // With high_bytes, every third character is a byte from 0xC0 up; the rest cycle through 26
        // letters from `first`.
        s.push_back(static_cast<char>(high_bytes && i % 3 == 0 ? 0xC0 + i % 50 : first + i % 26));
    }
    return s;
}

#ifndef SKYLACE_WITH_AES
// Plain builds carry every password length up to 32; an SSID may take up
// the rest of the 65 bytes.
const LengthCase kLengths[] = {{0, 0},  {1, 0},  {0, 1},  {1, 1},   {16, 16}, {32, 32},
                               {32, 0}, {0, 32}, {64, 0}, {31, 32}, {7, 13},  {32, 1}};
#else
// Decrypting builds without a key still take plain passwords.
const LengthCase kLengths[] = {{0, 0}, {1, 1}, {16, 16}, {32, 32}, {64, 0}, {7, 13}};
#endif

TEST_F(Skylace, FullDecodeAtNoLossBothDirections)
{
    // Every path is tried with every length case, with and without high bytes in the SSID.
    const SkylacePath paths[] = {SkylacePath::ToAp, SkylacePath::FromAp, SkylacePath::Both};
    for (SkylacePath path : paths) {
        for (const LengthCase &c : kLengths) {
            for (bool high : {false, true}) {
                ASSERT_EQ(skylace_init(&ctx, &kConfig), 0);
                const SkylaceMessage m =
                    message(text_of(c.ssid_len, 'a', high), text_of(c.pwd_len, 'K', false),
                            static_cast<uint8_t>(c.ssid_len * 7 + c.pwd_len));
                SkylacePhone phone(m, SkylaceSchedule{}, path);
                Air air(Impairments{});
                int lock = 0;
                const int frames = run(phone, air, 4000, &lock);
                ASSERT_GT(frames, 0) << c.ssid_len << "/" << c.pwd_len;
                // Each full decode must have reported the lock exactly as SKYLACE_LOCKED at some
                // point.
                EXPECT_EQ(lock, SKYLACE_LOCKED);
                expect_result(&ctx, m, m.pwd);
                // With both paths the phone's own frame completes first.
                const skylace_direction_t &d = path == SkylacePath::FromAp ? ctx.from_ap : ctx.to_ap;
                EXPECT_EQ(d.state, SKYLACE_STATE_COMPLETE);
            }
        }
    }
}

TEST_F(Skylace, DecodesWithLossDuplicatesReorderingAndThirtyNoiseSenders)
{
    int failures = 0;
    // The seeds vary the random byte, the total's high bit (even seeds), the path (Both on every
    // third seed), the shuffle order and the air's impairments.
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        ASSERT_EQ(skylace_init(&ctx, &kConfig), 0);
        const SkylaceMessage m = message(text_of(20, 'n', true), text_of(12, 'P', false),
                                         static_cast<uint8_t>(seed));
        SkylaceSchedule s;
        s.shuffle_sequences = true;
        s.total_high_bit = seed % 2 == 0;
        SkylacePhone phone(m, s, seed % 3 == 0 ? SkylacePath::Both : SkylacePath::ToAp, seed);
        Impairments imp;
        imp.loss = 0.2;
        imp.duplicate = 0.1;
        imp.captured_twice = 0.05;
        imp.noise_senders = 30;
        imp.noise_per_frame = 1.0;
        imp.seed = seed;
        Air air(imp);
        // Failures are counted instead of aborting, so every seed runs; each run may see up to
        // 60000 delivered frames.
        if (run(phone, air, 60000) < 0) {
            ++failures;
            continue;
        }
        expect_result(&ctx, m, m.pwd);
    }
    EXPECT_EQ(failures, 0);
}

TEST_F(Skylace, TotalMultipleOfFourFinishesTheEmptySequenceAtItsHeader)
{
    // Total 8: sequences 0 and 1 carry four bytes each, sequence 2 none.
    const SkylaceMessage m = message("abcd", "xyz", 0x77);
    // Here the total is 3 + 1 + 4 = 8.
    uint16_t seq = lock_to_ap();
    send_relative(magic_values(8, crc8_maxim(m.ssid.data(), m.ssid.size())), &seq);
    ASSERT_EQ(ctx.to_ap.state, SKYLACE_STATE_PREFIX);
    send_relative(prefix_values(3), &seq);
    ASSERT_EQ(ctx.to_ap.state, SKYLACE_STATE_SEQ_HEADER);
    // Copies ap_mac so the test can show that the stray data values below never write into it.
    const uint8_t guard[6] = {ctx.to_ap.u.locked.ap_mac[0], ctx.to_ap.u.locked.ap_mac[1],
                              ctx.to_ap.u.locked.ap_mac[2], ctx.to_ap.u.locked.ap_mac[3],
                              ctx.to_ap.u.locked.ap_mac[4], ctx.to_ap.u.locked.ap_mac[5]};
    // The empty sequence first, then a stream of data values that would keep
    // filling the assembly buffer if the header waited for data.
    send_relative(skylace_sequence(m, 2), &seq);
    EXPECT_EQ(ctx.to_ap.state, SKYLACE_STATE_SEQ_HEADER);
    // The empty sequence sets bit 2 and leaves the direction waiting for the next header.
    EXPECT_EQ(ctx.to_ap.u.locked.piece_bitmap, 1u << 2);
    for (int i = 0; i < 20; ++i) {
        // These data values have no header in front of them.
        send_relative({static_cast<uint16_t>(0x100 | i)}, &seq);
    }
    EXPECT_EQ(0, std::memcmp(guard, ctx.to_ap.u.locked.ap_mac, 6));
    int last = 0;
    send_relative(skylace_sequence(m, 1), &seq, &last);
    send_relative(skylace_sequence(m, 0), &seq, &last);
    EXPECT_EQ(last, SKYLACE_COMPLETE);
    expect_result(&ctx, m, m.pwd);
}

TEST_F(Skylace, BadSequencesAreDroppedAndResent)
{
    // The total is 2 + 1 + 3 = 6.
    const SkylaceMessage m = message("net", "pw", 0x01); // total 6: sequences 0 and 1
    uint16_t seq = lock_to_ap();
    send_relative(magic_values(6, crc8_maxim(m.ssid.data(), m.ssid.size())), &seq);
    send_relative(prefix_values(2), &seq);
    ASSERT_EQ(ctx.to_ap.state, SKYLACE_STATE_SEQ_HEADER);
    std::vector<uint16_t> bad = skylace_sequence(m, 0);
    // Values 0 and 1 are the two headers, so index 3 is the second data byte.
    bad[3] ^= 0x01; // a data byte changed: CRC mismatch
    send_relative(bad, &seq);
    EXPECT_EQ(ctx.to_ap.u.locked.recv_count, 0);
    std::vector<uint16_t> lost_index = skylace_sequence(m, 1);
    // Removing the index header leaves the CRC header followed by data, and that sequence is
    // dropped.
    lost_index.erase(lost_index.begin() + 1); // header without index, then data
    send_relative(lost_index, &seq);
    EXPECT_EQ(ctx.to_ap.u.locked.recv_count, 0);
    // An index of 0x70 is far past the two sequences of this message, so it and the two data
    // values that follow are dropped.
    std::vector<uint16_t> huge_index = {0x80 | 0x7F, 0x80 | 0x70}; // index beyond the data
    send_relative(huge_index, &seq);
    send_relative({0x101, 0x102}, &seq);
    int last = 0;
    send_relative(skylace_sequence(m, 1), &seq, &last);
    send_relative(skylace_sequence(m, 1), &seq, &last); // already present: discarded
    // The repeat leaves recv_count where the first copy of sequence 1 put it.
    EXPECT_EQ(ctx.to_ap.u.locked.recv_count, 2);
    send_relative(skylace_sequence(m, 0), &seq, &last);
    EXPECT_EQ(last, SKYLACE_COMPLETE);
    expect_result(&ctx, m, m.pwd);
    // Complete: further frames of the sender answer 2, others 0.
    EXPECT_EQ(feed(to_ap_frame(150, seq++)), SKYLACE_COMPLETE);
    EXPECT_EQ(feed(to_ap_frame(150, seq++, mac(2, 0, 0, 0, 0, 7))), 0);
}

TEST_F(Skylace, CorruptStateIsReported)
{
    lock_to_ap();
    // A state value the receiver does not handle makes the next frame return SKYLACE_ERR_STATE.
    ctx.to_ap.state = 9;
    EXPECT_EQ(feed(to_ap_frame(120, 99)), SKYLACE_ERR_STATE);
}

#ifdef SKYLACE_TEST_LOG
TEST_F(Skylace, LogLinesCarryDirectionAndFields)
{
    const SkylaceMessage m = message("Lab", "pw12", 0x3C);
    SkylacePhone phone(m, SkylaceSchedule{}, SkylacePath::ToAp);
    Air air(Impairments{});
    ASSERT_GT(run(phone, air, 2000), 0);
    // Offset 89 is the phone's default base. The two addresses are SkylacePhone's defaults,
    // printed in lowercase with colons.
    EXPECT_NE(g_log.find("STA/SkyLace recv guide field: length offset 89, mac_sta "
                         "5c:cf:7f:12:34:56, mac_ap 00:1a:2b:3c:4d:5e\n"),
              std::string::npos)
        << g_log;
    const uint8_t ssid_crc = crc8_maxim(m.ssid.data(), 3);
    char line[128];
    // The data length is 4 + 1 + 3 = 8, and the CRC is printed as two lowercase hex digits.
    std::snprintf(line, sizeof line, "STA/SkyLace recv magic field: data length 8, crc 0x%02x\n", ssid_crc);
    EXPECT_NE(g_log.find(line), std::string::npos) << g_log;
    // The index is padded to width two, hence the two spaces.
    EXPECT_NE(g_log.find("STA/SkyLace recv data: index  1, crc 0x"), std::string::npos) << g_log;
#ifdef SKYLACE_WITH_AES
    EXPECT_NE(g_log.find("SkyLace decrypt pwd: length 4, pwd 70 77 31 32 \n"), std::string::npos) << g_log;
#else
    // The password is logged as hex bytes, each followed by a space, including the last.
    EXPECT_NE(g_log.find("SkyLace plain pwd: length 4, pwd 70 77 31 32 \n"), std::string::npos) << g_log;
#endif
    EXPECT_NE(g_log.find("SkyLace complete: ssid \"Lab\", pwd \"pw12\", random 0x3c\n"), std::string::npos)
        << g_log;
}
#else
TEST_F(Skylace, BuildWithoutLogMakesNoLogCalls)
{
    const SkylaceMessage m = message("Lab", "pw12", 0x3C);
    SkylacePhone phone(m, SkylaceSchedule{}, SkylacePath::Both);
    Air air(Impairments{});
    ASSERT_GT(run(phone, air, 2000), 0);
    // log_printf is set in kConfig, yet a build without log output must never call it.
    EXPECT_EQ(g_log_calls, 0);
}
#endif

#ifdef SKYLACE_WITH_AES
// Enciphers with the openssl command line: AES-128-CBC, IV = key.
Bytes openssl_encrypt(const Bytes &key16, const Bytes &plain, bool nopad)
{
    // Writes the plaintext to a file in a new temporary directory and runs openssl with the hex
    // key as both key and IV. It returns an empty vector if the directory or the command fails.
    char dir[] = "/tmp/skylace-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        return {};
    }
    const std::string in = std::string(dir) + "/in";
    const std::string out = std::string(dir) + "/out";
    FILE *f = std::fopen(in.c_str(), "wb");
    std::fwrite(plain.data(), 1, plain.size(), f);
    std::fclose(f);
    std::string hex;
    char h[3];
    for (uint8_t b : key16) {
        std::snprintf(h, sizeof h, "%02x", b);
        hex += h;
    }
    const std::string cmd = "openssl enc -aes-128-cbc -K " + hex + " -iv " + hex +
                            (nopad ? " -nopad" : "") + " -in " + in + " -out " + out + " 2>/dev/null";
    Bytes cipher;
    if (std::system(cmd.c_str()) == 0) {
        f = std::fopen(out.c_str(), "rb");
        int c;
        while ((c = std::fgetc(f)) != EOF) {
            cipher.push_back(static_cast<uint8_t>(c));
        }
        std::fclose(f);
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
    rmdir(dir);
    return cipher;
}

TEST_F(Skylace, DecryptsPasswordsEncipheredByOpenssl)
{
    struct Case {
        const char *pwd;
        size_t key_len;
    };
    // The empty password is sent as is, without enciphering. In the 5-byte key case openssl gets
    // the key zero-padded to 16 bytes while skylace_set_key gets only 5, so the receiver must
    // decrypt as if the short key were padded the same way.
    const Case cases[] = {{"", 16}, {"a", 16}, {"12345678", 16}, {"exactly-16-bytes", 16},
                          {"a much longer password!!", 16}, {"short key", 5}};
    for (const Case &c : cases) {
        ASSERT_EQ(skylace_init(&ctx, &kConfig), 0);
        Bytes key(16, 0);
        for (size_t i = 0; i < c.key_len; ++i) {
            // The key bytes run 0x30, 0x37, 0x3E and on, up to key_len; the rest stay 0.
            key[i] = static_cast<uint8_t>(0x30 + 7 * i);
        }
        ASSERT_EQ(skylace_set_key(&ctx, key.data(), static_cast<uint32_t>(c.key_len)), 0);
        const Bytes plain(c.pwd, c.pwd + std::strlen(c.pwd));
        SkylaceMessage m = message("CipherNet", "", 0x42);
        if (!plain.empty()) {
            m.pwd = openssl_encrypt(key, plain, false);
            // With padding on, openssl's output is a whole number of 16-byte blocks.
            ASSERT_EQ(m.pwd.size() % 16, 0u) << "openssl enc failed";
        }
        SkylacePhone phone(m, SkylaceSchedule{}, SkylacePath::Both);
        Air air(Impairments{});
        ASSERT_GT(run(phone, air, 4000), 0) << c.pwd;
        // The expected password is the plaintext, not the ciphertext carried in m.pwd.
        expect_result(&ctx, m, plain);
    }
}

TEST_F(Skylace, BadPaddingFailsThenTheNextAttemptIsHeard)
{
    const uint8_t raw_key[16] = {'k', 'e', 'y', '-', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b'};
    const Bytes key(raw_key, raw_key + 16);
    // Last plaintext byte 0 or above 16: no valid padding count.
    for (uint8_t last : {uint8_t{0x00}, uint8_t{0x11}, uint8_t{0xFF}}) {
        ASSERT_EQ(skylace_init(&ctx, &kConfig), 0);
        ASSERT_EQ(skylace_set_key(&ctx, raw_key, 16), 0);
        Bytes block(16, 'p');
        block[15] = last;
        SkylaceMessage bad = message("PadNet", "", 0x10);
        // -nopad sends the block unchanged as one cipher block, so its last byte reaches the
        // padding check.
        bad.pwd = openssl_encrypt(key, block, true);
        ASSERT_EQ(bad.pwd.size(), 16u);
        SkylacePhone phone(bad, SkylaceSchedule{}, SkylacePath::ToAp);
        Air air(Impairments{});
        // The receiver still answers SKYLACE_COMPLETE to the last data frame, which ends run, but
        // no result is kept.
        ASSERT_GT(run(phone, air, 4000), 0);
        skylace_result_t r;
        EXPECT_EQ(skylace_get_result(&ctx, &r), SKYLACE_ERR_NOT_COMPLETE);
        EXPECT_NE(ctx.to_ap.flags & SKYLACE_FLAG_DECRYPT_FAILED, 0u);
        EXPECT_EQ(ctx.to_ap.state, SKYLACE_STATE_GUIDE);
        // The direction listens again: the phone's next attempt, with a good
        // password, takes a whole new guide, magic, prefix and data.
        SkylaceMessage good = message("PadNet", "", 0x11);
        good.pwd = openssl_encrypt(key, Bytes{'o', 'k'}, false);
        // A new seed and the same sender address make it the same phone trying again over the same
        // air.
        SkylacePhone again(good, SkylaceSchedule{}, SkylacePath::ToAp, 99);
        again.phone = phone.phone;
        // One full cycle must suffice, so the failed attempt left nothing that blocks the new one.
        EXPECT_EQ(run(again, air, 4000), static_cast<int>(again.cycle_frames()));
        expect_result(&ctx, good, Bytes{'o', 'k'});
    }
}

TEST_F(Skylace, KeySetBeforeTheLockSurvivesIt)
{
    // The decryption setting must not live in storage the lock clears.
    const uint8_t raw_key[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    // The key is set before any frame, and the flags are checked on both directions after the
    // to-AP lock.
    ASSERT_EQ(skylace_set_key(&ctx, raw_key, 16), 0);
    uint16_t seq = lock_to_ap();
    (void)seq;
    EXPECT_NE(ctx.to_ap.flags & SKYLACE_FLAG_DECRYPT, 0u);
    EXPECT_NE(ctx.from_ap.flags & SKYLACE_FLAG_DECRYPT, 0u);
}
#endif

} // namespace
