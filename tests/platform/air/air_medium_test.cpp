// The air's medium and message codec without sockets: routing by channel,
// acknowledgement by address, loss draws independent of message order, the
// lock-step grant, capture order, airtime, and the codec's bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "air_protocol.h"
#include "capture.h"
#include "medium.h"
#include "options.h"

namespace air {
namespace {

// Two station addresses whose first byte, 2, marks a locally administered unicast address; they
// differ only in their last byte.
const Mac kA = {2, 0, 0, 0, 0, 0x0A};
const Mac kB = {2, 0, 0, 0, 0, 0x0B};

// Builds a data frame: frame control 0x08 0x00, receiver address at offset 4 and transmitter
// address at offset 10. Every other byte is the tag, so frames from one sender can be told apart.
// With the default of 30 bytes, the fill takes up the duration field and the tail.
Bytes frame_to(const Mac &to, const Mac &from, uint8_t tag, size_t len = 30)
{
    Bytes f(len, tag);
    f[0] = 0x08;
    f[1] = 0;
    std::copy(to.begin(), to.end(), f.begin() + 4);
    std::copy(from.begin(), from.end(), f.begin() + 10);
    return f;
}

MediumConfig config(std::vector<std::string> members, uint64_t seed = 1)
{
    MediumConfig c;
    c.members = std::move(members);
    c.seed = seed;
    return c;
}

// Reports the same next-activity time and channel for each named member. A and B carry their own
// address and any other name carries none, as in their joins.
void sync_all(Medium &m, const std::vector<std::string> &names, uint64_t next, uint8_t channel = 6)
{
    for (const std::string &n : names) {
        m.sync(n, next, channel, n == "A" ? std::vector<Mac>{kA} : n == "B" ? std::vector<Mac>{kB} : std::vector<Mac>{});
    }
}

TEST(AirMedium, TimeStartsWhenEveryExpectedMemberJoined)
{
    // Only the configured names may join, each of them once; all_joined turns true after the last
    // of them.
    Medium m(config({"A", "B"}));
    std::string why;
    EXPECT_FALSE(m.join("C", 6, {}, &why));
    EXPECT_NE(why.find("C"), std::string::npos);
    EXPECT_TRUE(m.join("A", 6, {kA}, &why));
    EXPECT_FALSE(m.all_joined());
    EXPECT_FALSE(m.join("A", 6, {kA}, &why)) << "a name joins once";
    EXPECT_TRUE(m.join("B", 6, {kB}, &why));
    EXPECT_TRUE(m.all_joined());
}

TEST(AirMedium, RoutesByChannelAndAcknowledgesByAddress)
{
    Medium m(config({"A", "B", "C"}));
    std::string why;
    m.join("A", 6, {kA}, &why);
    m.join("B", 6, {kB}, &why);
    // C joins on channel 1 with no address, so it can only be reached by channel and can never
    // acknowledge.
    m.join("C", 1, {}, &why);
    struct Case {
        const char *what;
        Mac to;
        uint8_t channel;
        bool acked;
        bool b_hears;
    };
    // A sends each of these at time 0. Only the first case can be acknowledged: a unicast to an
    // address that a joined member holds, on that member's current channel.
    const Case cases[] = {
        {"unicast to B on its channel", kB, 6, true, true},
        {"unicast to an address nobody has", Mac{2, 9, 9, 9, 9, 9}, 6, false, true},
        {"broadcast is never acknowledged", Mac{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 6, false, true},
        {"unicast to B on another channel", kB, 1, false, false},
        {"not tuned", kB, 0, false, false},
    };
    for (const Case &c : cases) {
        // transmit gives the acknowledgement at once, before any round delivers the frame.
        EXPECT_EQ(m.transmit("A", 0, c.channel, 0x02, frame_to(c.to, kA, 1)), c.acked) << c.what;
    }
    // Nobody acts on its own any more: rounds go from arrival to arrival
    // until nothing is on its way, then the run ends.
    std::map<std::string, size_t> heard;
    // Every member reports kNever, so each advance moves straight to the next arrival. The loop
    // stops when advance marks the step final; 10 rounds is an upper bound for the five frames.
    for (int round = 0; round < 10; ++round) {
        sync_all(m, {"A", "B", "C"}, kNever);
        Step s = m.advance();
        for (const auto &[name, frames] : s.deliveries) {
            heard[name] += frames.size();
        }
        if (s.final) {
            break;
        }
    }
    // B hears all three frames sent on channel 6, whatever their receiver address, so deliveries
    // follow the channel alone. C hears only the frame on channel 1, and the frame with channel 0
    // reaches nobody.
    EXPECT_EQ(heard["B"], 3u);
    EXPECT_EQ(heard["C"], 1u);
    EXPECT_EQ(heard["A"], 0u);
    // Stats are kept per (sender, receiver) pair. offered counts the frames sent on the receiver's
    // channel, even when they are not addressed to it.
    EXPECT_EQ(m.stats().at({"A", "B"}).offered, 3u);
    EXPECT_EQ(m.stats().at({"A", "C"}).offered, 1u) << "C on channel 1 was offered the frame on 1";
    EXPECT_EQ(m.stats().count({"A", "A"}), 0u) << "a sender does not hear itself";
}

TEST(AirMedium, GrantStopsShortOfTheEarliestPossibleArrival)
{
    Medium m(config({"A", "B"}));
    std::string why;
    m.join("A", 6, {kA}, &why);
    m.join("B", 6, {kB}, &why);
    m.sync("A", 1000, 6, {kA});
    m.sync("B", kNever, 6, {kB});
    Step s = m.advance();
    // Anything A sends at 1000 arrives no earlier than kMinAirtimeUs later, so the grant ends one
    // microsecond before that earliest arrival.
    EXPECT_EQ(s.horizon_us, 1000 + kMinAirtimeUs - 1);
    EXPECT_FALSE(s.final);
    // A sends at its activity time: the frame arrives after the grant, so B
    // gets it with the next grant, which reaches B's reaction time.
    Bytes f = frame_to(kB, kA, 7);
    m.transmit("A", 1000, 6, 0x6C, f);
    m.sync("A", kNever, 6, {kA});
    m.sync("B", kNever, 6, {kB});
    s = m.advance();
    // The frame starts at 1000 and lands at 1000 plus its airtime, past the first grant, so it
    // comes with this round. B may answer as soon as it lands, so the new horizon again stops one
    // microsecond short of arrival plus the minimum airtime.
    uint64_t arrival = 1000 + airtime_us(f.size(), 0x6C);
    ASSERT_EQ(s.deliveries["B"].size(), 1u);
    EXPECT_EQ(s.deliveries["B"][0].time_us, arrival);
    EXPECT_GT(arrival, 1000 + kMinAirtimeUs - 1);
    EXPECT_EQ(s.horizon_us, arrival + kMinAirtimeUs - 1);
    EXPECT_TRUE(s.deliveries["A"].empty());
}

TEST(AirMedium, ChannelChangeTakesEffectWhenTheRoundEnds)
{
    Medium m(config({"A", "B"}));
    std::string why;
    m.join("A", 6, {kA}, &why);
    m.join("B", 1, {kB}, &why);
    // B reports channel 6 before A's frame reaches the air: the frame is
    // still routed with B on channel 1, whatever the order of the messages.
    m.sync("B", 0, 6, {kB});
    EXPECT_FALSE(m.transmit("A", 0, 6, 0x02, frame_to(kB, kA, 1)));
    m.sync("A", 0, 6, {kA});
    m.advance();
    // After the round, B is on channel 6, so the same kind of frame is now acknowledged.
    EXPECT_TRUE(m.transmit("A", 10, 6, 0x02, frame_to(kB, kA, 2)));
}

TEST(AirMedium, OneFrameAtATimePerSender)
{
    Medium m(config({"A", "B"}));
    std::string why;
    m.join("A", 6, {kA}, &why);
    m.join("B", 6, {kB}, &why);
    Bytes long_frame = frame_to(kB, kA, 1, 500);
    Bytes short_frame = frame_to(kB, kA, 2, 30);
    // Both frames are offered at 0 from the same sender. The second must wait for the first to
    // leave the air, so it starts at the long frame's airtime.
    m.transmit("A", 0, 6, 0x02, long_frame);
    m.transmit("A", 0, 6, 0x02, short_frame);
    sync_all(m, {"A", "B"}, kNever);
    // Part of the capture may be held back after the round, so drain_capture collects the rest
    // before the check.
    std::vector<Heard> cap = m.advance().capture;
    for (Heard &h : m.drain_capture()) {
        cap.push_back(h);
    }
    ASSERT_EQ(cap.size(), 2u);
    EXPECT_EQ(cap[0].frame, long_frame);
    EXPECT_EQ(cap[1].time_us, airtime_us(long_frame.size(), 0x02)) << "starts when the first ends";
}

// The same transmissions reaching the air in another interleaving of the
// members' messages give the same deliveries, losses and capture.
TEST(AirMedium, LossDrawsDoNotDependOnMessageOrder)
{
    // Runs the same 80 transmissions in one of two orders: stable_partition puts all of A's frames
    // first or all of B's, keeping each sender's own order. It returns every outcome the test
    // compares: heard counts, the captured frames, what C heard and the number of
    // acknowledgements.
    auto run = [](bool a_first) {
        MediumConfig c = config({"A", "B", "C"}, 42);
        // A default loss of 0.4 on every link, with the fixed seed 42, makes the loss draws
        // repeatable between the two runs.
        c.defaults.loss = 0.4;
        Medium m(c);
        std::string why;
        m.join("A", 6, {kA}, &why);
        m.join("B", 6, {kB}, &why);
        m.join("C", 6, {}, &why);
        std::vector<std::pair<std::string, Bytes>> sends;
        for (uint8_t i = 0; i < 40; ++i) {
            sends.emplace_back("A", frame_to(kB, kA, i));
            sends.emplace_back("B", frame_to(kA, kB, i));
        }
        std::stable_partition(sends.begin(), sends.end(),
                              [&](const auto &s) { return (s.first == "A") == a_first; });
        std::vector<bool> acks;
        for (const auto &[who, f] : sends) {
            acks.push_back(m.transmit(who, 100, 6, 0x02, f));
        }
        // Rounds until nothing is on its way; C hears what survived.
        std::vector<Heard> cap;
        std::vector<Bytes> heard_c;
        for (int round = 0; round < 200; ++round) {
            sync_all(m, {"A", "B", "C"}, kNever);
            Step s = m.advance();
            cap.insert(cap.end(), s.capture.begin(), s.capture.end());
            for (const Heard &h : s.deliveries["C"]) {
                heard_c.push_back(h.frame);
            }
            if (s.final) {
                break;
            }
        }
        for (const Heard &h : m.drain_capture()) {
            cap.push_back(h);
        }
        std::vector<Bytes> captured;
        for (const Heard &h : cap) {
            captured.push_back(h.frame);
        }
        return std::make_tuple(m.stats().at({"A", "C"}).heard, m.stats().at({"B", "C"}).heard,
                               m.stats().at({"A", "B"}).heard, captured, heard_c,
                               std::count(acks.begin(), acks.end(), true));
    };
    // The tuples must be identical, so loss draws and acknowledgements may depend on each sender's
    // own sequence but not on how the two senders' messages interleave.
    auto first = run(true);
    auto second = run(false);
    EXPECT_EQ(first, second);
    // Element 0 is what C heard from A; at 40% loss over 40 frames it must be neither none nor
    // all.
    EXPECT_LT(std::get<0>(first), 40u) << "some frames are lost at 40%";
    EXPECT_GT(std::get<0>(first), 0u);
    // C is neither sender nor receiver, so it hears exactly the frames that survived on A->C and
    // B->C.
    EXPECT_EQ(std::get<4>(first).size(), std::get<0>(first) + std::get<1>(first)) << "C hears what survived";
    // Lost frames still went out on the air, so the capture holds all 80 transmissions.
    EXPECT_EQ(std::get<3>(first).size(), 80u) << "the capture has every transmission";
}

TEST(AirMedium, CaptureIsWrittenInTimeOrderOnlyOnceNothingEarlierCanCome)
{
    Medium m(config({"A", "B"}));
    std::string why;
    m.join("A", 6, {kA}, &why);
    m.join("B", 6, {kB}, &why);
    m.sync("A", 0, 6, {kA});
    m.sync("B", 5000, 6, {kB});
    // The grant's value of 23 in this comment means the horizon stops short of 0 plus
    // kMinAirtimeUs.
    m.advance();  // grant 23: A may act at 0, B at 5000
    m.transmit("A", 20, 6, 0x02, frame_to(kB, kA, 1));
    m.sync("A", 3000, 6, {kA});
    m.sync("B", 5000, 6, {kB});
    Step s = m.advance();
    EXPECT_EQ(s.capture.size(), 1u) << "the frame at 20 precedes everything from 1236 on";
    // B's frame at 2000 is held back until B reports kNever, because only then is it sure that
    // nothing earlier can still come.
    m.transmit("B", 2000, 6, 0x02, frame_to(kA, kB, 2));
    m.sync("A", 3000, 6, {kA});
    m.sync("B", kNever, 6, {kB});
    s = m.advance();
    ASSERT_EQ(s.capture.size(), 1u);
    EXPECT_EQ(s.capture[0].time_us, 2000u);
}

TEST(AirMedium, DrawIsAFairCoinAtTheLinkLoss)
{
    // For each configured loss, 10000 draws with seed 3 on A->B and consecutive frame indices must
    // lose a share within 0.02 of that loss, including exactly none at 0.0 and all at 1.0.
    for (double loss : {0.0, 0.1, 0.5, 0.9, 1.0}) {
        unsigned lost = 0;
        for (uint64_t n = 0; n < 10000; ++n) {
            lost += draw_lost(3, "A", "B", n, loss) ? 1 : 0;
        }
        EXPECT_NEAR(lost / 10000.0, loss, 0.02) << loss;
    }
    // Links are independent: A->B and B->A do not lose the same frames.
    unsigned same = 0;
    for (uint64_t n = 0; n < 1000; ++n) {
        // Two independent fair coins agree about half the time, so an agreement rate near 0.5
        // shows that the reverse link draws on its own.
        same += draw_lost(3, "A", "B", n, 0.5) == draw_lost(3, "B", "A", n, 0.5) ? 1 : 0;
    }
    EXPECT_NEAR(same / 1000.0, 0.5, 0.08);
}

TEST(AirMedium, AirtimeFollowsThePhy)
{
    struct Case {
        size_t len;
        uint8_t rate;
        uint64_t us;
    };
    // Each length includes a 4-byte FCS, so 100 bytes is 832 bits. At 1 Mb/s this is 192 + 832 =
    // 1024 µs. At 11 Mb/s it is 192 + ceil(832/11) = 268 µs. For OFDM, the 832 bits plus 16
    // service bits and 6 tail bits make 854, which is 4 symbols at 54 Mb/s (36 µs) or 36 symbols
    // at 6 Mb/s (164 µs). HT MCS 7 takes 36 + 16 = 52 µs. A zero-length frame is floored at
    // kMinAirtimeUs.
    const Case cases[] = {
        {100, 0x02, 192 + 8 * 104},            // DSSS 1 Mb/s, long preamble
        {100, 0x16, 192 + (8 * 104 + 10) / 11},  // CCK 11 Mb/s, rounded up
        {100, 0x6C, 20 + 4 * 4},               // OFDM 54 Mb/s: 854 bits in 216-bit symbols
        {100, 0x0C, 20 + 4 * 36},              // OFDM 6 Mb/s: 854 bits in 24-bit symbols
        {100, 0x87, 36 + 4 * 4},               // HT MCS 7
        {0, 0x6C, kMinAirtimeUs},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(airtime_us(c.len, c.rate), c.us) << c.len << " bytes at code " << int(c.rate);
    }
}

TEST(AirProtocol, EveryMessageReadsBackAsWritten)
{
    std::vector<Message> messages;
    Message hello;
    hello.type = Type::Hello;
    hello.channel = 11;
    hello.addrs = {kA, kB};
    hello.name = "station-1";
    messages.push_back(hello);
    Message tx;
    tx.type = Type::Tx;
    // A time with eight different bytes catches any byte-order or truncation mistake in the 64-bit
    // field.
    tx.time_us = 0x0102030405060708ull;
    tx.channel = 6;
    tx.rate_code = 0x87;
    tx.flags = kTxWantOutcome;
    tx.frame = frame_to(kB, kA, 3);
    messages.push_back(tx);
    Message frame;
    frame.type = Type::Frame;
    frame.time_us = 99;
    frame.channel = 14;
    frame.rate_code = 2;
    frame.rssi_dbm = -91;
    frame.name = "ap";
    // The frame is exactly kMaxFrame long, so the upper bound itself must still pass.
    frame.frame = Bytes(kMaxFrame, 0x5A);
    messages.push_back(frame);
    Message sync;
    sync.type = Type::Sync;
    sync.time_us = kNever;
    messages.push_back(sync);
    for (Type t : {Type::Bye, Type::End, Type::Welcome, Type::Grant, Type::Outcome, Type::Refused}) {
        Message m;
        m.type = t;
        m.time_us = 12345;
        m.acked = true;
        m.text = "why";
        messages.push_back(m);
    }
    for (const Message &m : messages) {
        Bytes wire = encode(m);
        DecodeResult r = decode(wire.data(), wire.size());
        ASSERT_TRUE(r.message) << type_name(m.type) << ": " << r.error;
        // The round trip is checked by encoding the decoded message again and comparing the bytes
        // with the first encoding.
        EXPECT_EQ(encode(*r.message), wire) << type_name(m.type);
    }
}

TEST(AirProtocol, MalformedDatagramsAreRefusedWithAReason)
{
    // A Tx message has a 12-byte header: the type, 8 bytes of time, then channel, rate and flags,
    // as the "tx without a frame" case shows. This one carries kMaxFrame + 1 zero bytes as its
    // frame.
    Bytes long_frame(1 + 8 + 3 + kMaxFrame + 1, 0);
    long_frame[0] = 0x02;
    const std::pair<const char *, Bytes> cases[] = {
        {"empty", {}},
        {"unknown type", {0x7F}},
        {"tx cut in its time", {0x02, 1, 2, 3}},
        {"tx without a frame", {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 6, 2, 0}},
        {"tx frame over the limit", long_frame},
        {"hello with five addresses", {0x01, 1, 6, 5}},
        {"hello with an empty name", {0x01, 1, 6, 0, 0}},
        {"hello name with a control byte", {0x01, 1, 6, 0, 2, 'a', '\n'}},
        {"hello name longer than its bytes", {0x01, 1, 6, 0, 9, 'a'}},
        {"grant with trailing bytes", {0x84, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"outcome other than 0/1", {0x82, 2}},
        {"sync address cut", {0x03, 0, 0, 0, 0, 0, 0, 0, 0, 6, 1, 2, 0, 0}},
    };
    // Each case is either cut short or breaks one rule; decode must return no message and give a
    // non-empty reason.
    for (const auto &[what, bytes] : cases) {
        DecodeResult r = decode(bytes.data(), bytes.size());
        EXPECT_FALSE(r.message) << what;
        EXPECT_FALSE(r.error.empty()) << what;
    }
}

TEST(AirOptions, LinksAndBoundsOfTheCommandLine)
{
    Options o;
    std::string error;
    // --loss and --rssi set the defaults, and each --link overrides only the settings it names for
    // one sender:receiver pair.
    ASSERT_TRUE(parse_options({"--members", "A,B", "--loss", "0.1", "--rssi", "-50", "--link", "A:B:loss=0.5",
                               "--link", "B:tap:rssi=-70", "--seed", "9"},
                              &o, &error))
        << error;
    EXPECT_EQ(o.medium.links.at({"A", "B"}).loss, 0.5);
    EXPECT_EQ(o.medium.links.at({"A", "B"}).rssi_dbm, -50) << "the default fills what the link leaves out";
    EXPECT_EQ(o.medium.links.at({"B", "tap"}).rssi_dbm, -70);
    // Refused inputs: a loss above 1 or below 0, a link with no settings, an RSSI of -200, a
    // member named tap, a negative seed, and options given without --members.
    for (const std::vector<std::string> &bad : std::vector<std::vector<std::string>>{
             {"--members", "A", "--loss", "1.5"},
             {"--members", "A", "--link", "A:B:loss=-1"},
             {"--members", "A", "--link", "A:B"},
             {"--members", "A", "--link", "A:B:rssi=-200"},
             {"--members", "tap"},
             {"--members", "A", "--seed", "-3"},
             {"--loss", "0.1"},
         }) {
        Options x;
        EXPECT_FALSE(parse_options(bad, &x, &error)) << bad.back();
    }
}

TEST(AirCapture, RadiotapCarriesRateChannelAndSignal)
{
    Bytes legacy = radiotap_header(0x16, 6, -42);
    // present: flags, rate, channel, signal; flags 0, rate 22 (11 Mb/s),
    // 2437 MHz as CCK in 2 GHz, -42 dBm.
    EXPECT_EQ(legacy, (Bytes{0, 0, 15, 0, 0x2E, 0, 0, 0, 0, 0x16, 0x85, 0x09, 0xA0, 0x00, 0xD6}));
    Bytes ht = radiotap_header(0x87, 14, -60);
    // The HT header is 18 bytes: channel 14's 2484 MHz is at bytes 10 and 11, the signal is at
    // byte 14, and the MCS index 7 is at byte 17.
    ASSERT_EQ(ht.size(), 18u);
    EXPECT_EQ(ht[10] | ht[11] << 8, 2484);
    EXPECT_EQ(int8_t(ht[14]), -60);
    EXPECT_EQ(ht[17], 7);
}

}  // namespace
}  // namespace air
