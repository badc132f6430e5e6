// Combining mode of both receivers: frames of one sequence or group that
// arrive in different passes still decode, checksums decide what is taken,
// and no mix of loss, duplicates, reordering and a second phone yields a
// result that no phone sent.
#include "nv_oneshot_lsd.h"
#include "skylace.h"

#include "air.h"
#include "phones.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

using namespace oneshot_test;

namespace {

// Receiver configuration holding the C library's memset, memcpy and memcmp, with a null fourth
// member.
const skylace_config_t kConfig = {memset, memcpy, memcmp, nullptr};

// Letters cycling through 26 values from `first`, so text(11, 'a') is "abcdefghijk".
Bytes text(size_t n, char first)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<uint8_t>(first + i % 26);
    }
    return b;
}

SkylaceMessage sky_message()
{
    SkylaceMessage m;
    m.ssid = text(11, 'a');
    m.pwd = text(9, 'K');
    m.random = 0xA7;
    return m;
}

// ---- Packet-length receiver ----

class SkylaceCombining : public ::testing::Test {
protected:
    // Every test starts from a freshly initialised context. Tests that need a second run
    // re-initialise it themselves.
    void SetUp() override { ASSERT_EQ(skylace_init(&ctx, &kConfig), 0); }
    // Combining is switched with a call that takes no context, so it stays set across tests unless
    // it is reset here.
    void TearDown() override { skylace_set_combining(0); }

    // A to-DS broadcast frame from `sta` whose length is base + rel. With the default base 89, rel
    // 11 gives a 100-byte frame.
    FrameSpec frame(uint16_t rel, uint16_t seq, const Mac &sta = mac(0x5C, 0xCF, 0x7F, 1, 2, 3),
                    uint32_t base = 89)
    {
        FrameSpec f;
        f.to_ds = true;
        f.addr1 = mac(0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E);
        f.addr2 = sta;
        f.addr3 = mac(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
        f.seq = seq;
        f.length = base + rel;
        return f;
    }

    // Returns the receiver's status code for that one frame.
    int feed(const FrameSpec &f)
    {
        const Bytes b = build_frame(f);
        return skylace_recv(&ctx, b.data(), static_cast<uint32_t>(b.size()));
    }

    // Sends `passes` copies of `cycle`; `drop(pass, position)` loses a frame
    // (its sequence number is used all the same). Returns the pass that
    // completed, or -1.
    int send(const std::vector<uint16_t> &cycle, int passes,
             const std::function<bool(int, size_t)> &drop)
    {
        // The counter advances for every position, dropped or not, so the receiver sees a gap in
        // sequence numbers where a frame was lost.
        uint16_t seq = 100;
        for (int p = 0; p < passes; ++p) {
            for (size_t i = 0; i < cycle.size(); ++i, ++seq) {
                // Stops at the first SKYLACE_COMPLETE, so the pass number shows how many passes
                // the receiver needed.
                if (!drop(p, i) && feed(frame(cycle[i], seq)) == SKYLACE_COMPLETE) {
                    return p;
                }
            }
        }
        return -1;
    }

    skylace_context_t ctx;
};

// Positions of the data frames of every sequence in a cycle.
std::vector<std::vector<size_t>> data_positions(const SkylaceMessage &m, size_t cycle_size)
{
    // Password, one separator byte and SSID; 9 + 1 + 11 = 21 bytes for sky_message, which gives
    // sequences with indexes 0 through 5.
    const size_t total = m.pwd.size() + 1 + m.ssid.size();
    std::vector<std::vector<size_t>> out;
    // Each sequence's first two frames are skipped, and its positions from the third frame on are
    // collected.
    size_t at = 4 + 8 + 8; // guide, magic twice, prefix twice
    for (unsigned index = 0; index <= total / 4; ++index) {
        const size_t frames = skylace_sequence(m, index).size();
        std::vector<size_t> data;
        for (size_t k = 2; k < frames; ++k) {
            data.push_back(at + k);
        }
        out.push_back(data);
        at += frames;
    }
    // Checks that the layout assumed here covers the whole cycle exactly; otherwise the dropped
    // positions would be wrong.
    EXPECT_EQ(at, cycle_size);
    return out;
}

TEST_F(SkylaceCombining, SequencesWhoseFramesArriveInDifferentPassesDecode)
{
    const SkylaceMessage m = sky_message();
    std::mt19937 rng(1);
    const std::vector<uint16_t> cycle = skylace_cycle(m, SkylaceSchedule{}, &rng);
    const auto seqs = data_positions(m, cycle.size());
    // Pass 0 loses the last data frame of every sequence, pass 1 the first.
    auto drop = [&](int pass, size_t i) {
        for (const auto &data : seqs) {
            // Sequences with a single data frame are never dropped, because dropping one frame as
            // both first and last would leave it missing in every pass.
            if (data.size() >= 2 && i == (pass % 2 == 0 ? data.back() : data.front())) {
                return true;
            }
        }
        return false;
    };
    // Plain mode has to fail with the same drops, which shows that the completion below depends on
    // combining.
    EXPECT_EQ(send(cycle, 6, drop), -1) << "the plain decoder needs a whole sequence in one pass";

    ASSERT_EQ(skylace_init(&ctx, &kConfig), 0);
    skylace_set_combining(1);
    // Pass 0 supplies every frame except the last ones, and pass 1 supplies those, so completion
    // is expected in pass 1.
    EXPECT_EQ(send(cycle, 6, drop), 1);
    skylace_result_t r;
    ASSERT_EQ(skylace_get_result(&ctx, &r), 0);
    EXPECT_TRUE(equal_bytes(r.ssid, m.ssid));
    EXPECT_TRUE(equal_bytes(r.pwd, m.pwd));
    EXPECT_EQ(r.pwd_len, m.pwd.size());
    EXPECT_EQ(r.ssid_len, m.ssid.size());
    EXPECT_EQ(r.random, m.random);
}

// frame(11, 1), frame(13, 3) and frame(14, 4) are lengths 100, 102 and 103. The skipped number 2
// shows one frame was lost, and only combining accepts the run across it.
TEST_F(SkylaceCombining, GuideRunBridgesALostFrameOnlyWhenCombining)
{
    // Raw lengths 100, (101 lost), 102, 103 with sequence numbers 1, 3, 4.
    for (int combining : {0, 1}) {
        ASSERT_EQ(skylace_init(&ctx, &kConfig), 0);
        skylace_set_combining(combining);
        feed(frame(11, 1));
        feed(frame(13, 3));
        const int rc = feed(frame(14, 4));
        EXPECT_EQ(rc, combining ? SKYLACE_LOCKED : SKYLACE_CONTINUE);
        EXPECT_EQ(ctx.to_ap.state, combining ? SKYLACE_STATE_MAGIC : SKYLACE_STATE_GUIDE);
        if (combining) {
            // The offset expected after locking on this run.
            EXPECT_EQ(ctx.to_ap.count_or_offset, 99);
        }
        // A gap the lengths do not show (101 then 104 at the next number) is no run.
        ASSERT_EQ(skylace_init(&ctx, &kConfig), 0);
        feed(frame(11, 1));
        feed(frame(12, 2));
        // Numbers 1, 2, 3 show no lost frame, yet the lengths go 100, 101, 104, so the run is
        // broken.
        EXPECT_EQ(feed(frame(15, 3)), SKYLACE_CONTINUE);
        EXPECT_EQ(ctx.to_ap.state, SKYLACE_STATE_GUIDE);
    }
}

TEST_F(SkylaceCombining, MessageWhoseSsidCrcFailsIsNeverTaken)
{
    const SkylaceMessage m = sky_message();
    std::mt19937 rng(1);
    std::vector<uint16_t> cycle = skylace_cycle(m, SkylaceSchedule{}, &rng);
    // Magic pieces 2 and 3 (both copies) announce another SSID CRC.
    for (size_t i : {6u, 7u, 10u, 11u}) {
        cycle[i] = static_cast<uint16_t>(cycle[i] ^ 0x5);
    }
    auto keep_all = [](int, size_t) { return false; };
    // Plain mode still completes in the first pass with the altered magic.
    EXPECT_EQ(send(cycle, 3, keep_all), 0) << "the plain decoder does not compare the SSID CRC";
    ASSERT_EQ(skylace_init(&ctx, &kConfig), 0);
    skylace_set_combining(1);
    // With combining, no pass completes, and get_result then reports that nothing is complete.
    EXPECT_EQ(send(cycle, 3, keep_all), -1);
    skylace_result_t r;
    EXPECT_EQ(skylace_get_result(&ctx, &r), SKYLACE_ERR_NOT_COMPLETE);
}

TEST_F(SkylaceCombining, ContextsOtherThanTheLastInitialisedDecodeThePlainWay)
{
    // Combining is switched on before either init, so only the context initialised last, ctx,
    // takes part in it.
    skylace_set_combining(1);
    skylace_context_t other;
    ASSERT_EQ(skylace_init(&other, &kConfig), 0);
    ASSERT_EQ(skylace_init(&ctx, &kConfig), 0); // ctx owns the kept positions
    const Bytes a = build_frame(frame(11, 1));
    const Bytes b = build_frame(frame(13, 3));
    const Bytes c = build_frame(frame(14, 4));
    // The same lost-frame run that locks under combining in the earlier test.
    for (const Bytes *f : {&a, &b, &c}) {
        skylace_recv(&other, f->data(), static_cast<uint32_t>(f->size()));
    }
    EXPECT_EQ(other.to_ap.state, SKYLACE_STATE_GUIDE); // no bridging for it
}

// ---- Seeds table: never a result no phone sent ----

struct AirCase {
    double loss;
    double duplicate;
    double twice;
    double swap;
    bool second;
};

// Nine settings: loss alone from 0 to 0.4, then loss mixed with copies, swaps, a second phone, and
// everything at once.
const AirCase kCases[] = {
    {0.0, 0, 0, 0, false},   {0.1, 0, 0, 0, false},      {0.2, 0, 0, 0, false},
    {0.3, 0, 0, 0, false},   {0.4, 0, 0, 0, false},      {0.2, 0.1, 0.1, 0, false},
    {0.2, 0, 0, 0.05, false}, {0.2, 0, 0, 0, true},      {0.3, 0.1, 0.1, 0.05, true},
};

// Frames as the sniffer hears them: through the air, some swapped with the next.
class Channel {
public:
    // The swap generator gets a seed derived from, but different from, the Air seed.
    Channel(const AirCase &c, uint32_t seed) : air_(impair(c, seed)), rng_(seed * 7u + 1u), swap_(c.swap) {}

    // A held frame is released after the next frame received, even when that frame comes in a
    // later call, so one swap reverses one adjacent pair.
    void pass(const FrameSpec &f, std::vector<Bytes> *out)
    {
        got_.clear();
        air_.transmit(f, &got_);
        for (const FrameSpec &g : got_) {
            if (!held_.empty()) {
                out->push_back(build_frame(g));
                out->push_back(held_);
                held_.clear();
            } else if (std::uniform_real_distribution<double>(0, 1)(rng_) < swap_) {
                held_ = build_frame(g);
            } else {
                out->push_back(build_frame(g));
            }
        }
    }

private:
    // Noise settings stay at their defaults, so these channels carry no noise senders.
    static Impairments impair(const AirCase &c, uint32_t seed)
    {
        Impairments imp;
        imp.loss = c.loss;
        imp.duplicate = c.duplicate;
        imp.captured_twice = c.twice;
        imp.seed = seed;
        return imp;
    }
    Air air_;
    std::mt19937 rng_;
    double swap_;
    std::vector<FrameSpec> got_;
    Bytes held_;
};

template <typename Phone>
void skip_into_cycle(Phone *p, uint32_t seed)
{
    std::vector<FrameSpec> sink;
    for (size_t i = 0; i < seed % p->cycle_frames(); ++i) {
        p->next(&sink);
    }
}

bool skylace_is(const skylace_result_t &r, const SkylaceMessage &m)
{
    // Lengths are compared first, so the byte comparisons only run when the lengths match.
    return r.pwd_len == m.pwd.size() && r.ssid_len == m.ssid.size() && r.random == m.random &&
           equal_bytes(r.pwd, m.pwd) && equal_bytes(r.ssid, m.ssid);
}

TEST(SkylaceCombiningTable, EveryCompletionIsAMessageAPhoneSent)
{
    const SkylaceMessage m = sky_message();
    SkylaceMessage m2 = m;
    // A different SSID, password and random byte, so any mixture of the two messages would match
    // neither.
    m2.ssid = text(14, 'q');
    m2.pwd = text(12, 'Z');
    m2.random = 0x11;
    int completed = 0;
    skylace_set_combining(1);
    for (const AirCase &c : kCases) {
        for (uint32_t seed = 1; seed <= 25; ++seed) {
            skylace_context_t ctx;
            ASSERT_EQ(skylace_init(&ctx, &kConfig), 0);
            SkylacePhone phone(m, SkylaceSchedule{}, SkylacePath::ToAp, seed);
            SkylacePhone other(m2, SkylaceSchedule{}, SkylacePath::ToAp, seed + 99);
            // A distinct sender address and length base for the second phone.
            other.phone = mac(0x5C, 0xCF, 0x7F, 9, 9, 9);
            other.base = 93;
            skip_into_cycle(&other, seed);
            Channel ch(c, seed);
            std::vector<FrameSpec> sent;
            std::vector<Bytes> heard;
            bool done = false;
            // Each step sends one step of each phone, runs the frames through the channel, and
            // feeds what was heard. The run stops at the first completion or after 1500 steps.
            for (int n = 0; n < 1500 && !done; ++n) {
                sent.clear();
                heard.clear();
                phone.next(&sent);
                if (c.second) {
                    other.next(&sent);
                }
                for (const FrameSpec &f : sent) {
                    ch.pass(f, &heard);
                }
                for (const Bytes &b : heard) {
                    if (skylace_recv(&ctx, b.data(), static_cast<uint32_t>(b.size())) == SKYLACE_COMPLETE) {
                        skylace_result_t r;
                        ASSERT_EQ(skylace_get_result(&ctx, &r), 0);
                        // Every completion must be exactly one phone's message, whichever phone it
                        // is.
                        EXPECT_TRUE(skylace_is(r, m) || skylace_is(r, m2))
                            << "loss " << c.loss << " seed " << seed;
                        done = true;
                        ++completed;
                        break;
                    }
                }
            }
        }
    }
    skylace_set_combining(0);
    // More than 202 of the 225 runs, which is over 90 percent, must complete.
    EXPECT_GT(completed, 9 * 25 * 9 / 10);
}

// ---- LSD receiver ----

LsdMessage lsd_msg()
{
    LsdMessage m;
    m.ssid = text(10, 'a');
    m.pwd = text(9, 'K');
    m.bssid = mac(0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E);
    return m;
}

// Reads the receiver's global result, lsd_param, so it only means something right after a
// completion.
bool lsd_is(const LsdMessage &m)
{
    return lsd_param.pwd_len == m.pwd.size() && lsd_param.ssid_len == m.ssid.size() &&
           lsd_param.user_len == m.user.size() && equal_bytes(lsd_param.pwd, m.pwd) &&
           equal_bytes(lsd_param.ssid, m.ssid) && equal_bytes(lsd_param.user_data, m.user);
}

class LsdCombining : public ::testing::Test {
protected:
    // The LSD receiver keeps global state, so it is initialised without a scan list before each
    // test.
    void SetUp() override { hlx_lsd_init(nullptr); }
    // Combining is a global switch and is reset so that later tests run in plain mode.
    void TearDown() override { hlx_lsd_set_combining(0); }

    static int feed(const FrameSpec &f)
    {
        const Bytes b = build_frame(f);
        return hlx_lsd_recv(b.data(), static_cast<uint32_t>(b.size()));
    }
};

TEST_F(LsdCombining, GroupsWhoseFramesArriveInDifferentPassesDecode)
{
    const LsdMessage m = lsd_msg();
    // Each mode sets combining and then re-initialises before feeding.
    for (int combining : {0, 1}) {
        hlx_lsd_set_combining(combining);
        hlx_lsd_init(nullptr);
        LsdPhone phone(m, LsdSchedule{}, 1);
        std::mt19937 rng(1);
        const std::vector<LsdSymbol> cycle = lsd_cycle(lsd_message_bytes(m), LsdSchedule{}, &rng);
        int completed_in = -1;
        for (int pass = 0; pass < 6 && completed_in < 0; ++pass) {
            for (size_t i = 0; i < cycle.size(); ++i) {
                const FrameSpec f = phone.frame_for(cycle[i]);
                // Pass 0 loses every data1 frame, pass 1 every data2 frame, ...
                const bool data = i >= 8;
                const size_t slot = (i - 8) % 4;
                // Even passes drop slot 0 (data1) and odd passes slot 2 (data2), so each group is
                // whole only when two passes are combined.
                if (data && slot == (pass % 2 == 0 ? 0u : 2u)) {
                    continue;
                }
                if (feed(f) == LSD_ONESHOT_COMPLETE) {
                    completed_in = pass;
                    break;
                }
            }
        }
        // Combining completes in the second pass, with the sent message. Plain mode never
        // completes within 6 passes.
        if (combining) {
            EXPECT_EQ(completed_in, 1);
            EXPECT_TRUE(lsd_is(m));
        } else {
            EXPECT_EQ(completed_in, -1);
        }
    }
}

TEST_F(LsdCombining, HeadBridgesALostFrameOnlyWhenCombining)
{
    const LsdMessage m = lsd_msg();
    for (int combining : {0, 1}) {
        hlx_lsd_set_combining(combining);
        hlx_lsd_init(nullptr);
        LsdPhone phone(m, LsdSchedule{}, 1);
        // Frames are built in order, so the skipped 79 frame still takes a sequence number and the
        // receiver sees the gap between 80 and 78.
        const FrameSpec f80 = phone.frame_for({80, 0});
        phone.frame_for({79, 0}); // lost: its sequence number is used
        const FrameSpec f78 = phone.frame_for({78, 0});
        const FrameSpec f77 = phone.frame_for({77, 0});
        EXPECT_EQ(feed(f80), LSD_ONESHOT_CONTINUE);
        // Combining treats 80 then 78 across the gap as a run. Plain mode restarts the run at 78
        // and only reaches the lower lock state at 77.
        EXPECT_EQ(feed(f78), combining ? LSD_ONESHOT_CHAN_TEMP_LOCKED : LSD_ONESHOT_CONTINUE);
        const int rc = feed(f77);
        if (combining) {
            EXPECT_EQ(rc, LSD_ONESHOT_CHAN_LOCKED_BW20);
            EXPECT_EQ(lsd_data_datum, 96);
        } else {
            EXPECT_EQ(rc, LSD_ONESHOT_CHAN_TEMP_LOCKED);
            EXPECT_EQ(lsd_state, 0);
        }
    }
}

TEST_F(LsdCombining, KeptFramesFailingTheGroupCrcAreNotTaken)
{
    // A group whose CRC frame disagrees with its data in every pass, its
    // frames spread over two passes: never stored.
    hlx_lsd_set_combining(1);
    hlx_lsd_init(nullptr);
    LsdPhone phone(lsd_msg(), LsdSchedule{}, 1);
    // Locks on the head, which gives datum 96 and state 1.
    for (uint32_t len : {80u, 79u, 78u, 77u}) {
        feed(phone.frame_for({len, 0}));
    }
    ASSERT_EQ(lsd_state, 1);
    const uint32_t datum = 96;
    const uint8_t three[3] = {5, 6, 0};
    // The right CRC of data 5, 6 and sequence 0, with its low bit flipped.
    const uint8_t bad_crc = static_cast<uint8_t>(crc8_poly07_lsb(three, 3) ^ 1);
    for (int pass = 0; pass < 2; ++pass) {
        // All four frames are built in both passes, so frames not fed still use up sequence
        // numbers as lost frames.
        const FrameSpec d1 = phone.frame_for({datum + 5, 0});
        const FrameSpec c = phone.frame_for({datum + 0x100 + bad_crc, 0});
        const FrameSpec d2 = phone.frame_for({datum + 6, 0});
        const FrameSpec s = phone.frame_for({datum + 0x200, 0});
        if (pass == 0) {
            feed(d1);
            feed(c);
        } else {
            feed(d2);
            feed(s);
        }
    }
    // Neither position 0 nor 1 is stored, although the kept frames of the two passes together form
    // a whole group.
    EXPECT_EQ(lsd_data.used[0], 0);
    EXPECT_EQ(lsd_data.used[1], 0);
}

TEST(LsdCombiningTable, EveryCompletionIsAMessageAPhoneSent)
{
    const LsdMessage m = lsd_msg();
    LsdMessage m2 = m;
    // Same BSSID as m, but a different SSID and password.
    m2.ssid = text(13, 'q');
    m2.pwd = text(12, 'Z');
    int completed = 0;
    hlx_lsd_set_combining(1);
    for (const AirCase &c : kCases) {
        for (uint32_t seed = 1; seed <= 25; ++seed) {
            hlx_lsd_init(nullptr);
            LsdPhone phone(m, LsdSchedule{}, seed);
            LsdPhone other(m2, LsdSchedule{}, seed + 99);
            // A distinct sender address for the second phone. Its LSD lengths keep the same base.
            other.phone = mac(0x8C, 0xBE, 0xBE, 9, 9, 9);
            skip_into_cycle(&other, seed);
            Channel ch(c, seed);
            std::vector<FrameSpec> sent;
            std::vector<Bytes> heard;
            bool done = false;
            for (int n = 0; n < 2000 && !done; ++n) {
                sent.clear();
                heard.clear();
                phone.next(&sent);
                if (c.second) {
                    other.next(&sent);
                }
                for (const FrameSpec &f : sent) {
                    ch.pass(f, &heard);
                }
                for (const Bytes &b : heard) {
                    if (hlx_lsd_recv(b.data(), static_cast<uint32_t>(b.size())) == LSD_ONESHOT_COMPLETE) {
                        EXPECT_TRUE(lsd_is(m) || lsd_is(m2)) << "loss " << c.loss << " seed " << seed;
                        done = true;
                        ++completed;
                        break;
                    }
                }
            }
        }
    }
    hlx_lsd_set_combining(0);
    // As in the packet-length table, more than 202 of the 225 runs must complete.
    EXPECT_GT(completed, 9 * 25 * 9 / 10);
}

} // namespace
