// Transmit path judged by tshark: 802.3 frames sent through the driver leave
// the simulated chip into a pcap (radiotap + 802.11); tshark reads the
// addresses of every mode row, the sequence numbers, the encapsulation, finds
// no malformed frame, and decrypts what was sent under CCMP and TKIP with the
// keys. Plus the mended bounds of the transmit path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "chip_sim.h"
#include "data_plane_fixture.h"
#include "hlx_sta_table.h"
#include "hlx_wl_mgmt.h"
#include "hlx_wl_tx.h"
#include "sim.h"

namespace {

using dp::Bytes;

const uint8_t kHost[6] = {0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
const uint8_t kSoftAp[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x66};
const uint8_t kBcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const uint8_t kOther[6] = {0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x77};

// Formats six bytes as lowercase, colon-separated hex, the form tshark prints with -n. The buffer
// holds 17 characters plus the terminator.
std::string mac_text(const uint8_t *m)
{
    char b[18];
    std::snprintf(b, sizeof(b), "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return b;
}

// Builds an Ethernet II frame: destination, source, the type big-endian, then for type 0x0800 a
// 20-byte IPv4 header, then `payload` copies of `fill`. For example, ether(kHost, kOwn, 0x0800,
// 64) is 14 + 20 + 64 = 98 bytes, with 84 as the IPv4 total length.
Bytes ether(const uint8_t *da, const uint8_t *sa, u16 type, size_t payload, uint8_t fill = 0x5A)
{
    Bytes f(da, da + 6);
    f.insert(f.end(), sa, sa + 6);
    f.push_back((uint8_t)(type >> 8));
    f.push_back((uint8_t)type);
    // Only IPv4 gets a header. Every other type carries the fill bytes right after the type field,
    // which the bounds test relies on when it counts 14 + 1,611 bytes.
    if (type == 0x0800) {
        // A minimal IPv4 header so tshark dissects the payload.
        Bytes ip = {0x45, 0, (uint8_t)((20 + payload) >> 8), (uint8_t)(20 + payload), 0, 1, 0, 0, 64, 253, 0, 0,
                    192, 168, 1, 20, 192, 168, 1, 10};
        f.insert(f.end(), ip.begin(), ip.end());
    }
    f.insert(f.end(), payload, fill);
    return f;
}

// Sends an 802.3 frame in two pieces from a driver task, as the IP stack does.
void send(struct ieee80211_if_data *sdata, const Bytes &frame, int is_apsta = 0)
{
    // The two calls run inside a spawned task that holds tx_sem. The fourth argument is 0 for the
    // first half and 1 for the last, and the driver gathers pieces until it sees 1. For a 98-byte
    // frame the pieces are 49 and 49; an odd size gives the extra byte to the second piece.
    hlx_sim::spawn("ip", 8, [sdata, frame, is_apsta] {
        hlx_os_sem_acquire(sdata->tx_sem, HLX_OS_WAIT_FOREVER);
        size_t half = frame.size() / 2;
        hlx_wl_if_tx(sdata->wif, frame.data(), (u32)half, 0, is_apsta, 0);
        hlx_wl_if_tx(sdata->wif, frame.data() + half, (u32)(frame.size() - half), 1, is_apsta, 0);
        hlx_os_sem_release(sdata->tx_sem);
    });
    // Runs the spawned task, and whatever driver work it starts, until nothing is left, so
    // tx_frames() is final when send returns.
    hlx_sim::run_until_idle();
}

// Runs tshark over the pcap and returns its text output.
std::string tshark(const std::string &pcap, const std::string &args)
{
    // Standard error goes to /dev/null, so only dissector output comes back and a comparison with
    // "" sees nothing but matched frames.
    std::string cmd = "tshark -n -r " + pcap + " " + args + " 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (p && fgets(buf, sizeof(buf), p)) {
        out += buf;
    }
    if (p) {
        pclose(p);
    }
    return out;
}

// Splits on newlines; a final newline adds no empty entry, so the count equals the number of lines
// tshark printed.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
        out.push_back(l);
    }
    return out;
}

// Owns a temporary pcap path. mkstemp creates the file under a unique name, and the descriptor is
// closed at once because only the path goes to the simulator. close() must come before tshark
// reads the file; the destructor deletes it.
struct Capture {
    std::string path;
    Capture()
    {
        char p[] = "/tmp/hlx_tx_XXXXXX";
        int fd = mkstemp(p);
        ::close(fd);
        path = p;
        EXPECT_TRUE(hlx_chip_sim::pcap_open(path, false));
    }
    ~Capture()
    {
        std::remove(path.c_str());
    }
    void close()
    {
        hlx_chip_sim::pcap_close();
    }
};

// DS bits, then the header's addresses in order.
const char *kAddrFields = "-T fields -E separator=/s -e wlan.fc.ds -e wlan.addr";

// ---- Address rows --------------------------------------------------------------

struct ModeRow {
    // Input of one row: the setup to start, the frame's destination and source, and the value
    // passed as the fifth argument of hlx_wl_if_tx.
    const char *what;
    dp::Setup setup;
    const uint8_t *da;
    const uint8_t *sa;
    int is_apsta;
    // Expected: DS bits (tshark: 0x1 To-DS, 0x2 From-DS) and the addresses.
    const char *ds;
    const uint8_t *a1;
    const uint8_t *a2;
    const uint8_t *a3;
};

TEST(DriverTx, AddressesOfEveryModeRow)
{
    // Every To-DS row (0x01) expects the own address as address 2, and every From-DS row (0x02)
    // expects kSoftAp there. For "station", a frame to kHost from the own address goes out with
    // the AP as address 1 and kHost as address 3.
    const ModeRow rows[] = {
        {"station", dp::Setup::Station, kHost, dp::kOwn, 0, "0x01", dp::kAp, dp::kOwn, kHost},
        {"soft AP", dp::Setup::SoftAp, dp::kClient, dp::kOwn, 0, "0x02", dp::kClient, kSoftAp, dp::kOwn},
        {"both, from a soft-AP client towards the AP", dp::Setup::StationAndSoftAp, kHost, dp::kClient, 1, "0x01",
         dp::kAp, dp::kOwn, dp::kAp},
        {"both, from a known station", dp::Setup::StationAndSoftAp, kHost, dp::kClient, 0, "0x02", kHost, kSoftAp,
         dp::kClient},
        {"both, to a soft-AP client from the own address", dp::Setup::StationAndSoftAp, dp::kClient, dp::kOwn, 0,
         "0x02", dp::kClient, kSoftAp, kSoftAp},
        {"both, to the AP", dp::Setup::StationAndSoftAp, dp::kAp, dp::kOwn, 0, "0x01", dp::kAp, dp::kOwn, dp::kAp},
        {"both, neither known, bridged source", dp::Setup::StationAndSoftAp, kHost, kOther, 0, "0x02", kHost, kSoftAp,
         kOther},
        {"both, neither known, own source", dp::Setup::StationAndSoftAp, kHost, dp::kOwn, 0, "0x01", dp::kAp, dp::kOwn,
         kHost},
    };
    for (const ModeRow &r : rows) {
        SCOPED_TRACE(r.what);
        // Each row runs in a fresh process, so the driver and tx_frames() start empty and the
        // count of one below belongs to this row.
        dp::in_fresh_process([&r] {
            struct ieee80211_if_data *sdata = dp::start(r.setup);
            ASSERT_NE(sdata, nullptr);
            // Every setup but Station gives the soft-AP interface the distinct address kSoftAp, so
            // address 2 shows which interface sent the frame.
            if (r.setup != dp::Setup::Station) {
                std::memcpy(sdata->addr2, kSoftAp, 6);
            }
            Capture cap;
            send(sdata, ether(r.da, r.sa, 0x0800, 64), r.is_apsta);
            cap.close();
            ASSERT_EQ(hlx_chip_sim::tx_frames().size(), 1u);
            std::vector<std::string> out = lines(tshark(cap.path, kAddrFields));
            ASSERT_EQ(out.size(), 1u);
            // With kAddrFields, tshark prints the DS value, a space, then the addresses joined by
            // commas, e.g. "0x01 <AP>,<own>,<host>" for the station row.
            std::string want = std::string(r.ds) + " " + mac_text(r.a1) + "," + mac_text(r.a2) + "," + mac_text(r.a3);
            EXPECT_EQ(out[0], want);
        });
    }
}

TEST(DriverTx, SequenceNumbersStepAndEncapsulationFollowsTheType)
{
    dp::in_fresh_process([] {
        struct ieee80211_if_data *sdata = dp::start(dp::Setup::Station);
        Capture cap;
        // Five frames go out in this order: IPv4, ARP, type 0x8137, an 802.3 length frame and
        // EAPOL. The tshark columns below are sequence number, LLC type, OUI, DSAP and EAPOL type.
        send(sdata, ether(kHost, dp::kOwn, 0x0800, 100));
        Bytes arp = ether(kBcast, dp::kOwn, 0x0806, 0);
        Bytes arp_body = {0, 1, 8, 0, 6, 4, 0, 1, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 192, 168, 1, 20,
                          0, 0, 0, 0, 0, 0, 192, 168, 1, 10};
        arp.insert(arp.end(), arp_body.begin(), arp_body.end());
        send(sdata, arp);
        send(sdata, ether(kHost, dp::kOwn, 0x8137, 30, 0xFF));  // 802.1H bridge tunnel
        Bytes dot3 = ether(kHost, dp::kOwn, 0x0000, 0);  // 802.3 length frame: a configuration BPDU
        Bytes llc = {0x42, 0x42, 0x03};
        llc.insert(llc.end(), 35, 0);
        // Bytes 12 and 13 become a length instead of a type. Three LLC bytes plus 35 zeros give
        // 38, below 0x0600, so the frame is read as 802.3.
        dot3[12] = 0;
        dot3[13] = (uint8_t)llc.size();
        dot3.insert(dot3.end(), llc.begin(), llc.end());
        send(sdata, dot3);
        Bytes eapol = ether(dp::kAp, dp::kOwn, 0x888E, 0);
        Bytes body = {0x01, 0x01, 0x00, 0x00};  // EAPOL-Start
        eapol.insert(eapol.end(), body.begin(), body.end());
        send(sdata, eapol);
        cap.close();
        std::vector<std::string> out = lines(tshark(cap.path, "-T fields -E separator=, -e wlan.seq -e llc.type -e "
                                                              "llc.oui -e llc.dsap -e eapol.type"));
        ASSERT_EQ(out.size(), 5u);
        // The sequence number is the text before the first comma. Each later frame must be exactly
        // one higher, so no frame took or skipped a number.
        int first = std::stoi(out[0].substr(0, out[0].find(',')));
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(std::stoi(out[i].substr(0, out[i].find(','))), first + i) << out[i];
        }
        EXPECT_NE(out[0].find("0x0800"), std::string::npos) << out[0];
        EXPECT_NE(out[1].find("0x0806"), std::string::npos) << out[1];
        EXPECT_NE(out[2].find("0x8137"), std::string::npos) << out[2];
        // tshark prints the OUI in decimal: 0xF8 is 248.
        EXPECT_NE(out[2].find(",248,"), std::string::npos) << out[2];  // OUI 00:00:F8
        EXPECT_NE(out[3].find("0x42"), std::string::npos) << out[3];
        EXPECT_NE(out[4].find("0x888e"), std::string::npos) << out[4];
        // An empty result means no frame matched the filter for malformed packets or error-level
        // expert notes.
        EXPECT_EQ(tshark(cap.path, "-Y \"_ws.malformed || _ws.expert.severity == error\""), "");
    });
}

TEST(DriverTx, TsharkDecryptsCcmp)
{
    // The temporal key is the 16 bytes 0xA0 to 0xAF, the same key tshark is given below.
    Bytes key(16);
    for (size_t i = 0; i < 16; ++i) {
        key[i] = (uint8_t)(0xA0 + i);
    }
    dp::in_fresh_process([&key] {
        struct ieee80211_if_data *sdata = dp::start(dp::Setup::Station);
        sdata->pairwise_cipher = sdata->group_cipher = HLX_CIPHER_CCMP;
        dp::add_key(sdata, HLX_CIPHER_CCMP, key, 0, true, true, dp::station(sdata, dp::kAp));
        Capture cap;
        send(sdata, ether(kHost, dp::kOwn, 0x0800, 80, 0x11));
        send(sdata, ether(kHost, dp::kOwn, 0x0800, 90, 0x22));
        cap.close();
        ASSERT_EQ(hlx_chip_sim::tx_frames().size(), 2u);
        EXPECT_TRUE(hlx_chip_sim::tx_frames()[0].encrypted);
        // Hands the key to tshark as a "tk" entry of its 802.11 key table; the inner quotes are
        // escaped for the shell.
        std::string opts =
            "-o wlan.enable_decryption:TRUE -o \"uat:80211_keys:\\\"tk\\\",\\\"" + dp::to_hex(key) + "\\\"\" ";
        std::vector<std::string> out = lines(tshark(cap.path, opts + "-Y ip -T fields -e ip.src -e ip.dst -e wlan.ccmp.extiv"));
        ASSERT_EQ(out.size(), 2u) << "tshark could not decrypt";
        // Each line is source, destination and CCMP packet number, tab-separated. The values 1 and
        // 2 show the packet number starts at 1 and steps once per frame.
        EXPECT_EQ(out[0], "192.168.1.20\t192.168.1.10\t0x000000000001");
        EXPECT_EQ(out[1], "192.168.1.20\t192.168.1.10\t0x000000000002");
        EXPECT_EQ(tshark(cap.path, opts + "-Y \"_ws.malformed || _ws.expert.severity == error\""), "");
    });
}

// TKIP: tshark is given only the PMK and derives the PTK from the first two
// handshake messages (tkip_handshake.py, from the standard), which go
// through the capture before the station sends under that PTK.
TEST(DriverTx, TsharkDecryptsTkipAfterTheHandshake)
{
    // The script's path comes from this environment variable; without it the test stops here.
    const char *src = std::getenv("TORVIX_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    // Runs the script and collects its output, one "name value" pair per line.
    std::string out = [&] {
        std::string cmd = std::string("/usr/bin/python3 ") + src + "/tests/driver/tkip_handshake.py";
        FILE *p = popen(cmd.c_str(), "r");
        std::string text;
        char buf[1024];
        while (p && fgets(buf, sizeof(buf), p)) {
            text += buf;
        }
        if (p) {
            pclose(p);
        }
        return text;
    }();
    std::map<std::string, std::string> v;
    for (const std::string &l : lines(out)) {
        // The name is the text before the first space and the value is the rest. A line without a
        // space maps the whole line to itself, since npos + 1 is 0. The four names used are msg1,
        // msg2, key and pmk.
        v[l.substr(0, l.find(' '))] = l.substr(l.find(' ') + 1);
    }
    ASSERT_EQ(v.size(), 4u) << out;
    dp::in_fresh_process([&v] {
        struct ieee80211_if_data *sdata = dp::start(dp::Setup::Station);
        sdata->pairwise_cipher = sdata->group_cipher = HLX_CIPHER_TKIP;
        Capture cap;
        // Opens the capture path again, this time with the second argument true, before message 1
        // is injected, so that message is recorded under this setting.
        ASSERT_TRUE(hlx_chip_sim::pcap_open(cap.path, true));
        // Message 1 enters as a received frame. The fixture's record must then hold one EAPOL
        // frame, which shows the driver passed it up.
        EXPECT_EQ(hlx_chip_sim::inject_rx(dp::from_hex(v["msg1"])), hlx_chip_sim::RxResult::Filled);
        hlx_sim::run_until_idle();
        ASSERT_EQ(dp::g_record.eapol.size(), 1u);
        // Message 2 goes out as an ordinary 802.3 frame before any key is installed. That is why,
        // of the three transmitted frames, only the third is checked as encrypted.
        send(sdata, dp::from_hex(v["msg2"]));
        dp::add_key(sdata, HLX_CIPHER_TKIP, dp::from_hex(v["key"]), 0, true, true, dp::station(sdata, dp::kAp));
        send(sdata, ether(kHost, dp::kOwn, 0x0800, 80, 0x11));
        send(sdata, ether(kHost, dp::kOwn, 0x0800, 90, 0x22));
        cap.close();
        ASSERT_EQ(hlx_chip_sim::tx_frames().size(), 3u);
        EXPECT_TRUE(hlx_chip_sim::tx_frames()[2].encrypted);
        // tshark gets only the PMK, as a "wpa-psk" entry, and must derive the PTK from messages 1
        // and 2, so both have to be in the file.
        std::string opts = "-o wlan.enable_decryption:TRUE -o \"uat:80211_keys:\\\"wpa-psk\\\",\\\"" + v["pmk"] +
                           "\\\"\" ";
        std::vector<std::string> ip = lines(tshark(cap.path, opts + "-Y ip -T fields -e ip.src -e ip.dst -e wlan.tkip.extiv"));
        ASSERT_EQ(ip.size(), 2u) << "tshark could not decrypt";
        // The TKIP extended IVs of the two IP frames are 1 and 2.
        EXPECT_EQ(ip[0], "192.168.1.20\t192.168.1.10\t0x000000000001");
        EXPECT_EQ(ip[1], "192.168.1.20\t192.168.1.10\t0x000000000002");
        EXPECT_EQ(tshark(cap.path, opts + "-Y \"_ws.malformed || _ws.expert.severity == error\""), "");
    });
}

// tshark takes a temporal key for CCMP only; TKIP frames are checked with
// the engine's cipher (checked against the standard's vectors) and the
// Michael MIC the receive corpus checks against an independent Michael.
TEST(DriverTx, TkipFramesDecryptWithTheKey)
{
    // The key is the 32 bytes 0x20 to 0x3F. There is no capture here; the frames are read straight
    // from tx_frames().
    Bytes key(32);
    for (size_t i = 0; i < 32; ++i) {
        key[i] = (uint8_t)(0x20 + i);
    }
    dp::in_fresh_process([&key] {
        struct ieee80211_if_data *sdata = dp::start(dp::Setup::Station);
        sdata->pairwise_cipher = sdata->group_cipher = HLX_CIPHER_TKIP;
        dp::add_key(sdata, HLX_CIPHER_TKIP, key, 0, true, true, dp::station(sdata, dp::kAp));
        Bytes frame = ether(kHost, dp::kOwn, 0x0800, 80, 0x11);
        send(sdata, frame);
        // The same plaintext is sent twice, so the two frames differ only through the TSC.
        send(sdata, frame);
        ASSERT_EQ(hlx_chip_sim::tx_frames().size(), 2u);
        for (int i = 0; i < 2; ++i) {
            const Bytes &air = hlx_chip_sim::tx_frames()[i].frame;
            ASSERT_GT(air.size(), 32u);
            // The second IV byte is derived from the first: if byte 24 is 0x01, byte 25 must be
            // (0x01 | 0x20) & 0x7F = 0x21.
            EXPECT_EQ(air[25], ((air[24] | 0x20) & 0x7F)) << "WEP seed byte";
            EXPECT_EQ(air[27], 0x20) << "key id 0 with the extended IV";
            // Byte 26 is 1 for the first frame and 2 for the second.
            EXPECT_EQ(air[26], i + 1) << "TSC steps";
            Bytes plain;
            ASSERT_TRUE(hlx_chip_sim::tkip_decrypt(key.data(), air, 24, &plain));
            // Body: SNAP, the 802.3 payload, then 8 MIC bytes.
            ASSERT_EQ(plain.size(), 24 + 8 + 8 + (frame.size() - 14) + 8);
            // The bytes after the 14-byte Ethernet header must reappear unchanged from offset 40.
            EXPECT_TRUE(std::equal(frame.begin() + 14, frame.end(), plain.begin() + 24 + 8 + 8));
        }
    });
}

// ---- Mended bounds ------------------------------------------------------------

TEST(DriverTx, BoundsOfTheTransmitPath)
{
    dp::in_fresh_process([] {
        struct ieee80211_if_data *sdata = dp::start(dp::Setup::Station);
        // A payload of 1,611 bytes is too long; 1,610 goes out (open).
        send(sdata, ether(kHost, dp::kOwn, 0x0900, 1611));
        EXPECT_EQ(hlx_chip_sim::tx_frames().size(), 0u);
        send(sdata, ether(kHost, dp::kOwn, 0x0900, 1610));
        ASSERT_EQ(hlx_chip_sim::tx_frames().size(), 1u);
        // Gathered pieces beyond one buffer drop that frame only.
        hlx_sim::spawn("ip", 8, [sdata] {
            Bytes piece(1000, 0x33);
            hlx_wl_if_tx(sdata->wif, piece.data(), 1000, 0, 0, 0);
            hlx_wl_if_tx(sdata->wif, piece.data(), 1000, 0, 0, 0);
            hlx_wl_if_tx(sdata->wif, piece.data(), 10, 1, 0, 0);
        });
        hlx_sim::run_until_idle();
        EXPECT_EQ(hlx_chip_sim::tx_frames().size(), 1u);
        // A normal frame right afterwards still goes out, so the overflow did not hold back the
        // next frame.
        send(sdata, ether(kHost, dp::kOwn, 0x0800, 20));
        EXPECT_EQ(hlx_chip_sim::tx_frames().size(), 2u);
        // Raw frames: shorter than a header, or a body beyond the buffer.
        Bytes raw(24, 0);
        raw[0] = 0x08;
        // A length of 10 is below the 24-byte header, and 24 + 1,625 bytes is more than the
        // buffer. Both calls return -1, and the count stays at 2.
        EXPECT_EQ(ieee80211_send_data(sdata, raw.data(), 10, 0, 10), -1);
        Bytes big(24 + 1625, 0);
        big[0] = 0x08;
        EXPECT_EQ(ieee80211_send_data(sdata, big.data(), (u32)big.size(), 0, 10), -1);
        EXPECT_EQ(hlx_chip_sim::tx_frames().size(), 2u);
        // Zero-copy buffers: 0 and 1,625 bytes are refused without tx_sem.
        EXPECT_EQ(hlx_wifi_buffer_acquire(0), nullptr);
        EXPECT_EQ(hlx_wifi_buffer_acquire(1625), nullptr);
        // A return of 0 from acquiring with a timeout of 1 is the check that the refused buffer
        // requests left tx_sem free. It is released again so nothing later waits on it.
        EXPECT_EQ(hlx_os_sem_acquire(sdata->tx_sem, 1), 0);
        hlx_os_sem_release(sdata->tx_sem);
    });
}

TEST(DriverTx, SoftApGroupFramesNeedTheGroupKeyAndCarryItsIndex)
{
    dp::in_fresh_process([] {
        struct ieee80211_if_data *sdata = dp::start(dp::Setup::SoftAp);
        // The soft AP's ciphers live in the second pair of fields. With CCMP set there, a group
        // frame needs a group key.
        sdata->pairwise_cipher2 = sdata->group_cipher2 = HLX_CIPHER_CCMP;
        // No group key yet: a group frame is not sent in the clear.
        send(sdata, ether(kBcast, dp::kOwn, 0x0806, 28));
        EXPECT_EQ(hlx_chip_sim::tx_frames().size(), 0u);
        // Installs a 16-byte group key at index 3, tied to no station.
        dp::add_key(sdata, HLX_CIPHER_CCMP, Bytes(16, 0x55), 3, false, true, nullptr);
        send(sdata, ether(kBcast, dp::kOwn, 0x0806, 28));
        ASSERT_EQ(hlx_chip_sim::tx_frames().size(), 1u);
        const Bytes &f = hlx_chip_sim::tx_frames()[0].frame;
        ASSERT_GT(f.size(), 28u);
        // The key id is in the top two bits of the fourth byte after the header. Index 3 puts 0xC0
        // there, and 0xC0 >> 6 is 3.
        EXPECT_EQ(f[24 + 3] >> 6, 3) << "key id of group key 3";
        EXPECT_TRUE(hlx_chip_sim::tx_frames()[0].encrypted);
    });
}

TEST(DriverTx, ManagementFramesFitTheirBuffer)
{
    dp::in_fresh_process([] {
        struct ieee80211_if_data *sdata = dp::start(dp::Setup::Station);
        Bytes ie(400, 0xDD);
        // A 400-byte extra element makes the probe request too long for its buffer, so nothing is
        // sent. Without it, the same request goes out.
        ieee80211_send_probe_req(sdata, nullptr, (const u8 *)"net", 3, ie.data(), (u32)ie.size());
        EXPECT_EQ(hlx_chip_sim::tx_frames().size(), 0u);
        ieee80211_send_probe_req(sdata, nullptr, (const u8 *)"net", 3, nullptr, 0);
        ASSERT_EQ(hlx_chip_sim::tx_frames().size(), 1u);
        const Bytes &probe = hlx_chip_sim::tx_frames()[0].frame;
        // 0x40 is the probe-request frame control. Bytes 4 and 16 are addresses 1 and 3 of the
        // 24-byte header, and both must be broadcast.
        EXPECT_EQ(probe[0], 0x40);
        EXPECT_EQ(std::memcmp(&probe[4], kBcast, 6), 0);
        EXPECT_EQ(std::memcmp(&probe[16], kBcast, 6), 0);
        // Shared-key authentication without a default key sends nothing.
        ieee80211_send_auth(sdata, 3, 1, nullptr, 0, dp::kAp, 1);
        EXPECT_EQ(hlx_chip_sim::tx_frames().size(), 1u);
        Bytes whole(369, 0);
        // A 369-byte management frame is refused with -1.
        EXPECT_EQ(ieee80211_send_mgmt(sdata, whole.data(), (u32)whole.size()), -1);
        hlx_sim::run_until_idle();
        // Both buffers in flight: a third frame is not sent.
        hlx_chip_sim::tx_hold(true);
        ieee80211_send_deauth_disassoc(sdata, IEEE80211_STYPE_DEAUTH, dp::kOwn, dp::kAp, 3);
        ieee80211_send_deauth_disassoc(sdata, IEEE80211_STYPE_DISASSOC, dp::kOwn, dp::kAp, 3);
        ieee80211_send_deauth_disassoc(sdata, IEEE80211_STYPE_DEAUTH, dp::kOwn, dp::kAp, 3);
        hlx_chip_sim::tx_hold(false);
        HR_WRITE(HR_SEC_MTX_EN, 1);
        hlx_sim::run_until_idle();
        EXPECT_EQ(hlx_chip_sim::tx_frames().size(), 3u);
    });
}

TEST(DriverMgmt, TsharkReadsEveryManagementAndControlFrame)
{
    dp::in_fresh_process([] {
        struct ieee80211_if_data *sdata = dp::start(dp::Setup::Station);
        const char ssid[] = "home-net";
        // Copies eight bytes with no terminator; ssid_len carries the length.
        std::memcpy(sdata->mgd.ssid, ssid, 8);
        sdata->mgd.ssid_len = 8;
        sdata->bss_conf.aid = 5;
        Capture cap;
        // After each send, runs the tasks and then writes SEC_MGMT_TX_INT into the interrupt
        // status register, before the next frame is built.
        auto drain = [] {
            hlx_sim::run_until_idle();
            HR_WRITE(HR_SEC_INT_STATUS, SEC_MGMT_TX_INT);
        };
        ieee80211_send_probe_req(sdata, nullptr, (const u8 *)ssid, 8, nullptr, 0);
        drain();
        ieee80211_send_auth(sdata, 1, 0, nullptr, 0, dp::kAp, 0);
        drain();
        ieee80211_send_assoc(sdata);
        drain();
        ieee80211_send_nullfunc(sdata, 1);
        drain();
        ieee80211_send_pspoll(sdata);
        drain();
        ieee80211_send_deauth_disassoc(sdata, IEEE80211_STYPE_DISASSOC, dp::kOwn, dp::kAp, 8);
        drain();
        cap.close();
        ASSERT_EQ(hlx_chip_sim::tx_frames().size(), 6u);
        std::vector<std::string> out = lines(tshark(
            cap.path, "-T fields -E separator=/s -e wlan.fc.type_subtype -e wlan.ra -e wlan.ssid -e wlan.aid "
                      "-e wlan.fixed.reason_code -e wlan.fc.pwrmgt"));
        ASSERT_EQ(out.size(), 6u);
        // The expected subtypes, in order, are probe request 0x0004 to broadcast, authentication
        // 0x000b, association request 0x0000, null data 0x0024, PS-Poll 0x001a carrying AID 5, and
        // disassociation 0x000a with reason 8.
        EXPECT_EQ(out[0].substr(0, 22), "0x0004 ff:ff:ff:ff:ff:");
        EXPECT_NE(out[0].find("686f6d652d6e6574"), std::string::npos) << out[0];
        EXPECT_EQ(out[1].substr(0, 6), "0x000b");
        EXPECT_EQ(out[2].substr(0, 6), "0x0000");
        EXPECT_NE(out[2].find("686f6d652d6e6574"), std::string::npos) << out[2];
        EXPECT_EQ(out[3].substr(0, 6), "0x0024");
        EXPECT_EQ(out[4].substr(0, 6), "0x001a");
        EXPECT_NE(out[4].find(" 5 "), std::string::npos) << out[4];
        EXPECT_EQ(out[5].substr(0, 6), "0x000a");
        EXPECT_NE(out[5].find(" 0x0008 "), std::string::npos) << out[5];
        EXPECT_EQ(tshark(cap.path, "-Y \"_ws.malformed || _ws.expert.severity == error\""), "");
        // Sequence numbers of the management frames step one by one.
        std::vector<std::string> seq = lines(tshark(cap.path, "-Y \"wlan.fc.type_subtype != 0x001a\" -T fields -e wlan.seq"));
        ASSERT_EQ(seq.size(), 5u);
        for (size_t i = 1; i < seq.size(); ++i) {
            EXPECT_EQ(std::stoi(seq[i]), std::stoi(seq[i - 1]) + 1);
        }
    });
}

}  // namespace
