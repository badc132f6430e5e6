// Receive path against an independent corpus: rx_corpus.py (scapy, written
// from IEEE 802.11 and 802.3) builds the frames a peer sends and the 802.3
// frames the IP stack must get; each case is injected through the simulated
// chip (protected frames encrypted by its engine) into a started driver.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "chip_sim.h"
#include "data_plane_fixture.h"
#include "hlx_wl_util.h"
#include "sim.h"

namespace {

using dp::Bytes;

// One corpus entry: name, setup and cipher come from the "case" line, while key, rx, expect and
// eapol collect the hex lines in file order. rx holds the plaintext frames the peer sends, and
// expect and eapol hold what the driver must hand up.
struct Case {
    std::string name, setup, cipher;
    Bytes key;
    std::vector<Bytes> rx, expect, eapol;
};

// Runs rx_corpus.py from the source tree named by TORVIX_SOURCE_DIR and parses the file it writes.
// When the variable is unset it returns an empty list, which the caller's size check then rejects.
std::vector<Case> load_corpus()
{
    const char *src = std::getenv("TORVIX_SOURCE_DIR");
    EXPECT_NE(src, nullptr);
    if (!src) {
        return {};
    }
    // mkstemp replaces the X's with a unique name. The descriptor is closed at once, because only
    // the script writes the file.
    char path[] = "/tmp/rx_corpus_XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    close(fd);
    std::string cmd = std::string("/usr/bin/python3 ") + src + "/tests/driver/rx_corpus.py " + path;
    int rc = std::system(cmd.c_str());
    std::vector<Case> cases;
    std::ifstream in(path);
    std::string line;
    Case c;
    // Each line is one of three kinds. "case <name> <setup> <cipher>" starts a fresh Case, "<tag>
    // <hex>" adds data to it, and "end" appends it. A case with no "end" line is dropped, and
    // unknown tags are parsed and ignored.
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string tag, value;
        words >> tag;
        if (tag == "case") {
            // Resetting here keeps the previous case's frames and key from carrying over into the
            // next one.
            c = Case{};
            words >> c.name >> c.setup >> c.cipher;
        } else if (tag == "end") {
            cases.push_back(c);
        } else {
            words >> value;
            Bytes bytes = dp::from_hex(value);
            if (tag == "key") {
                c.key = bytes;
            } else if (tag == "rx") {
                c.rx.push_back(bytes);
            } else if (tag == "expect") {
                c.expect.push_back(bytes);
            } else if (tag == "eapol") {
                c.eapol.push_back(bytes);
            }
        }
    }
    // The script's exit status is checked only after parsing and removal, so the temporary file is
    // deleted even when the script failed.
    std::remove(path);
    EXPECT_EQ(rc, 0) << cmd;
    return cases;
}

// Pairwise key for "ccmp-group" cases. It differs from the corpus key, so only the group key at
// index 1 matches the key the frames are encrypted with.
const Bytes kOtherTk(16, 0x5C);

// Sets the interface ciphers and installs the case key. WEP goes in twice, once with no station
// and once for the AP, with the two flags swapped. CCMP and TKIP go to the AP. "ccmp-group" gets
// an unrelated pairwise key plus the corpus key at index 1 with no station. Any other cipher
// installs nothing.
void install_keys(struct ieee80211_if_data *sdata, const Case &c)
{
    struct sta_info *ap = dp::station(sdata, dp::kAp);
    if (c.cipher == "wep") {
        sdata->pairwise_cipher = sdata->group_cipher = HLX_CIPHER_WEP104;
        dp::add_key(sdata, HLX_CIPHER_WEP104, c.key, 0, false, true, nullptr);
        dp::add_key(sdata, HLX_CIPHER_WEP104, c.key, 0, true, false, ap);
    } else if (c.cipher == "ccmp") {
        sdata->pairwise_cipher = sdata->group_cipher = HLX_CIPHER_CCMP;
        dp::add_key(sdata, HLX_CIPHER_CCMP, c.key, 0, true, true, ap);
    } else if (c.cipher == "ccmp-group") {
        sdata->pairwise_cipher = sdata->group_cipher = HLX_CIPHER_CCMP;
        dp::add_key(sdata, HLX_CIPHER_CCMP, kOtherTk, 0, true, true, ap);
        dp::add_key(sdata, HLX_CIPHER_CCMP, c.key, 1, false, false, nullptr);
    } else if (c.cipher == "tkip") {
        sdata->pairwise_cipher = sdata->group_cipher = HLX_CIPHER_TKIP;
        dp::add_key(sdata, HLX_CIPHER_TKIP, c.key, 0, true, true, ap);
    }
}

// Encrypts one MPDU as the simulated chip's engine would. The header length comes from the
// little-endian frame control in the first two bytes, and a case with an unlisted cipher gets its
// frame back unchanged.
Bytes encrypt(const Case &c, const Bytes &mpdu)
{
    u16 fc = (u16)(mpdu[0] | (mpdu[1] << 8));
    size_t hdr_len = ieee80211_hdrlen(fc);
    if (c.cipher == "wep") {
        return hlx_chip_sim::wep_encrypt(c.key.data(), c.key.size(), mpdu, hdr_len);
    }
    if (c.cipher == "tkip") {
        return hlx_chip_sim::tkip_encrypt(c.key.data(), mpdu, hdr_len);
    }
    if (c.cipher == "ccmp" || c.cipher == "ccmp-group") {
        return hlx_chip_sim::ccmp_encrypt(c.key.data(), mpdu, hdr_len);
    }
    return mpdu;
}

TEST(DriverRxCorpus, DeliversWhatTheStandardSays)
{
    std::vector<Case> cases = load_corpus();
    ASSERT_GE(cases.size(), 15u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs in a fresh process, so stations, keys and counters from earlier cases
        // cannot affect it. Setup "ap" gives a soft AP; anything else gives a station.
        dp::in_fresh_process([&c] {
            struct ieee80211_if_data *sdata = dp::start(c.setup == "ap" ? dp::Setup::SoftAp : dp::Setup::Station);
            ASSERT_NE(sdata, nullptr);
            install_keys(sdata, c);
            for (const Bytes &frame : c.rx) {
                // Each frame is encrypted, injected and fully processed before the next one, so
                // delivery order follows corpus order.
                EXPECT_EQ(hlx_chip_sim::inject_rx(encrypt(c, frame)), hlx_chip_sim::RxResult::Filled);
                hlx_sim::run_until_idle();
            }
            ASSERT_EQ(dp::g_record.delivered.size(), c.expect.size());
            for (size_t i = 0; i < c.expect.size(); ++i) {
                // Comparing hex strings makes a mismatch print readable bytes.
                EXPECT_EQ(dp::to_hex(dp::g_record.delivered[i]), dp::to_hex(c.expect[i])) << "frame " << i;
            }
            ASSERT_EQ(dp::g_record.eapol.size(), c.eapol.size());
            for (size_t i = 0; i < c.eapol.size(); ++i) {
                EXPECT_EQ(dp::to_hex(dp::g_record.eapol[i]), dp::to_hex(c.eapol[i]));
            }
            EXPECT_TRUE(dp::g_record.mic_errors.empty());
            dp::expect_all_buffers_armed(sdata);
        });
    }
}

}  // namespace
