// Receive path against hostile hardware words and hostile frames: one row
// per fault (lengths, counts and addresses the engine reports, security
// header arithmetic, the FragAttacks class, A-MSDU bounds, the port check),
// then the replay, duplicate and port tables. After every row every receive
// buffer is back in the ring.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "chip_sim.h"
#include "data_plane_fixture.h"
#include "hlx_chip.h"
#include "hlx_wl_rx.h"
#include "hlx_wl_util.h"
#include "sim.h"

namespace {

using dp::Bytes;

// Host behind the AP, used as address 3 of frames from the AP, which is the source address the
// station sees.
const uint8_t kHost[6] = {0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
const Bytes kTk(16, 0x3A);
// Frame control words, written low byte first by header(). The protected, retry and more-fragments
// bits are ORed onto a base word.
constexpr u16 kFromDs = 0x0208;
constexpr u16 kToDs = 0x0108;
constexpr u16 kQosFromDs = 0x0288;
constexpr u16 kProtected = 0x4000;
constexpr u16 kRetry = 0x0800;
constexpr u16 kMoreFrags = 0x0400;

void put(Bytes &b, const uint8_t *p, size_t n)
{
    b.insert(b.end(), p, p + n);
}

// Builds the 24-byte data header: frame control and sequence control little-endian, a zero
// duration, and three 6-byte addresses. That 24 is the header length ccmp_from_ap passes to the
// cipher.
Bytes header(u16 fc, const uint8_t *a1, const uint8_t *a2, const uint8_t *a3, u16 sc)
{
    Bytes b = {(uint8_t)fc, (uint8_t)(fc >> 8), 0, 0};
    put(b, a1, 6);
    put(b, a2, 6);
    put(b, a3, 6);
    b.push_back((uint8_t)sc);
    b.push_back((uint8_t)(sc >> 8));
    return b;
}

// LLC/SNAP IPv4 (or another type) body of n payload bytes.
Bytes snap(size_t n, u16 type = 0x0800, uint8_t fill = 0x61)
{
    // An 8-byte LLC/SNAP header with the type big-endian, then n fill bytes, so snap(n) is n + 8
    // bytes long.
    Bytes b = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, (uint8_t)(type >> 8), (uint8_t)type};
    b.insert(b.end(), n, fill);
    return b;
}

// CCMP header for a 48-bit packet number. It holds counter bytes 0 and 1, a zero byte, the key-id
// octet with 0x20 set and keyid in its top two bits, then counter bytes 2 to 5. For pn
// 0x10000000000 only the last byte is nonzero (0x01).
Bytes ccmp_header(uint64_t pn, int keyid)
{
    return {(uint8_t)pn, (uint8_t)(pn >> 8), 0, (uint8_t)(0x20 | keyid << 6),
            (uint8_t)(pn >> 16), (uint8_t)(pn >> 24), (uint8_t)(pn >> 32), (uint8_t)(pn >> 40)};
}

// A CCMP data frame from the AP to the station, encrypted by the engine's
// cipher.
Bytes ccmp_from_ap(uint64_t pn, u16 sc, const Bytes &body, u16 extra_fc = 0, const uint8_t *a1 = dp::kOwn)
{
    // Address 1 defaults to the station's own address. The frame is assembled in plaintext, then
    // encrypted with kTk past the 24-byte header.
    Bytes f = header(kFromDs | kProtected | extra_fc, a1, dp::kAp, kHost, sc);
    Bytes h = ccmp_header(pn, 0);
    f.insert(f.end(), h.begin(), h.end());
    f.insert(f.end(), body.begin(), body.end());
    return hlx_chip_sim::ccmp_encrypt(kTk.data(), f, 24);
}

// Unprotected counterpart of ccmp_from_ap, always addressed to kOwn.
Bytes open_from_ap(u16 sc, const Bytes &body, u16 extra_fc = 0)
{
    Bytes f = header(kFromDs | extra_fc, dp::kOwn, dp::kAp, kHost, sc);
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// A started station whose AP entry holds kTk as CCMP key 0, the key ccmp_from_ap encrypts with.
struct ieee80211_if_data *station_with_ccmp()
{
    struct ieee80211_if_data *sdata = dp::start(dp::Setup::Station);
    sdata->pairwise_cipher = sdata->group_cipher = HLX_CIPHER_CCMP;
    dp::add_key(sdata, HLX_CIPHER_CCMP, kTk, 0, true, true, dp::station(sdata, dp::kAp));
    return sdata;
}

// Injects through the normal path, expecting the simulated ring to take the frame, then runs the
// driver until nothing is pending.
void inject(const Bytes &frame)
{
    EXPECT_EQ(hlx_chip_sim::inject_rx(frame), hlx_chip_sim::RxResult::Filled);
    hlx_sim::run_until_idle();
}

// Status words the engine writes for a frame, with sts4's cipher and
// decryption error chosen by the row.
void inject_raw(const Bytes &frame, int buffers = 1, uint32_t sts1 = 0, uint32_t sts4 = 0)
{
    // Starts from the words the simulator generates for the frame. A nonzero sts1 replaces word 1,
    // but word 4 is always overwritten, so the default 0 clears whatever cipher the simulator
    // reported. buffers is the count handed to the raw injection, which some rows set to 0 or 3.
    uint32_t sts[6];
    hlx_chip_sim::rx_status_words(frame.data(), frame.size(), hlx_chip_sim::RxMeta{}, sts);
    if (sts1) {
        sts[1] = sts1;
    }
    sts[4] = sts4;
    hlx_chip_sim::inject_rx_raw(sts, frame.data(), frame.size(), buffers);
    hlx_sim::run_until_idle();
}

// Status word 4 with only a 1 in its encryption-type field.
u32 tkip_sts4()
{
    return 1u << RX_STS_4_ENC_TYPE_SHIFT;
}

// One fault: a label for the trace, the steps run on a started station, and how many frames the IP
// stack must get from them.
struct Row {
    const char *fault;
    std::function<void(struct ieee80211_if_data *)> run;
    size_t delivered;  // frames the IP stack gets
};

const Row kRows[] = {
    {"data length beyond the buffer", [](struct ieee80211_if_data *) {
         // Word 1 is replaced with 0xFFF, which the row's label ties to a data length past the
         // buffer.
         inject_raw(open_from_ap(0x10, snap(40)), 1, 0xFFF);
     }, 0},
    {"buffer count 0 returns its control record", [](struct ieee80211_if_data *) {
         // A buffer count of zero; the row expects the control record back and nothing delivered.
         inject_raw(open_from_ap(0x10, snap(40)), 0);
     }, 0},
    {"frame spread over three buffers is not handled", [](struct ieee80211_if_data *) {
         // snap(2000) gives a 2032-byte frame (24 + 8 + 2000), reported as spread over three
         // buffers.
         inject_raw(open_from_ap(0x10, snap(2000)), 3);
     }, 0},
    {"buffer address outside the receive area", [](struct ieee80211_if_data *sdata) {
         EXPECT_EQ(hlx_chip_sim::inject_rx(open_from_ap(0x10, snap(40))), hlx_chip_sim::RxResult::Filled);
         // The descriptor is changed after a normal injection but before the driver runs. Its
         // second word (bytes 4 to 7) is rewritten, so the driver finds a different buffer address
         // there than the one the simulator wrote.
         u8 *desc = hlx_chip_mem(sdata->rx.curr_rx_desc, 12);
         hlx_chip_put_le32(desc + 4, (1u << 30) | 0x20000100u);  // the engine names a foreign buffer
         hlx_sim::run_until_idle();
     }, 0},
    {"data shorter than its header", [](struct ieee80211_if_data *) {
         // The 24-byte header is cut to 20 bytes, leaving no body at all.
         Bytes f = open_from_ap(0x10, {});
         f.resize(20);
         inject_raw(f);
     }, 0},
    {"header, IV and trailer longer than the frame (near-4 GB lengths)", [](struct ieee80211_if_data *sdata) {
         // Only the cipher is set, with no key installed. The frame is 24 header bytes, an 8-byte
         // IV and one more byte, 33 in all. That is too short to hold a TKIP body, MIC and ICV, so
         // subtracting those lengths in unsigned arithmetic would wrap toward 4 GB.
         sdata->pairwise_cipher = HLX_CIPHER_TKIP;
         Bytes f = header(kFromDs | kProtected, dp::kOwn, dp::kAp, kHost, 0x10);
         Bytes iv = {0x00, 0x20, 0x01, 0x20, 1, 0, 0, 0};
         f.insert(f.end(), iv.begin(), iv.end());
         f.push_back(0x55);  // one byte where IV, body and ICV should be
         inject_raw(f, 1, 0, tkip_sts4());
     }, 0},
    {"CCMP frame the engine decoded with another cipher", [](struct ieee80211_if_data *sdata) {
         // A plaintext CCMP-shaped frame: header, a CCMP header with counter 9, the body, and
         // eight zero bytes where the MIC goes. Status word 4 meanwhile reports the other cipher
         // type.
         sdata->pairwise_cipher = HLX_CIPHER_CCMP;
         Bytes f = header(kFromDs | kProtected, dp::kOwn, dp::kAp, kHost, 0x10);
         Bytes h = ccmp_header(9, 0);
         f.insert(f.end(), h.begin(), h.end());
         Bytes body = snap(40);
         f.insert(f.end(), body.begin(), body.end());
         f.insert(f.end(), 8, 0);
         inject_raw(f, 1, 0, tkip_sts4());
     }, 0},
    {"plaintext data while a pairwise key is installed", [](struct ieee80211_if_data *sdata) {
         // With a pairwise key installed, this unprotected frame must be refused. The test's
         // follow-up check also skips rows that leave such a key.
         sdata->pairwise_cipher = sdata->group_cipher = HLX_CIPHER_CCMP;
         dp::add_key(sdata, HLX_CIPHER_CCMP, kTk, 0, true, true, dp::station(sdata, dp::kAp));
         inject(open_from_ap(0x10, snap(40)));
     }, 0},
    {"A-MSDU subframe longer than what remains ends the walk", [](struct ieee80211_if_data *) {
         // Two subframes, each a 6-byte destination, a 6-byte source, a 2-byte big-endian length,
         // then the payload. The first is 14 + 18 = 32 bytes, already a multiple of 4, so the
         // resize pads nothing. The second announces 0x0514 bytes with only 18 present, so only
         // the first is expected.
         Bytes body;
         Bytes msdu = snap(10);
         put(body, dp::kOwn, 6);
         put(body, kHost, 6);
         body.push_back(0);
         body.push_back((uint8_t)msdu.size());
         body.insert(body.end(), msdu.begin(), msdu.end());
         body.resize((body.size() + 3) & ~size_t{3});
         put(body, dp::kOwn, 6);
         put(body, kHost, 6);
         body.push_back(0x05);  // 1,300 bytes announced, 18 present
         body.push_back(0x14);
         body.insert(body.end(), msdu.begin(), msdu.end());
         // Address 3 is the AP here. The two bytes pushed after the header are the QoS control
         // field.
         Bytes f = header(kQosFromDs, dp::kOwn, dp::kAp, dp::kAp, 0x10);
         f.push_back(0x80);  // A-MSDU present
         f.push_back(0);
         f.insert(f.end(), body.begin(), body.end());
         inject(f);
     }, 1},
    {"A-MSDU subframe under 8 bytes carries nothing", [](struct ieee80211_if_data *) {
         // The first subframe is 14 + 4 = 18 bytes, padded to 20. Its 4-byte payload is shorter
         // than an 8-byte LLC/SNAP header, so only the second, full subframe is expected.
         Bytes body;
         put(body, dp::kOwn, 6);
         put(body, kHost, 6);
         body.push_back(0);
         body.push_back(4);
         body.insert(body.end(), {1, 2, 3, 4});
         body.resize(20);
         Bytes msdu = snap(10);
         put(body, dp::kOwn, 6);
         put(body, kHost, 6);
         body.push_back(0);
         body.push_back((uint8_t)msdu.size());
         body.insert(body.end(), msdu.begin(), msdu.end());
         Bytes f = header(kQosFromDs, dp::kOwn, dp::kAp, dp::kAp, 0x10);
         f.push_back(0x80);
         f.push_back(0);
         f.insert(f.end(), body.begin(), body.end());
         inject(f);
     }, 1},
    {"A-MSDU whose first destination is an LLC/SNAP header (injection)", [](struct ieee80211_if_data *) {
         // A plain frame whose QoS field an attacker flipped: its body starts
         // AA:AA:03:00:00:00 and would split into attacker-chosen frames.
         Bytes inner = snap(60);
         // Read as an A-MSDU, the SNAP bytes at the start of inner would become the first
         // subframe's destination address; zero frames are expected.
         Bytes f = header(kQosFromDs, dp::kOwn, dp::kAp, kHost, 0x10);
         f.push_back(0x80);
         f.push_back(0);
         f.insert(f.end(), inner.begin(), inner.end());
         inject(f);
     }, 0},
    {"fragments under different keys are never joined", [](struct ieee80211_if_data *sdata) {
         sdata->pairwise_cipher = sdata->group_cipher = HLX_CIPHER_CCMP;
         dp::add_key(sdata, HLX_CIPHER_CCMP, kTk, 0, true, true, dp::station(sdata, dp::kAp));
         // The 108-byte body is split 50/58. The first fragment (sequence control 0x40, fragment
         // 0) carries More Fragments and counter 20.
         Bytes body = snap(100);
         Bytes first(body.begin(), body.begin() + 50), rest(body.begin() + 50, body.end());
         inject(ccmp_from_ap(20, 0x40, first, kMoreFrags));
         // Rekeyed: the same key slot, counters started over.
         Bytes other(16, 0x77);
         dp::add_key(sdata, HLX_CIPHER_CCMP, other, 0, true, true, dp::station(sdata, dp::kAp));
         Bytes f = header(kFromDs | kProtected, dp::kOwn, dp::kAp, kHost, 0x41);
         Bytes h = ccmp_header(21, 0);
         f.insert(f.end(), h.begin(), h.end());
         f.insert(f.end(), rest.begin(), rest.end());
         // Fragment 1 carries the next counter, 21, so only the key change keeps the pair from
         // being joined.
         inject(hlx_chip_sim::ccmp_encrypt(other.data(), f, 24));
     }, 0},
    {"fragments before a rekey never join one after it, even in the old key's record", [](struct ieee80211_if_data *sdata) {
         sdata->pairwise_cipher = sdata->group_cipher = HLX_CIPHER_CCMP;
         struct sta_info *ap = dp::station(sdata, dp::kAp);
         dp::add_key(sdata, HLX_CIPHER_CCMP, kTk, 0, true, true, ap);
         Bytes body = snap(100);
         inject(ccmp_from_ap(20, 0x40, Bytes(body.begin(), body.begin() + 50), kMoreFrags));
         // The key is removed and the same key installed again (its counter
         // starts over, below the next fragment's): nothing but the rekey
         // itself tells the two fragments apart when the new record reuses
         // the old one's memory.
         ASSERT_EQ(ieee80211_del_key(sdata, HLX_CIPHER_CCMP, 0, 1, ap), 0);
         // ieee80211_add_key is called directly instead of through dp::add_key. It gets a zeroed
         // parameter block marked pairwise and for transmit, holding kTk and addressed to the AP.
         iw_key_params p;
         std::memset(&p, 0, sizeof(p));
         p.pairwise = 1;
         p.set_tx = 1;
         p.key_len = (u32)kTk.size();
         std::memcpy(p.key, kTk.data(), kTk.size());
         std::memcpy(p.addr, ap->addr, 6);
         ASSERT_EQ(ieee80211_add_key(sdata, &p, HLX_CIPHER_CCMP, ap), 0);
         inject(ccmp_from_ap(21, 0x41, Bytes(body.begin() + 50, body.end())));
     }, 0},
    {"another station's rekey keeps our fragments", [](struct ieee80211_if_data *sdata) {
         sdata->pairwise_cipher = sdata->group_cipher = HLX_CIPHER_CCMP;
         dp::add_key(sdata, HLX_CIPHER_CCMP, kTk, 0, true, true, dp::station(sdata, dp::kAp));
         Bytes body = snap(100);
         inject(ccmp_from_ap(20, 0x40, Bytes(body.begin(), body.begin() + 50), kMoreFrags));
         const u8 other_sta[6] = {0x02, 0x99, 0x99, 0x99, 0x99, 0x01};
         // A soft-AP client entry beside the AP. Rekeying it must leave the AP's pending fragment
         // alone, so the two fragments join into one frame.
         struct sta_info *other = sta_info_add_with_mode(sdata, other_sta, STA_INFO_MODE_SOFTAP_CLIENT);
         ASSERT_NE(other, nullptr);
         dp::add_key(sdata, HLX_CIPHER_CCMP, Bytes(16, 0x31), 0, true, true, other);
         inject(ccmp_from_ap(21, 0x41, Bytes(body.begin() + 50, body.end())));
     }, 1},
    {"fragments with a gap in the packet numbers are never joined", [](struct ieee80211_if_data *sdata) {
         sdata->pairwise_cipher = sdata->group_cipher = HLX_CIPHER_CCMP;
         dp::add_key(sdata, HLX_CIPHER_CCMP, kTk, 0, true, true, dp::station(sdata, dp::kAp));
         Bytes body = snap(100);
         inject(ccmp_from_ap(20, 0x40, Bytes(body.begin(), body.begin() + 50), kMoreFrags));
         // Counter 22 after 20 skips 21, so the second fragment is not joined even though its
         // fragment number follows.
         inject(ccmp_from_ap(22, 0x41, Bytes(body.begin() + 50, body.end())));
     }, 0},
    {"a plaintext fragment never completes a protected one", [](struct ieee80211_if_data *sdata) {
         sdata->pairwise_cipher = sdata->group_cipher = HLX_CIPHER_CCMP;
         dp::add_key(sdata, HLX_CIPHER_CCMP, kTk, 0, true, true, dp::station(sdata, dp::kAp));
         Bytes body = snap(100);
         inject(ccmp_from_ap(20, 0x40, Bytes(body.begin(), body.begin() + 50), kMoreFrags));
         inject(open_from_ap(0x41, Bytes(body.begin() + 50, body.end())));
     }, 0},
    {"fragments that would overflow the first buffer", [](struct ieee80211_if_data *) {
         // The first fragment's body is snap(592), 600 bytes, and each later one adds 600, for
         // 1800 body bytes in all; the row expects nothing delivered.
         Bytes part(600, 0x42);
         Bytes first = snap(592);
         inject(open_from_ap(0x50, first, kMoreFrags));
         inject(open_from_ap(0x51, part, kMoreFrags));
         inject(open_from_ap(0x52, part));
     }, 0},
    {"a fragment 2.1 s after the first is not joined", [](struct ieee80211_if_data *) {
         Bytes body = snap(100);
         inject(open_from_ap(0x60, Bytes(body.begin(), body.begin() + 50), kMoreFrags));
         // Advances simulated time by 2,100,000 units, the 2.1 s of the row's label, between the
         // two fragments.
         hlx_sim::run_for(2'100'000);
         inject(open_from_ap(0x61, Bytes(body.begin() + 50, body.end())));
     }, 0},
    {"fragments in order are joined", [](struct ieee80211_if_data *) {
         // The same 50/58 split with no pause: sequence 6, fragments 0 and 1, joined into one
         // frame.
         Bytes body = snap(100);
         inject(open_from_ap(0x60, Bytes(body.begin(), body.begin() + 50), kMoreFrags));
         inject(open_from_ap(0x61, Bytes(body.begin() + 50, body.end())));
     }, 1},
    {"802.3 length frame keeps its 14-byte header", [](struct ieee80211_if_data *) {
         // A 10-byte LLC header that is not SNAP. The delivered frame must be 14 + 10 = 24 bytes,
         // with byte 13, the length field's low byte, equal to 10.
         Bytes llc = {0x42, 0x42, 0x03, 0, 0, 0, 0, 0, 0, 0};
         inject(open_from_ap(0x10, llc));
         ASSERT_EQ(dp::g_record.delivered.size(), 1u);
         EXPECT_EQ(dp::g_record.delivered[0].size(), 14u + llc.size());
         EXPECT_EQ(dp::g_record.delivered[0][13], llc.size());
     }, 1},
    {"body length that reads as an EtherType", [](struct ieee80211_if_data *) {
         // A 1536-byte (0x600) body would put the smallest EtherType value in an 802.3 length
         // field, so no length frame can carry it; the row expects refusal.
         inject(open_from_ap(0x10, Bytes(1536, 0x42)));
     }, 0},
};

TEST(DriverRxHostile, EveryFaultIsRefusedAndEveryBufferComesBack)
{
    // Each row runs in a fresh process on a new station. After it, the test checks the delivery
    // count and that every buffer is back in the ring.
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.fault);
        dp::in_fresh_process([&row] {
            struct ieee80211_if_data *sdata = dp::start(dp::Setup::Station);
            ASSERT_NE(sdata, nullptr);
            row.run(sdata);
            EXPECT_EQ(dp::g_record.delivered.size(), row.delivered);
            dp::expect_all_buffers_armed(sdata);
            // The ring still works after the fault.
            size_t before = dp::g_record.delivered.size();
            // Ciphers are cleared so a plain frame can pass. Rows that gave the AP a pairwise key
            // skip the check, since plaintext is refused then. Sequence control 0x700 is one no
            // row uses.
            sdata->pairwise_cipher = sdata->group_cipher = 0;
            if (!dp::station(sdata, dp::kAp)->ptk) {
                inject(open_from_ap(0x700, snap(20)));
                EXPECT_EQ(dp::g_record.delivered.size(), before + 1);
            }
            dp::expect_all_buffers_armed(sdata);
        });
    }
}

TEST(DriverRxHostile, TkipMicFailureIsReportedAndItsCounterNotKept)
{
    dp::in_fresh_process([] {
        struct ieee80211_if_data *sdata = dp::start(dp::Setup::Station);
        // A 32-byte TKIP key, installed for the AP.
        Bytes key(32, 0x11);
        sdata->pairwise_cipher = sdata->group_cipher = HLX_CIPHER_TKIP;
        dp::add_key(sdata, HLX_CIPHER_TKIP, key, 0, true, true, dp::station(sdata, dp::kAp));
        // Builds a TKIP frame for a 16-bit counter. The IV is counter byte 1, then (byte 1 | 0x20)
        // & 0x7F, then counter byte 0, then 0x20 for key 0 with the extended IV, then four zero
        // high bytes. The 38-byte body is followed by the given 8-byte MIC, and the whole frame is
        // encrypted.
        auto tkip = [&](u16 iv16, const Bytes &mic) {
            Bytes f = header(kFromDs | kProtected, dp::kOwn, dp::kAp, kHost, 0x10);
            Bytes iv = {(uint8_t)(iv16 >> 8), (uint8_t)(((iv16 >> 8) | 0x20) & 0x7F), (uint8_t)iv16, 0x20, 0, 0, 0, 0};
            f.insert(f.end(), iv.begin(), iv.end());
            Bytes body = snap(30);
            f.insert(f.end(), body.begin(), body.end());
            f.insert(f.end(), mic.begin(), mic.end());
            return hlx_chip_sim::tkip_encrypt(key.data(), f, 24);
        };
        inject(tkip(0x0100, Bytes(8, 0xEE)));  // forged MIC, far-ahead counter
        ASSERT_EQ(dp::g_record.mic_errors.size(), 1u);
        // The report names the source address (kHost, address 3 of a frame from the AP) and the AP
        // as BSSID, and marks the failure as not a group one.
        EXPECT_EQ(std::memcmp(dp::g_record.mic_errors[0].addr, kHost, 6), 0);
        EXPECT_EQ(std::memcmp(dp::g_record.mic_errors[0].bssid, dp::kAp, 6), 0);
        EXPECT_EQ(dp::g_record.mic_errors[0].group_mic_err, 0);
        EXPECT_TRUE(dp::g_record.delivered.empty());
        // The forged frame's counter was not stored: a lower one still passes
        // the replay check (and fails only its own MIC here).
        inject(tkip(0x0005, Bytes(8, 0xEE)));
        EXPECT_EQ(dp::g_record.mic_errors.size(), 2u);
        dp::expect_all_buffers_armed(sdata);
    });
}

// ---- Replay, duplicates, port ------------------------------------------------

TEST(DriverRxTables, CcmpReplayTable)
{
    // Each step sends a CCMP frame with the given counter and sequence control, optionally with
    // Retry set, and says whether it must reach the stack.
    struct Step {
        uint64_t pn;
        u16 sc;
        bool retry;
        bool delivered;
    };
    // The jump to 0x10000000000 (2^40) sets only the last counter byte of the header, so it checks
    // that the high bytes count. After it, 7 is below the stored counter and is refused.
    const Step steps[] = {
        {5, 0x10, false, true},
        {4, 0x20, false, false},  // older counter
        {5, 0x30, false, false},  // same counter, not a retransmission
        {5, 0x10, true, false},   // same counter, a retransmission: seen already
        {6, 0x40, false, true},
        {0x10000000000ull, 0x50, false, true},
        {7, 0x60, false, false},
    };
    dp::in_fresh_process([&] {
        struct ieee80211_if_data *sdata = station_with_ccmp();
        size_t expected = 0;
        for (const Step &s : steps) {
            // The expected count is cumulative, so a failure points at the first step that went
            // wrong.
            inject(ccmp_from_ap(s.pn, s.sc, snap(20), s.retry ? kRetry : 0));
            expected += s.delivered ? 1 : 0;
            EXPECT_EQ(dp::g_record.delivered.size(), expected) << "PN " << s.pn;
        }
        dp::expect_all_buffers_armed(sdata);
    });
}

TEST(DriverRxTables, DuplicateTable)
{
    struct Step {
        u16 sc;
        bool retry;
        bool delivered;
    };
    // Sequence control holds the fragment number in its low 4 bits and the sequence number above
    // them: 0x0100 is sequence 16, 0x0110 is 17, 0xFF50 is 4085 and 0x0010 is 1. A retried frame
    // is expected to be dropped only when it repeats the last sequence control seen, so sequence 1
    // after 4085 still passes.
    const Step steps[] = {
        {0x0100, false, true},
        {0x0100, true, false},  // retransmission of what came
        {0x0110, true, true},   // retry flag on a new frame
        {0xFF50, false, true},
        {0x0010, true, true},   // wrapped
        {0x0010, true, false},
    };
    dp::in_fresh_process([&] {
        struct ieee80211_if_data *sdata = dp::start(dp::Setup::Station);
        size_t expected = 0;
        for (const Step &s : steps) {
            inject(open_from_ap(s.sc, snap(20), s.retry ? kRetry : 0));
            expected += s.delivered ? 1 : 0;
            EXPECT_EQ(dp::g_record.delivered.size(), expected) << std::hex << s.sc;
        }
        dp::expect_all_buffers_armed(sdata);
    });
}

TEST(DriverRxTables, PortTable)
{
    // kPae is the 802.1X PAE group address. kStranger has no station entry in the soft AP.
    const uint8_t kPae[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x03};
    const uint8_t kStranger[6] = {0x06, 0x99, 0x99, 0x99, 0x99, 0x01};
    // Per row: the sender and destination of a frame to the soft AP, its EtherType, and whether
    // the client stays authorized. It also gives the expected counts of IP deliveries, EAPOL
    // records (plus the mode the first one carries) and unknown-sender reports.
    struct Row {
        const char *what;
        const uint8_t *sender;
        const uint8_t *da;
        u16 type;
        bool authorized;
        size_t ip;
        size_t eapol;
        int eapol_mode;
        size_t unknown;
    };
    // From an unauthorized client, EAPOL reaches the EAPOL path only when addressed to the AP
    // itself or the PAE group address, and IPv4 never reaches the stack. The stranger's frame is
    // counted as coming from an unknown sender instead.
    const Row rows[] = {
        {"EAPOL from an unauthorized client to the soft AP", dp::kClient, dp::kOwn, 0x888E, false, 0, 1, 4, 0},
        {"EAPOL to the PAE group address", dp::kClient, kPae, 0x888E, false, 0, 1, 4, 0},
        {"EAPOL to another host", dp::kClient, kHost, 0x888E, false, 0, 0, 0, 0},
        {"IPv4 from an unauthorized client", dp::kClient, kHost, 0x0800, false, 0, 0, 0, 0},
        {"IPv4 from an authorized client", dp::kClient, kHost, 0x0800, true, 1, 0, 0, 0},
        {"EAPOL from a station not in the table", kStranger, dp::kOwn, 0x888E, true, 0, 0, 0, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        dp::in_fresh_process([&r] {
            struct ieee80211_if_data *sdata = dp::start(dp::Setup::SoftAp);
            struct sta_info *client = dp::station(sdata, dp::kClient);
            // Only the dp::kClient entry is changed. The stranger's row marks itself authorized,
            // and its sender has no entry anyway.
            if (!r.authorized) {
                client->flags &= ~(u32)WLAN_STA_AUTHORIZED;
            }
            // A To-DS frame: address 1 is the soft AP, address 2 the sender, and address 3 the
            // final destination.
            Bytes f = header(kToDs, dp::kOwn, r.sender, r.da, 0x10);
            Bytes body = snap(30, r.type);
            f.insert(f.end(), body.begin(), body.end());
            inject(f);
            EXPECT_EQ(dp::g_record.delivered.size(), r.ip);
            EXPECT_EQ(dp::g_record.eapol.size(), r.eapol);
            if (r.eapol) {
                EXPECT_EQ(dp::g_record.eapol_modes[0], r.eapol_mode);
            }
            EXPECT_EQ(dp::g_record.unknown_senders.size(), r.unknown);
            dp::expect_all_buffers_armed(sdata);
        });
    }
}

}  // namespace
