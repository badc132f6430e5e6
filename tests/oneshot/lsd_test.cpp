// One-shot LSD receiver.
#include "nv_oneshot_lsd.h"

#include "air.h"
#include "phones.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

using namespace oneshot_test;

// Defined in the C translation unit, so these give the C compiler's view of the layout.
extern "C" size_t oneshot_c_sizeof_lsd_param(void);
extern "C" size_t oneshot_c_offsetof_lsd_user_data(void);

namespace {

// Collects all receiver log output for the current test.
std::string g_log;

// Hooked in as lsd_printf. A line longer than 511 characters is truncated, while the return value
// is still the full formatted length.
int capture_log(const char *format, ...)
{
    char line[512];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    g_log += line;
    return n;
}

struct ScanEntry {
    Mac bssid;
    Bytes ssid;
    // May differ from ssid.size(), so that records claiming more bytes than they hold can be
    // built.
    uint8_t declared_len; // the record's SSID length byte
};

// The Wi-Fi API's scan list: u32 count, u32 length, 43-byte records of BSSID,
// mode, channel, privacy, SSID length, signal, SSID[32].
Bytes scan_list(const std::vector<ScanEntry> &entries)
{
    // The 8-byte header is left zero and filled at the end, once count and length are known.
    Bytes list(8, 0);
    uint32_t count = static_cast<uint32_t>(entries.size());
    uint32_t length = 0;
    for (const ScanEntry &e : entries) {
        Bytes rec(43, 0);
        std::copy(e.bssid.begin(), e.bssid.end(), rec.begin());
        // Fixed mode, channel, privacy and signal bytes, the same for every record.
        rec[6] = 2;
        rec[7] = 6;
        rec[8] = 1;
        rec[9] = e.declared_len;
        rec[10] = 0xC4;
        // At most 32 SSID bytes fit in the record, whatever declared_len says.
        std::copy(e.ssid.begin(), e.ssid.begin() + std::min<size_t>(e.ssid.size(), 32), rec.begin() + 11);
        list.insert(list.end(), rec.begin(), rec.end());
        // The length field counts 11 header bytes plus the declared SSID length per record, not
        // the 43 bytes stored; "Home" declared as 4 adds 15.
        length += e.declared_len + 11u;
    }
    // Count and length are copied in host byte order.
    std::memcpy(list.data(), &count, 4);
    std::memcpy(list.data() + 4, &length, 4);
    return list;
}

Bytes bytes_of(const std::string &s) { return Bytes(s.begin(), s.end()); }

std::string text_of(size_t n, char first, bool high_bytes)
{
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        // With high_bytes, every position i with i % 3 == 1 holds 0xE0 + i % 31, so text_of(4,
        // 'a', true) is 'a', 0xE1, 'c', 'd'.
        s.push_back(static_cast<char>(high_bytes && i % 3 == 1 ? 0xE0 + i % 31 : first + i % 26));
    }
    return s;
}

LsdMessage message(const std::string &ssid, const std::string &pwd, const Bytes &user = {})
{
    LsdMessage m;
    m.ssid = bytes_of(ssid);
    m.pwd = bytes_of(pwd);
    m.user = user;
    // Same BSSID as the addr1 of frame(), the access point the test phone sends to.
    m.bssid = mac(0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E);
    return m;
}

class Lsd : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log.clear();
        // Routes the receiver's log into g_log; TearDown unhooks it again.
        lsd_printf = capture_log;
        hlx_lsd_init(nullptr);
    }
    void TearDown() override { lsd_printf = nullptr; }

    int feed(const FrameSpec &f)
    {
        const Bytes b = build_frame(f);
        return hlx_lsd_recv(b.data(), static_cast<uint32_t>(b.size()));
    }

    // Feeds the phone through the air until completion; frames seen, or -1.
    int run(LsdPhone &phone, Air &air, int budget, int *lock = nullptr)
    {
        std::vector<FrameSpec> sent;
        std::vector<FrameSpec> got;
        int seen = 0;
        while (seen < budget) {
            sent.clear();
            phone.next(&sent);
            got.clear();
            // Each step puts only the first frame the phone produced on the air.
            air.transmit(sent[0], &got);
            for (const FrameSpec &f : got) {
                // Counts every received frame, noise and copies included, so the budget can be
                // passed within one step.
                ++seen;
                const int rc = feed(f);
                // Keeps the last lock code seen, for tests that check the bandwidth.
                if ((rc == LSD_ONESHOT_CHAN_LOCKED_BW20 || rc == LSD_ONESHOT_CHAN_LOCKED_BW40) && lock) {
                    *lock = rc;
                }
                if (rc == LSD_ONESHOT_COMPLETE) {
                    return seen;
                }
            }
        }
        return -1;
    }

    // A multicast frame of the test phone with the given length and group.
    FrameSpec frame(uint32_t length, uint8_t group = 0, uint16_t seq = 0)
    {
        FrameSpec f;
        f.to_ds = true;
        f.addr1 = mac(0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E);
        f.addr2 = mac(0x8C, 0xBE, 0xBE, 0x01, 0x02, 0x03);
        f.addr3 = mac(0x01, 0x00, 0x5E, 0x76, 0x00, group);
        // A seq of 0 takes the next number from the counter. An explicit number is used as given,
        // which lets a test send a retry with the same number.
        f.seq = seq == 0 ? next_seq_++ : seq;
        f.length = length;
        return f;
    }

    // Locks with head 80..77 (datum 96).
    void lock()
    {
        // Four falling lengths with consecutive sequence numbers; the tests expect datum 96 from
        // this run.
        for (uint32_t len = 80; len >= 77; --len) {
            feed(frame(len));
        }
        ASSERT_EQ(lsd_state, 1);
        ASSERT_EQ(lsd_data_datum, 96);
    }

    // Sends one group (data1, crc, data2, seq) after lock(); crc_fix alters the CRC.
    int send_group(uint8_t d1, uint8_t d2, uint8_t seq, uint8_t crc_xor = 0)
    {
        // The CRC frame carries the CRC over data1, data2 and the sequence byte. crc_xor lets a
        // test send a wrong one.
        const uint8_t three[3] = {d1, d2, seq};
        const uint8_t crc = static_cast<uint8_t>(crc8_poly07_lsb(three, 3) ^ crc_xor);
        // Each group gets the next multicast group byte, wrapping at 256.
        const uint8_t group = static_cast<uint8_t>(++group_);
        feed(frame(96u + d1, group));
        feed(frame(96u + 0x100u + crc, group));
        feed(frame(96u + d2, group));
        // Data frames are datum + byte, the CRC frame datum + 0x100 + CRC, and the sequence frame
        // datum + 0x200 + seq. Only the last frame's code is returned.
        return feed(frame(96u + 0x200u + seq, group));
    }

    // Sends message positions as groups; skip lists groups left out.
    int send_message(const Bytes &msg, const std::vector<unsigned> &skip = {})
    {
        int rc = 0;
        // Group g carries positions 2g and 2g+1. An odd-length message pads the last group with 0,
        // so a 5-byte message sends msg[4], 0 as group 2.
        for (unsigned g = 0; 2 * g < msg.size(); ++g) {
            if (std::find(skip.begin(), skip.end(), g) != skip.end()) {
                continue;
            }
            rc = send_group(msg[2 * g], 2 * g + 1 < msg.size() ? msg[2 * g + 1] : 0, static_cast<uint8_t>(g));
        }
        // The code of the last group sent, or 0 if every group was skipped.
        return rc;
    }

    uint16_t next_seq_ = 1;
    unsigned group_ = 0;
};

void expect_param(const LsdMessage &m)
{
    // Lengths are asserted first, so the byte checks and the terminator reads stay inside the
    // message.
    ASSERT_EQ(lsd_param.ssid_len, m.ssid.size());
    EXPECT_TRUE(equal_bytes(lsd_param.ssid, m.ssid));
    // The SSID and password must be followed by a zero byte.
    EXPECT_EQ(lsd_param.ssid[m.ssid.size()], 0);
    ASSERT_EQ(lsd_param.pwd_len, m.pwd.size());
    EXPECT_TRUE(equal_bytes(lsd_param.pwd, m.pwd));
    EXPECT_EQ(lsd_param.pwd[m.pwd.size()], 0);
    ASSERT_EQ(lsd_param.user_len, m.user.size());
    EXPECT_TRUE(equal_bytes(lsd_param.user_data, m.user));
}

TEST(LsdHeader, SameLayoutFromC)
{
    EXPECT_EQ(oneshot_c_sizeof_lsd_param(), sizeof(lsd_param_t));
    EXPECT_EQ(oneshot_c_offsetof_lsd_user_data(), offsetof(lsd_param_t, user_data));
}

TEST(LsdCrc, CheckValueAndRunningForm)
{
    // The usual CRC check input. The bitwise reference, the one-shot form and the running form
    // must all give the same value.
    const uint8_t *check = reinterpret_cast<const uint8_t *>("123456789");
    EXPECT_EQ(crc8_poly07_lsb(check, 9), 0x20);
    EXPECT_EQ(lsd_crc8_calc(check, 9), 0x20);
    lsd_crc8_init();
    for (int i = 0; i < 9; ++i) {
        lsd_crc8_update(check[i]);
    }
    EXPECT_EQ(lsd_crc8_get(), 0x20);
    // No bytes leave the initial value, 0.
    EXPECT_EQ(lsd_crc8_calc(check, 0), 0);
}

TEST_F(Lsd, HeadLocksWithDatumAndBandwidth)
{
    // The first head frame answers 0: a single frame of a plausible length
    // says nothing yet; the following ones continue a falling run.
    for (bool bw40 : {false, true}) {
        hlx_lsd_init(nullptr);
        std::vector<int> results;
        for (uint32_t len = 80; len >= 77; --len) {
            FrameSpec f = frame(len);
            // Byte 2 of the frame set to 1 makes the lock report 40 MHz.
            f.flags = bw40 ? 1 : 0;
            results.push_back(feed(f));
        }
        const int locked = bw40 ? LSD_ONESHOT_CHAN_LOCKED_BW40 : LSD_ONESHOT_CHAN_LOCKED_BW20;
        EXPECT_EQ(results, (std::vector<int>{0, 1, 1, locked}));
        EXPECT_EQ(lsd_data_datum, 96);
        EXPECT_EQ(lsd_state, 1);
    }
    // The log is never cleared between the two loop rounds, so these lines may come from either
    // round.
    EXPECT_NE(g_log.find("lsd lock:96\n"), std::string::npos);
    EXPECT_NE(g_log.find("tods:1,80,8c:be:be:01:02:03\n"), std::string::npos) << g_log;
}

TEST_F(Lsd, HeadRunsInPhaseOrNotAndWithOtherSenders)
{
    // Starting mid-run: 78, 77, 80, 79 is the same run; the datum is 77 + 19.
    for (uint32_t len : {78u, 77u, 80u, 79u}) {
        feed(frame(len));
    }
    EXPECT_EQ(lsd_data_datum, 96);

    // A break restarts the run; a frame outside 60..86 or not multicast is ignored.
    hlx_lsd_init(nullptr);
    EXPECT_EQ(feed(frame(80)), 0);
    EXPECT_EQ(feed(frame(79)), 1);
    // Lengths outside 60 to 86 leave the run and the lower lock state as they were.
    EXPECT_EQ(feed(frame(50)), 0);  // out of range: ignored
    EXPECT_EQ(feed(frame(90)), 0);
    EXPECT_EQ(lsd_temp_lock, 1);
    FrameSpec unicast = frame(78);
    unicast.addr3 = mac(0x00, 0x11, 0x22, 0x33, 0x44, 0x55);
    EXPECT_EQ(feed(unicast), 0);
    // 75 does not follow 78, which was ignored, or 79, so the run restarts with 75 as its first
    // frame.
    EXPECT_EQ(feed(frame(75)), 0);  // breaks the run: restarts at 75
    EXPECT_EQ(feed(frame(74)), 1);

    // A new source takes over and starts without a lock.
    FrameSpec other = frame(73);
    // A frame from another sender address switches the receiver to that source and drops the
    // earlier lock state.
    other.addr2 = mac(2, 2, 2, 2, 2, 2);
    EXPECT_EQ(feed(other), 0);
    EXPECT_EQ(lsd_src_mac[0], 2);
    EXPECT_EQ(lsd_state, 0);
}

TEST_F(Lsd, QosFramesCountTwoShorterAndRetriesAreIgnored)
{
    for (uint32_t len = 80; len >= 77; --len) {
        // Two bytes longer to cover the QoS field. The receiver subtracts it, so the datum is the
        // same as without QoS.
        FrameSpec f = frame(len + 2);
        f.qos = true;
        feed(f);
    }
    EXPECT_EQ(lsd_data_datum, 96);

    hlx_lsd_init(nullptr);
    feed(frame(80, 0, 500));
    FrameSpec retry = frame(79, 0, 500);
    retry.retry = true;
    // Same sequence number with the retry bit set: the frame is not counted again.
    EXPECT_EQ(feed(retry), 0); // retransmission of the previous frame
    EXPECT_EQ(lsd_head_cnt[1], 1);
}

TEST_F(Lsd, FramesTheReceivePathMarkedOrWithoutToDsAreIgnored)
{
    for (uint32_t len = 80; len >= 77; --len) {
        FrameSpec f = frame(len);
        // Byte 2 set to 0x02 marks a frame that the receiver skips.
        f.flags = 0x02;
        EXPECT_EQ(feed(f), 0);
        FrameSpec from_ap = frame(len);
        from_ap.to_ds = false;
        from_ap.from_ds = true;
        EXPECT_EQ(feed(from_ap), 0);
    }
    EXPECT_EQ(lsd_state, 0);
    EXPECT_EQ(lsd_src_mac[0], 0);
}

TEST_F(Lsd, FramesShorterThanTheirHeaderAreIgnored)
{
    struct Case {
        bool qos, four;
        uint32_t header;
    };
    const Case cases[] = {{false, false, 24}, {true, false, 26}, {false, true, 30}, {true, true, 32}};
    for (const Case &c : cases) {
        FrameSpec f = frame(80);
        f.qos = c.qos;
        // frame() already sets to-DS, so setting from-DS as well gives a four-address header.
        f.from_ds = c.four;
        f.addr4 = f.addr2;
        const Bytes full = build_frame(f);
        for (uint32_t n = 0; n < c.header; ++n) {
            // A copy of exactly n bytes, so the sanitizer sees any read past it.
            const Bytes cut(full.begin(), full.begin() + n);
            // A length of 0 passes a null pointer, which must be handled like any other too-short
            // frame.
            EXPECT_EQ(hlx_lsd_recv(n ? cut.data() : nullptr, n), 0);
        }
    }
    EXPECT_EQ(lsd_src_mac[0], 0);
    // A null pointer with a nonzero length is also refused.
    EXPECT_EQ(hlx_lsd_recv(nullptr, 100), 0);
}

TEST_F(Lsd, FourAddressFramesFollowAddressFour)
{
    LsdSchedule s;
    s.four_addresses = true;
    const LsdMessage m = message("Bridge", "pw");
    LsdPhone phone(m, s);
    Air air(Impairments{});
    // With four addresses the phone's address is taken from addr4, so the source has to match
    // phone.phone.
    ASSERT_GT(run(phone, air, 1000), 0);
    EXPECT_EQ(0, std::memcmp(lsd_src_mac, phone.phone.data(), 6));
    expect_param(m);
}

TEST_F(Lsd, GroupChecks)
{
    lock();
    // The group status is 0 and position 0 stays empty.
    EXPECT_EQ(send_group(3, 0, 0, 0x5A), 0); // bad CRC: dropped
    EXPECT_EQ(lsd_data.used[0], 0);
    send_group(3, 0, 0);                     // resent right: taken
    EXPECT_EQ(lsd_data.used[0], 1);
    EXPECT_EQ(lsd_data.data[0], 3);
    // A second, valid group for the same sequence number leaves the stored byte as it was.
    send_group(9, 9, 0);                     // a position is written once
    EXPECT_EQ(lsd_data.data[0], 3);

    // A wrong entry (here data where the CRC belongs) clears the group.
    feed(frame(96 + 7, 77));
    feed(frame(96 + 8, 77));
    feed(frame(96 + 0x100 + 1, 77));
    feed(frame(96 + 9, 77));
    feed(frame(96 + 0x200 + 5, 77));
    EXPECT_EQ(lsd_data.used[10], 0);
    // Data frames below the datum or of 1024 bytes and more are ignored.
    EXPECT_EQ(feed(frame(95, 78)), 0);
    EXPECT_EQ(feed(frame(1024, 78)), 0);
    // The ignored group-78 frames leave the last recorded group at 77.
    EXPECT_EQ(lsd_last_num[1], 77);
}

TEST_F(Lsd, SequenceNumbersAbove127AreRefused)
{
    lock();
    // Sequence numbers from 128 on would address positions 256 and above, beyond the 256 positions
    // checked below.
    for (unsigned seq : {128u, 200u, 255u}) {
        send_group(0xAA, 0xBB, static_cast<uint8_t>(seq));
    }
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(lsd_data.used[i], 0) << i;
    }
    EXPECT_EQ(lsd_data_cnt, 0);
    send_group(0xAA, 0xBB, 127);
    // Sequence 127 fills the last two positions, 254 and 255.
    EXPECT_EQ(lsd_data.used[254], 1);
    EXPECT_EQ(lsd_data.used[255], 1);
}

TEST_F(Lsd, MessageLayoutErrorsClearTheMessage)
{
    struct Case {
        const char *what;
        uint8_t t, p, s;
        bool accepted;
    };
    // Each case sends T and P in group 0 and S in group 1, on both sides of a length limit.
    // accepted tells whether position 0 is kept.
    const Case cases[] = {
        {"P=S=0, T=2", 2, 0, 0, false},
        {"P=S=0, T=3", 3, 0, 0, true},
        {"P=0, S=5, T=8", 8, 0, 5, false},
        {"P=0, S=5, T=9", 9, 0, 5, true},
        {"P=4, S=5, T=13", 13, 4, 5, false},
        {"P=4, S=5, T=14", 14, 4, 5, true},
        {"S=0 with a password", 20, 4, 0, false},
        {"password of 65", 120, 65, 10, false},
        {"password of 64", 120, 64, 10, true},
        {"SSID of 33", 60, 0, 33, false},
        {"SSID of 32", 60, 0, 32, true},
        {"user data of 129 (P=S=0)", 131, 0, 0, false},
        {"user data of 128 (P=S=0)", 130, 0, 0, true},
        {"user data of 129", 5 + 10 + 10 + 129, 10, 10, false},
        {"user data of 128", 5 + 10 + 10 + 128, 10, 10, true},
        {"total of 255", 255, 0, 0, false},
        {"total of 255 with both", 255, 64, 32, false},
    };
    for (const Case &c : cases) {
        hlx_lsd_init(nullptr);
        lock();
        send_group(c.t, c.p, 0);
        send_group(c.s, 0x11, 1);
        EXPECT_EQ(lsd_data.used[0] == 1, c.accepted) << c.what;
    }
}

TEST_F(Lsd, StrayGroupsCannotFakeCompletion)
{
    // T = 10 needs positions 0..11; groups far beyond the message raise the
    // byte count without filling the missing position 4/5.
    const LsdMessage m = message("abc", "pw");  // T = 2+3+5 = 10
    // Position 0 of the message is its total length T.
    const Bytes msg = lsd_message_bytes(m);
    ASSERT_EQ(msg[0], 10);
    lock();
    // Group 2, which holds positions 4 and 5, is left out.
    send_message(msg, {2});
    for (uint8_t seq = 40; seq < 50; ++seq) {
        EXPECT_EQ(send_group(1, 2, seq), 0);
    }
    // The stray groups lift the byte count to the message size, yet the message does not complete
    // because a position is still missing.
    EXPECT_GE(lsd_data_cnt, 12);
    EXPECT_EQ(lsd_param.ssid_len, 0);
    EXPECT_EQ(send_group(msg[4], msg[5], 2), LSD_ONESHOT_COMPLETE);
    expect_param(m);
    // A completed message goes on answering 4.
    EXPECT_EQ(feed(frame(96 + 1, 99)), LSD_ONESHOT_COMPLETE);
}

TEST_F(Lsd, TotalCrcErrorClearsAndTheNextCopyIsCollected)
{
    const LsdMessage m = message("Office", "letmein", {0x00, 0xFF, 0x25, 0x73});
    Bytes msg = lsd_message_bytes(m);
    Bytes bad = msg;
    // The last byte is flipped so that only the total CRC fails.
    bad.back() ^= 0x40;
    lock();
    EXPECT_EQ(send_message(bad), 0);
    EXPECT_NE(g_log.find("get all\ntotalCrc err\n"), std::string::npos);
    EXPECT_EQ(lsd_data.used[0], 0);
    // The bad copy was cleared, so the good copy is collected from scratch.
    EXPECT_EQ(send_message(msg), LSD_ONESHOT_COMPLETE);
    expect_param(m);
}

TEST_F(Lsd, UserDataIsLoggedAsHex)
{
    // 128 bytes without a terminating zero, and "%s" within them.
    Bytes user(128, '%');
    for (size_t i = 1; i < user.size(); i += 2) {
        user[i] = 's';
    }
    const LsdMessage m = message("", "", user);
    lock();
    EXPECT_EQ(send_message(lsd_message_bytes(m)), LSD_ONESHOT_COMPLETE);
    expect_param(m);
    std::string hex = "user data:";
    for (size_t i = 0; i < 64; ++i) {
        hex += "2573";
    }
    EXPECT_NE(g_log.find(hex + "\n"), std::string::npos) << g_log;
}

TEST_F(Lsd, NoStaleTailFromAnEarlierAttempt)
{
    // A long password arrives (and is copied while trying to finish early),
    // but its message fails; the real, shorter one must not inherit its tail,
    // whether it completes early (SSID groups 5 and 6 left out) or whole.
    const Bytes scan = scan_list({{mac(0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E), bytes_of("Home"), 4}});
    const LsdMessage wrong = message("Away", std::string(40, 'X'));
    const LsdMessage right = message("Home", "short");
    for (bool early : {true, false}) {
        hlx_lsd_init(scan.data());
        Bytes bad = lsd_message_bytes(wrong);
        // The flipped last byte makes the 40-byte password message fail.
        bad.back() ^= 1;
        lock();
        send_message(bad);
        EXPECT_EQ(lsd_data.used[0], 0);
        const std::vector<unsigned> skip = early ? std::vector<unsigned>{5, 6} : std::vector<unsigned>{};
        EXPECT_EQ(send_message(lsd_message_bytes(right), skip), LSD_ONESHOT_COMPLETE);
        expect_param(right);
        // Every password byte after the real password must be zero in both modes.
        for (size_t i = right.pwd.size(); i < sizeof lsd_param.pwd; ++i) {
            EXPECT_EQ(lsd_param.pwd[i], 0) << i << (early ? " early" : " whole");
        }
    }
}

TEST_F(Lsd, EarlyCompletionAgainstTheScanList)
{
    const LsdMessage m = message("Cafe-5G", "espresso!");
    // Only the third record matches both BSSID and SSID. The first two differ in one of them each.
    const Bytes scan = scan_list({{mac(0x10, 0, 0, 0, 0, 1), bytes_of("Cafe-5G"), 7},     // other BSSID
                                  {m.bssid, bytes_of("Cafe-5H"), 7},                        // other SSID
                                  {m.bssid, bytes_of("Cafe-5G"), 7}});
    hlx_lsd_init(scan.data());
    const Bytes msg = lsd_message_bytes(m);
    // Groups with the SSID bytes (positions 14..19) are left out.
    lock();
    // The SSID is missing, so completion has to come from the scan list.
    const int rc = send_message(msg, {7, 8, 9});
    EXPECT_EQ(rc, LSD_ONESHOT_COMPLETE);
    expect_param(m);
    EXPECT_EQ(0, std::memcmp(lsd_param.bssid, m.bssid.data(), 6));
    EXPECT_NE(g_log.find("lsd_ssid_bssid_crc_match sucess\n"), std::string::npos);

    // Without the network in the list the message has to arrive whole.
    hlx_lsd_init(nullptr);
    lock();
    // Without a scan list, the positions kept from the first send wait for the missing groups, and
    // the second, whole send completes.
    EXPECT_EQ(send_message(msg, {7, 8, 9}), 0);
    EXPECT_EQ(send_message(msg), LSD_ONESHOT_COMPLETE);
    expect_param(m);

    // User data rules out finishing early.
    const LsdMessage with_user = message("Cafe-5G", "espresso!", {1, 2, 3});
    hlx_lsd_init(scan.data());
    lock();
    // With user data present, the same missing groups keep the message incomplete even though the
    // network is in the scan list.
    EXPECT_EQ(send_message(lsd_message_bytes(with_user), {7, 8, 9}), 0);
}

TEST_F(Lsd, EarlyCompletionRefusesABadPasswordCrc)
{
    const LsdMessage m = message("Cafe", "latte");
    const Bytes scan = scan_list({{m.bssid, bytes_of("Cafe"), 4}});
    hlx_lsd_init(scan.data());
    Bytes msg = lsd_message_bytes(m);
    // Byte 9 holds the password CRC here, and flipping it must stop the early path.
    msg[4 + 5] ^= 0x01; // password CRC
    lock();
    EXPECT_EQ(send_message(msg, {5, 6}), 0); // SSID bytes left out: early path
    EXPECT_NE(g_log.find("pwdCrc err\n"), std::string::npos);
    // The password was not copied.
    EXPECT_EQ(lsd_param.pwd[0], 0);
}

TEST_F(Lsd, ScanRecordsAreCheckedBeforeUse)
{
    // A record claiming a 40-byte SSID is never matched or copied.
    const Bytes long_ssid(40, 'L');
    Bytes scan = scan_list({{mac(1, 2, 3, 4, 5, 6), long_ssid, 40}});
    // The extra bytes keep a 40-byte read inside the buffer, so only the 32-byte limit can refuse
    // the record.
    scan.resize(scan.size() + 8, 'L');  // the claimed bytes exist: only the check stops it
    hlx_lsd_init(scan.data());
    uint8_t ssid[33] = {};
    uint8_t bssid[6] = {};
    const Mac b = mac(1, 2, 3, 4, 5, 6);
    // Arguments: SSID CRC, BSSID CRC, SSID length, output SSID and output BSSID. -1 means no
    // match.
    EXPECT_EQ(lsd_ssid_bssid_crc_match(crc8_poly07_lsb(long_ssid.data(), 40), crc8_poly07_lsb(b.data(), 6), 40,
                                       ssid, bssid),
              -1);
    EXPECT_EQ(ssid[0], 0);

    const Bytes good = scan_list({{b, bytes_of("Net"), 3}});
    hlx_lsd_init(good.data());
    const Bytes net = bytes_of("Net");
    EXPECT_EQ(lsd_ssid_bssid_crc_match(crc8_poly07_lsb(net.data(), 3), crc8_poly07_lsb(b.data(), 6), 3, ssid, bssid), 0);
    // Four bytes are compared, so the copied SSID must be zero-terminated.
    EXPECT_EQ(0, std::memcmp(ssid, "Net", 4));
    EXPECT_EQ(0, std::memcmp(bssid, b.data(), 6));
    // CRCs that match no record give -1.
    EXPECT_EQ(lsd_ssid_bssid_crc_match(0, 0, 3, ssid, bssid), -1);
    hlx_lsd_init(nullptr);
    // After init without a scan list, even the right CRCs give -1.
    EXPECT_EQ(lsd_ssid_bssid_crc_match(crc8_poly07_lsb(net.data(), 3), crc8_poly07_lsb(b.data(), 6), 3, ssid, bssid), -1);
}

struct LengthCase {
    size_t ssid_len, pwd_len, user_len;
};

TEST_F(Lsd, FullDecodeAtNoLossBothBandwidths)
{
    const LengthCase cases[] = {{1, 0, 0},  {1, 1, 0},   {16, 16, 0}, {32, 32, 0}, {32, 64, 0},
                                {0, 0, 1},  {0, 0, 128}, {5, 0, 0},   {7, 9, 128}, {32, 64, 128},
                                {16, 1, 5}, {31, 63, 17}};
    for (bool bw40 : {false, true}) {
        for (bool qos : {false, true}) {
            for (const LengthCase &c : cases) {
                hlx_lsd_init(nullptr);
                Bytes user(c.user_len);
                for (size_t i = 0; i < user.size(); ++i) {
                    user[i] = static_cast<uint8_t>(i * 37);
                }
                const LsdMessage m = message(text_of(c.ssid_len, 'a', true), text_of(c.pwd_len, 'P', false), user);
                LsdSchedule s;
                s.bw40 = bw40;
                s.qos = qos;
                // The head's top length varies from 63 to 86; 32 + 64 = 96, and 96 % 24 = 0, which
                // gives 63.
                s.head_top = static_cast<uint16_t>(63 + (c.ssid_len + c.pwd_len) % 24);
                LsdPhone phone(m, s);
                Air air(Impairments{});
                int lock = 0;
                const int frames = run(phone, air, 5000, &lock);
                ASSERT_GT(frames, 0) << c.ssid_len << "/" << c.pwd_len << "/" << c.user_len;
                // Without loss, completion must come on the last frame of the first cycle.
                EXPECT_EQ(frames, static_cast<int>(phone.cycle_frames()));
                EXPECT_EQ(lock, bw40 ? LSD_ONESHOT_CHAN_LOCKED_BW40 : LSD_ONESHOT_CHAN_LOCKED_BW20);
                expect_param(m);
                // The total length equals T, the first byte of the message.
                EXPECT_EQ(lsd_param.total_len, lsd_message_bytes(m)[0]);
            }
        }
    }
}

TEST_F(Lsd, DecodesWithLossDuplicatesReorderingAndThirtyNoiseSenders)
{
    int failures = 0;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        hlx_lsd_init(nullptr);
        const LsdMessage m = message(text_of(12, 'n', true), text_of(10, 'Q', false), {1, 2, 3, 4});
        LsdSchedule s;
        s.shuffle_groups = true;
        // QoS headers are used on even seeds.
        s.qos = seed % 2 == 0;
        LsdPhone phone(m, s, seed);
        Impairments imp;
        imp.loss = 0.2;
        imp.duplicate = 0.1;
        imp.captured_twice = 0.05;
        imp.noise_senders = 30;
        imp.noise_per_frame = 1.0;
        imp.noise_multicast = true;
        imp.seed = seed;
        Air air(imp);
        // A run that does not finish within 100000 received frames counts as a failure, and its
        // parameters are not checked.
        if (run(phone, air, 100000) < 0) {
            ++failures;
            continue;
        }
        expect_param(m);
    }
    EXPECT_EQ(failures, 0);
}

} // namespace
