// Frames built by scapy (an outside 802.11 implementation) from the phone
// encoders' plans, read back from a pcap and fed to both receivers.
#include "nv_oneshot_lsd.h"
#include "skylace.h"

#include "air.h"
#include "phones.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <unistd.h>

using namespace oneshot_test;

namespace {

// Reads an IEEE 802.11 (link type 105) pcap written in either byte order.
std::vector<Bytes> read_pcap(const std::string &path)
{
    // The whole file is read into memory before parsing.
    std::ifstream in(path, std::ios::binary);
    Bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Bytes> frames;
    // 24 bytes is the size of the pcap global header; anything shorter cannot hold the link type.
    if (all.size() < 24) {
        ADD_FAILURE() << "no pcap header in " << path;
        return frames;
    }
    // A magic number read as A1 B2 marks a file in big-endian order; every other file is read as
    // little-endian.
    const bool swapped = all[0] == 0xA1 && all[1] == 0xB2;
    auto u32 = [&](size_t at) {
        return swapped ? (uint32_t(all[at]) << 24 | uint32_t(all[at + 1]) << 16 | uint32_t(all[at + 2]) << 8 | all[at + 3])
                       : (uint32_t(all[at + 3]) << 24 | uint32_t(all[at + 2]) << 16 | uint32_t(all[at + 1]) << 8 | all[at]);
    };
    // The link type sits at offset 20 of the global header.
    EXPECT_EQ(u32(20), 105u) << "link type";
    size_t at = 24;
    // Each record starts with a 16-byte header whose captured length is at offset 8; the frame
    // bytes follow it.
    while (at + 16 <= all.size()) {
        const uint32_t len = u32(at + 8);
        at += 16;
        // A record that runs past the end of the file stops the parse, and the frames read so far
        // are kept.
        if (at + len > all.size()) {
            ADD_FAILURE() << "truncated record";
            break;
        }
        frames.emplace_back(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + len));
        at += len;
    }
    return frames;
}

class ScapyFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so tmpl holds the created directory's name
        // afterwards.
        char tmpl[] = "/tmp/oneshot-scapy-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    // The whole temporary directory is removed after each test, together with the plans, pcaps and
    // the scapy log.
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

    std::string write_plan(const std::string &name, const std::vector<FrameSpec> &frames)
    {
        const std::string path = dir_ + "/" + name + ".plan";
        std::ofstream out(path);
        for (const FrameSpec &f : frames) {
            out << plan_line(f);
        }
        // Each call adds a plan path and its pcap path to pairs_, and run_scapy hands all pairs to
        // the script in one run. The pcap path is returned so that the test can read it back.
        pairs_ += " " + path + " " + dir_ + "/" + name + ".pcap";
        return dir_ + "/" + name + ".pcap";
    }

    void run_scapy()
    {
        const char *src = std::getenv("TORVIX_SOURCE_DIR");
        const std::string script = std::string(src ? src : ".") + "/tests/oneshot/scapy_frames.py";
        // The script is found under TORVIX_SOURCE_DIR, or under the current directory when that is
        // unset. Its output goes to scapy.log in the temporary directory.
        const std::string cmd = "/usr/bin/python3 " + script + pairs_ + " > " + dir_ + "/scapy.log 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << "scapy failed: see " << cmd;
    }

    std::string dir_;
    std::string pairs_;
};

// Runs exactly `cycles` whole cycles with the default seed. Without shuffling, each cycle carries
// every group once.
std::vector<FrameSpec> lsd_frames(const LsdMessage &m, const LsdSchedule &s, int cycles)
{
    LsdPhone phone(m, s);
    std::vector<FrameSpec> frames;
    for (size_t i = 0; i < phone.cycle_frames() * static_cast<size_t>(cycles); ++i) {
        phone.next(&frames);
    }
    return frames;
}

TEST_F(ScapyFrames, BothReceiversDecodeScapyFrames)
{
    // Packet-length encoding over both paths, with retransmissions and noise.
    SkylaceMessage sm;
    // The SSID includes bytes beyond ASCII.
    const std::string ssid = "Scapy\xC3\xA9Net";
    sm.ssid.assign(ssid.begin(), ssid.end());
    sm.pwd = {'p', 'a', 's', 's', '-', '1', '2', '3'};
    sm.random = 0xB7;
    SkylacePhone sphone(sm, SkylaceSchedule{}, SkylacePath::Both);
    Impairments imp;
    imp.duplicate = 0.2;
    imp.noise_senders = 5;
    imp.noise_per_frame = 0.5;
    // The air adds retransmitted copies and frames from noise senders. The plan records what the
    // air delivered, so the pcap carries those too.
    Air air(imp);
    std::vector<FrameSpec> sky;
    std::vector<FrameSpec> sent;
    // Only one cycle is sent, so both directions must complete from it despite the duplicates and
    // noise.
    for (size_t i = 0; i < sphone.cycle_frames(); ++i) {
        sent.clear();
        sphone.next(&sent);
        for (const FrameSpec &f : sent) {
            air.transmit(f, &sky);
        }
    }
    const std::string sky_pcap = write_plan("skylace", sky);

    // LSD with each header form: plain, QoS, four addresses; 20 and 40 MHz.
    LsdMessage lm;
    lm.ssid = {'L', 'a', 'b', 0xE4, 0xB8, 0xAD};
    lm.pwd = {'s', 'e', 'c', 'r', 'e', 't', '!'};
    lm.user = {0x00, 0x01, 0xFE};
    lm.bssid = mac(0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E);
    struct Variant {
        const char *name;
        bool qos, four, bw40;
    };
    // The variants cover plain, QoS and four-address headers; the two QoS variants are also marked
    // as received in 40 MHz.
    const Variant variants[] = {{"lsd_plain", false, false, false},
                                {"lsd_qos", true, false, true},
                                {"lsd_wds", false, true, false},
                                {"lsd_wds_qos", true, true, true}};
    std::vector<std::string> lsd_pcaps;
    for (const Variant &v : variants) {
        LsdSchedule s;
        s.qos = v.qos;
        s.four_addresses = v.four;
        s.bw40 = v.bw40;
        lsd_pcaps.push_back(write_plan(v.name, lsd_frames(lm, s, 1)));
    }
    run_scapy();

    const std::vector<Bytes> frames = read_pcap(sky_pcap);
    // Scapy must have written exactly one record per planned frame.
    ASSERT_EQ(frames.size(), sky.size());
    // The packet-length receiver gets the C memory functions and no log function.
    const skylace_config_t config = {memset, memcpy, memcmp, nullptr};
    skylace_context_t ctx;
    ASSERT_EQ(skylace_init(&ctx, &config), 0);
    int rc = 0;
    for (const Bytes &f : frames) {
        // Every frame must return a non-negative code, and the last one must report completion.
        rc = skylace_recv(&ctx, f.data(), static_cast<uint32_t>(f.size()));
        ASSERT_GE(rc, 0);
    }
    EXPECT_EQ(rc, SKYLACE_COMPLETE);
    EXPECT_EQ(ctx.to_ap.state, SKYLACE_STATE_COMPLETE);
    EXPECT_EQ(ctx.from_ap.state, SKYLACE_STATE_COMPLETE);
    skylace_result_t r;
    ASSERT_EQ(skylace_get_result(&ctx, &r), 0);
    EXPECT_EQ(std::string(r.ssid, r.ssid_len), ssid);
    EXPECT_EQ(std::string(r.pwd, r.pwd_len), "pass-123");
    EXPECT_EQ(r.random, 0xB7);

    for (size_t i = 0; i < lsd_pcaps.size(); ++i) {
        // The LSD receiver's results are read back through the global lsd_param, and it is
        // initialised again before each variant's pcap.
        hlx_lsd_init(nullptr);
        int last = 0;
        int locked = 0;
        for (const Bytes &f : read_pcap(lsd_pcaps[i])) {
            last = hlx_lsd_recv(f.data(), static_cast<uint32_t>(f.size()));
            // `last` is overwritten by every frame, so the lock code is kept separately in
            // `locked` for the bandwidth check.
            if (last == LSD_ONESHOT_CHAN_LOCKED_BW20 || last == LSD_ONESHOT_CHAN_LOCKED_BW40) {
                locked = last;
            }
        }
        EXPECT_EQ(last, LSD_ONESHOT_COMPLETE) << variants[i].name;
        EXPECT_EQ(locked, variants[i].bw40 ? LSD_ONESHOT_CHAN_LOCKED_BW40 : LSD_ONESHOT_CHAN_LOCKED_BW20)
            << variants[i].name;
        // The SSID, password and user data must come back byte for byte, including the SSID's
        // bytes beyond ASCII and the user data's 0x00.
        EXPECT_EQ(Bytes(lsd_param.ssid, lsd_param.ssid + lsd_param.ssid_len), lm.ssid) << variants[i].name;
        EXPECT_EQ(Bytes(lsd_param.pwd, lsd_param.pwd + lsd_param.pwd_len), lm.pwd) << variants[i].name;
        EXPECT_EQ(Bytes(lsd_param.user_data, lsd_param.user_data + lsd_param.user_len), lm.user)
            << variants[i].name;
    }
}

} // namespace
