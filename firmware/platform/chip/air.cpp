// Air side of the simulated MAC and security engine: receive filters, the
// engine's decryption into the receive ring, the transmit rings with
// encryption, write-back and capture, beacons at their transmission times,
// and the pcap tap.
#include <cstdio>
#include <cstring>
#include <deque>

#include "chip_internal.h"
#include "chip_sim.h"
#include "hlx_chip.h"
#include "sim.h"

namespace hlx_chip_sim {
namespace {

using detail::raw;
using detail::raw8;

// Simulates the chip's radio side: received frames and transmit descriptor rings, driven by
// register writes and by test calls. inject_rx runs a frame through the address filters, optional
// pcap capture and the security engine's decryption, prefixes six status words and delivers it
// into armed receive descriptors. A frame that finds no room is queued, up to the configured
// buffer count, until the driver re-enables reception. air_on_write reacts to register writes: it
// moves ring cursors, walks the data and management rings, drains the queue and reschedules
// beacons. A ring walk reads each owned descriptor, encrypts the frame when asked, records it with
// an outcome from the test's callback, writes a status record back and raises the interrupt. All
// of this state sits in one Air instance, which air_reset returns to its defaults.
constexpr uint32_t kBufSize = 1624;
constexpr uint32_t kMaxBuffers = 3;
constexpr uint32_t kRingLimit = 64;  // links followed before a ring is taken as broken
constexpr unsigned kWriteBackSlots = 32;
constexpr uint32_t kWriteBackSize = 20;
constexpr uint32_t kWbXmitOk = 1u << 24;
constexpr uint32_t kWbRetryOverLimit = 1u << 25;
constexpr uint32_t kWbAckTimeout = 1u << 28;

enum Ring { kData = 0, kMgmt = 1 };

// rx_waiting and rx_waiting_count are pushed and popped together, so entry k of one belongs to
// entry k of the other.
struct Air {
    std::deque<std::vector<uint8_t>> rx_waiting;  // status words and frame, with the count field
    std::deque<int> rx_waiting_count;
    size_t rx_lost = 0;
    // Next receive descriptor to fill; set from the base register and advanced past each filled
    // chain.
    uint32_t rx_cur = 0;
    uint32_t tx_cur[2] = {0, 0};
    // Set when a walk was refused because of a hold or a disabled transmitter, so the walk can be
    // replayed later.
    bool tx_pending[2] = {false, false};
    bool tx_hold = false;
    // Bitmap slot where the next write-back search starts, giving round-robin use of the 32 slots.
    unsigned wb_next = 0;
    std::vector<TxFrame> frames;
    std::function<TxOutcome(const TxFrame &)> outcome;
    std::function<void(const TxFrame &)> sink;
    FILE *pcap = nullptr;
    bool pcap_rx = false;
    bool beacons = false;
    uint64_t beacon_gen = 0;      // a scheduled beacon fires only while its generation is current
    uint64_t beacon_period_us = 0;  // of the schedule in force (0: none)
    uint32_t beacon_desc = 0;
    uint16_t beacon_seq = 0;  // the MAC numbers beacons itself: the driver leaves the field 0
};

Air &air()
{
    // Function-local static: built on first use and shared by every function here.
    static Air a;
    return a;
}

uint32_t le32(const uint8_t *p)
{
    return hlx_chip_get_le32(p);
}

bool is_group(const uint8_t *addr)
{
    return addr[0] & 1;
}

uint16_t frame_control(const uint8_t *f)
{
    return uint16_t(f[0] | f[1] << 8);
}

// Header length of a data or management frame as the engine parses it.
size_t header_length(const uint8_t *f, size_t len)
{
    // Starts from the 24-byte three-address header. A data frame with both DS bits set adds a
    // fourth address (6), the QoS subtype bit adds 2, and with QoS the order bit adds a 4-byte HT
    // control. A management frame with the order bit adds 4. For example, a QoS data frame with
    // both DS bits gives 24+6+2 = 32; a result longer than len gives 0.
    uint16_t fc = frame_control(f);
    size_t n = 24;
    if ((fc & 0x000C) == 0x0008) {
        if ((fc & 0x0300) == 0x0300) {
            n += 6;
        }
        if (fc & 0x0080) {
            n += 2;
            if (fc & 0x8000) {
                n += 4;
            }
        }
    } else if ((fc & 0x000C) == 0x0000 && (fc & 0x8000)) {
        n += 4;
    }
    return n <= len ? n : 0;
}

// ---- Address filters ----------------------------------------------------------

bool filter_bit(uint32_t low_reg, const uint8_t *addr)
{
    // The address hash picks one of 64 bits spread over two registers: h = 37 reads bit 5 of the
    // word at low_reg + 4.
    uint32_t h = hlx_chip_addr_hash(addr);
    uint32_t word = raw(h < 32 ? low_reg : low_reg + 4);
    return (word >> (h & 31)) & 1u;
}

bool reg_addr_equals(uint32_t low_reg, const uint8_t *addr)
{
    uint32_t lo = raw(low_reg);
    uint32_t hi = raw(low_reg + 4);
    // The address is stored little-endian: four bytes in the low register, then the two low bytes
    // of the high one.
    const uint8_t mine[6] = {uint8_t(lo), uint8_t(lo >> 8), uint8_t(lo >> 16), uint8_t(lo >> 24), uint8_t(hi),
                             uint8_t(hi >> 8)};
    return std::memcmp(mine, addr, 6) == 0;
}

bool passes_filters(const uint8_t *f, size_t len)
{
    uint32_t ctrl = raw(HR_MAC_CTRL);
    // Listen mode passes everything, and so does a frame too short to hold a whole first address.
    if ((ctrl & PAX_LISTEN_MODE) || len < 10) {
        return true;
    }
    const uint8_t *a1 = f + 4;
    // The second address is used only when the frame holds all 16 bytes up to its end.
    const uint8_t *a2 = len >= 16 ? f + 10 : nullptr;
    // The transmitter hash filter is checked before any receiver-address rule, so it applies to
    // unicast and group frames alike.
    if ((ctrl & PAX_TA_RX_EN) && a2 && !filter_bit(HR_MAC_TA_FLT_LOW, a2)) {
        return false;
    }
    static const uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (std::memcmp(a1, kBroadcast, 6) == 0) {
        // Broadcast is filtered by its transmitter's hash, not by its receiver.
        return !a2 || filter_bit(HR_MAC_BROADCAST_HLT_LOW, a2);
    }
    if (is_group(a1)) {
        return (ctrl & PAX_MULTICAST_ALL_PASS) || filter_bit(HR_MAC_MULTICAST_FLT_LOW, a1);
    }
    // A unicast frame must be addressed to the station, or to BSSID 1 while that register is
    // enabled.
    return reg_addr_equals(HR_MAC_STA_ADDR_LOW, a1) ||
           (raw(HR_MAC_BSSID_EN) != 0 && reg_addr_equals(HR_MAC_BSSID_1_LOW, a1));
}

// ---- Key tables -------------------------------------------------------------------

int find_slot(const uint8_t *addr)
{
    static const uint8_t kZero[6] = {};
    // An all-zero address is reported as no slot and never compared with the table.
    if (std::memcmp(addr, kZero, 6) == 0) {
        return -1;
    }
    for (unsigned i = 0; i < SEC_MAC_TABLE_SLOTS; ++i) {
        // Slots 0 to 15 start at offsets 0 to 15 and later slots at 0x60 onward; byte k of an
        // address lies 16 bytes after byte k-1. Slot 17 thus reads base + 0x61, + 0x71, and so on.
        uint32_t base = HR_SEC_MAC_TABLE_ADDR + (i < 16 ? i : 0x60 + (i - 16));
        bool same = true;
        for (unsigned k = 0; k < 6 && same; ++k) {
            same = raw8(base + k * 16) == addr[k];
        }
        if (same) {
            return int(i);
        }
    }
    return -1;
}

uint32_t key_info(int slot)
{
    // One 32-bit key info word per slot, which callers split into two 16-bit halves.
    return raw(HR_SEC_KEY_CTRL_BASE_ADDR + 4u * unsigned(slot));
}

// 16-byte temporal key stored reversed at a table entry.
void reversed_key(uint32_t entry_addr, uint8_t tk[16])
{
    for (int j = 0; j < 16; ++j) {
        // Table byte j lands at tk[15 - j], so the last table byte becomes the first key byte.
        tk[15 - j] = raw8(entry_addr + uint32_t(j));
    }
}

// bytes holds up to 16 key bytes; len says how many are used: 5 or 13 for WEP, 16 otherwise.
struct Key {
    int cipher = -1;  // 0 WEP, 1 TKIP, 2 CCMP, -1 none
    uint8_t bytes[16] = {};
    size_t len = 0;
};

// Key of a TKIP/CCMP key location (0-31 pairwise entry, 32 + n group entry n).
bool location_key(unsigned location, Key *key)
{
    // location_key leaves cipher as it is, so each caller sets it after a success; locations
    // beyond the group entries give false.
    if (location < SEC_KEY_LOCATION_GROUP) {
        reversed_key(HR_SEC_UNI_KEY_TBL_ADDR + location * SEC_UNI_KEY_ENTRY_SIZE, key->bytes);
    } else if (location - SEC_KEY_LOCATION_GROUP < SEC_GROUP_KEY_ENTRIES) {
        reversed_key(HR_SEC_MUL_KEY_TBL_ADDR + (location - SEC_KEY_LOCATION_GROUP) * SEC_GROUP_KEY_ENTRY_SIZE,
                     key->bytes);
    } else {
        return false;
    }
    key->len = 16;
    return true;
}

bool wep_entry_key(unsigned entry, bool long_key, Key *key)
{
    // Eight WEP entries, read from the group key table at the WEP entry stride.
    if (entry >= 8) {
        return false;
    }
    key->cipher = 0;
    key->len = long_key ? 13 : 5;
    for (size_t j = 0; j < key->len; ++j) {
        key->bytes[j] = raw8(HR_SEC_MUL_KEY_TBL_ADDR + entry * SEC_WEP_KEY_ENTRY_SIZE + uint32_t(j));
    }
    return true;
}

// Key for a received protected frame, as the engine picks it.
Key rx_key(const uint8_t *f, const uint8_t *iv)
{
    Key key;
    // The key ID sits in the top two bits of the fourth IV byte and the extended IV flag in bit 5
    // of that byte.
    unsigned keyid = iv[3] >> 6;
    bool ext_iv = iv[3] & 0x20;
    bool group = is_group(f + 4);
    int slot = find_slot(f + 10);
    uint32_t ctrl = raw(HR_SEC_CTRL_0);
    // Without an extended IV the frame is taken as WEP.
    if (!ext_iv) {
        if (!group && slot >= 0) {
            // A known unicast sender's key info decides: IDs 0 and 1 use the low half, 2 and 3 the
            // high half, and the odd or even presence bit must be set. Key ID 3 with location
            // GROUP + 1 reads WEP entry 2*1 + 1 = 3.
            uint32_t half = (key_info(slot) >> (keyid >= 2 ? 16 : 0)) & 0xFFFF;
            uint32_t present = (keyid & 1) ? SEC_KEYINFO_WEP_ODD : SEC_KEYINFO_WEP_EVEN;
            unsigned loc = half & SEC_KEYINFO_LOCATION_MASK;
            if ((half & present) && loc >= SEC_KEY_LOCATION_GROUP) {
                wep_entry_key(2 * (loc - SEC_KEY_LOCATION_GROUP) + (keyid & 1), half & SEC_KEYINFO_WEP_LONG, &key);
            }
            return key;
        }
        // Otherwise a default WEP key is used only when bit keyid of the control register is set
        // and the engine's cipher type is 0.
        if ((ctrl & (1u << keyid)) && ((ctrl & SEC_CTRL_ENC_TYPE_MASK) >> SEC_CTRL_ENC_TYPE_SHIFT) == 0) {
            wep_entry_key(keyid, ctrl & SEC_CTRL_WEP_128, &key);
        }
        return key;
    }
    uint32_t half = 0;
    if (slot >= 0) {
        // With an extended IV, the key ID's low bit alone picks the half: IDs 0 and 2 use the low
        // half, 1 and 3 the high.
        half = (key_info(slot) >> ((keyid & 1) * 16)) & 0xFFFF;
    }
    // The slot's key needs the valid bit and a nonzero cipher; a group frame also needs a
    // group-table location.
    bool slot_key = (half & SEC_KEYINFO_VALID) && (half & SEC_KEYINFO_CIPHER_MASK) &&
                    (!group || (half & SEC_KEYINFO_LOCATION_MASK) >= SEC_KEY_LOCATION_GROUP);
    if (slot_key) {
        key.cipher = (half & SEC_KEYINFO_CCMP) ? 2 : 1;
        if (!location_key(half & SEC_KEYINFO_LOCATION_MASK, &key)) {
            key.cipher = -1;
        }
        return key;
    }
    if (group && (ctrl & SEC_CTRL_GROUP_VALID_MASK)) {
        unsigned cipher = (ctrl & SEC_CTRL_ENC_TYPE_MASK) >> SEC_CTRL_ENC_TYPE_SHIFT;
        // Fallback group key from the control register: key ID 2 maps to group entry 0, while IDs
        // 1 and 3 keep their own entries.
        unsigned entry = keyid == 2 ? 0 : keyid;
        if ((cipher == 1 || cipher == 2) && location_key(SEC_KEY_LOCATION_GROUP + entry, &key)) {
            key.cipher = int(cipher);
        }
    }
    return key;
}

// Decrypts a received frame in place as the engine would; returns the
// status bits of sts4 it sets.
uint32_t engine_receive(std::vector<uint8_t> &frame)
{
    // Bit 0x4000 of the frame control is the Protected flag; an unprotected frame, or the
    // no-encryption mode, leaves the frame untouched and no status bits set.
    if (frame.size() < 24 || !(frame_control(frame.data()) & 0x4000)) {
        return 0;
    }
    if ((raw(HR_SEC_CTRL_0) & SEC_CTRL_MODE_MASK) == SEC_CTRL_MODE_NO_ENC) {
        return 0;
    }
    size_t hdr_len = header_length(frame.data(), frame.size());
    // At least eight bytes must follow the header, enough for the longest IV field that rx_key and
    // the decryptors read.
    if (hdr_len == 0 || frame.size() < hdr_len + 8) {
        return RX_STS_4_DECRYPT_ERR;
    }
    Key key = rx_key(frame.data(), frame.data() + hdr_len);
    if (key.cipher < 0) {
        return RX_STS_4_DECRYPT_ERR;
    }
    std::vector<uint8_t> plain;
    bool ok = false;
    // The trailer stays 4 bytes for WEP and TKIP; CCMP below changes it to 8.
    size_t trailer = 4;
    if (key.cipher == 0) {
        ok = wep_decrypt(key.bytes, key.len, frame, hdr_len, &plain);
    } else if (key.cipher == 1) {
        ok = tkip_decrypt(key.bytes, frame, hdr_len, &plain);
    } else {
        ok = ccmp_decrypt(key.bytes, frame, hdr_len, &plain);
        trailer = 8;
    }
    uint32_t sts4 = uint32_t(key.cipher) << RX_STS_4_ENC_TYPE_SHIFT;
    if (!ok) {
        // Only CCMP reports a failure as a MIC error too; in every failure case the frame stays as
        // received.
        return sts4 | RX_STS_4_DECRYPT_ERR | (key.cipher == 2 ? RX_STS_4_MIC_ERR : 0);
    }
    // The trailer stays as received behind the plaintext body.
    plain.insert(plain.end(), frame.end() - long(trailer), frame.end());
    frame = std::move(plain);
    return sts4;
}

// ---- Receive ring ---------------------------------------------------------------

uint32_t next_rx_desc(uint32_t desc)
{
    // Word 2 of a receive descriptor links to the next; a descriptor outside chip RAM yields 0.
    const uint8_t *d = hlx_chip_mem(desc, 12);
    return d ? le32(d + 8) : 0;
}

// Fills the bytes (status and frame) into armed descriptors; false when not
// enough of them are armed.
bool fill_ring(const std::vector<uint8_t> &bytes, int count_field)
{
    Air &a = air();
    // Buffers needed by rounding up: 2000 bytes need 2 buffers of 1624, and an empty chain still
    // takes 1.
    uint32_t needed = uint32_t((bytes.size() + kBufSize - 1) / kBufSize);
    if (needed == 0) {
        needed = 1;
    }
    uint32_t descs[kMaxBuffers];
    uint32_t desc = a.rx_cur;
    // Every needed descriptor is checked first, so a chain is written whole or not at all.
    for (uint32_t i = 0; i < needed; ++i) {
        uint8_t *d = hlx_chip_mem(desc, 12);
        if (!d || !(le32(d) & SEC_RXBD_VALID)) {
            return false;
        }
        descs[i] = desc;
        desc = le32(d + 8);
    }
    for (uint32_t i = 0; i < needed; ++i) {
        uint8_t *d = hlx_chip_mem(descs[i], 12);
        uint32_t buf = le32(d + 4) & SEC_RXBD_ADDR_MASK;
        size_t off = size_t(i) * kBufSize;
        size_t chunk = std::min<size_t>(kBufSize, bytes.size() - off);
        if (uint8_t *p = hlx_chip_mem(buf, uint32_t(chunk))) {
            std::memcpy(p, bytes.data() + off, chunk);
        }
        // Each descriptor of the chain carries the 2-bit count of buffers used, then loses VALID,
        // which hands it back to the driver.
        hlx_chip_put_le32(d + 4, buf | (uint32_t(count_field) & 3u) << SEC_RXBD_COUNT_SHIFT);
        hlx_chip_put_le32(d, le32(d) & ~SEC_RXBD_VALID);
    }
    // The cursor moves to the link after the last used descriptor.
    a.rx_cur = next_rx_desc(descs[needed - 1]);
    raw(HR_SEC_INT_STATUS) |= SEC_RX_INT;
    detail::update_lines();
    return true;
}

size_t mac_rx_buffers()
{
    // Low byte of the buffer config caps the waiting queue; 0 counts as 1.
    uint32_t n = raw(HR_MEM_BUF_NUM_CFG) & 0xFF;
    return n ? n : 1;
}

RxResult deliver(std::vector<uint8_t> bytes, int count_field)
{
    Air &a = air();
    // More than three buffers (4872 bytes) cannot be placed and is counted as lost.
    if (bytes.size() > kMaxBuffers * kBufSize) {
        ++a.rx_lost;
        return RxResult::Lost;
    }
    // A direct fill is tried only while nothing is waiting, so frames never overtake queued ones.
    if (a.rx_waiting.empty() && raw(HR_SEC_RX_EN) == 1 && fill_ring(bytes, count_field)) {
        return RxResult::Filled;
    }
    if (a.rx_waiting.size() >= mac_rx_buffers()) {
        ++a.rx_lost;
        return RxResult::Lost;
    }
    a.rx_waiting.push_back(std::move(bytes));
    a.rx_waiting_count.push_back(count_field);
    return RxResult::Waiting;
}

void drain_waiting()
{
    Air &a = air();
    // Stops at the first entry that does not fit, keeping the rest queued in order.
    while (!a.rx_waiting.empty() && raw(HR_SEC_RX_EN) == 1 &&
           fill_ring(a.rx_waiting.front(), a.rx_waiting_count.front())) {
        a.rx_waiting.pop_front();
        a.rx_waiting_count.pop_front();
    }
}

int buffers_for(size_t bytes)
{
    return int(std::max<size_t>(1, (bytes + kBufSize - 1) / kBufSize));
}

// ---- Pcap --------------------------------------------------------------------------

void put16(std::vector<uint8_t> &v, uint16_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}

void put32(std::vector<uint8_t> &v, uint32_t x)
{
    put16(v, uint16_t(x));
    put16(v, uint16_t(x >> 16));
}

bool is_cck(uint8_t code)
{
    // In the 500 kb/s units these are 1, 2, 5.5 and 11 Mb/s.
    return code == 0x02 || code == 0x04 || code == 0x0B || code == 0x16;
}

int channel_freq(int ch)
{
    // Channel 1 gives 2412 MHz; channel 14 is the one exception, at 2484.
    return ch == 14 ? 2484 : 2407 + 5 * ch;
}

void pcap_write(const std::vector<uint8_t> &frame, uint8_t rate_code, int channel, bool has_signal, int rssi)
{
    Air &a = air();
    if (!a.pcap) {
        return;
    }
    bool ht = rate_code >= 0x80;
    // Radiotap present bits: 1 flags, 2 rate, 3 channel, 5 signal in dBm, 19 MCS. HT rate codes
    // take MCS in place of the rate.
    uint32_t present = (1u << 1) | (ht ? (1u << 19) : (1u << 2));
    if (channel > 0) {
        present |= 1u << 3;
    }
    if (has_signal) {
        present |= 1u << 5;
    }
    std::vector<uint8_t> rt = {0, 0, 0, 0};
    put32(rt, present);
    rt.push_back(0);  // flags: no FCS at the end
    if (!ht) {
        rt.push_back(rate_code);  // legacy rate codes are in 500 kb/s units
    }
    if (channel > 0) {
        // The channel field is 2-byte aligned: a legacy header with flags and rate is 10 bytes
        // long, so no pad is needed; an HT header with only flags is 9 bytes long and needs one.
        if (rt.size() & 1) {
            rt.push_back(0);
        }
        put16(rt, uint16_t(channel_freq(channel)));
        // 0x0080 marks 2 GHz, with 0x0020 for CCK rates or 0x0040 otherwise.
        put16(rt, uint16_t(0x0080 | (!ht && is_cck(rate_code) ? 0x0020 : 0x0040)));
    }
    if (has_signal) {
        rt.push_back(uint8_t(int8_t(rssi)));
    }
    if (ht) {
        rt.push_back(0x02);  // known: MCS index
        rt.push_back(0);
        rt.push_back(uint8_t(rate_code & 0x1F));
    }
    // Total radiotap length goes into bytes 2 and 3 once all fields are in.
    rt[2] = uint8_t(rt.size());
    rt[3] = uint8_t(rt.size() >> 8);
    uint64_t t = hlx_sim::now_us();
    std::vector<uint8_t> rec;
    // Record header: seconds and microseconds of simulated time, then captured and original
    // length, both the full record.
    put32(rec, uint32_t(t / 1000000));
    put32(rec, uint32_t(t % 1000000));
    put32(rec, uint32_t(rt.size() + frame.size()));
    put32(rec, uint32_t(rt.size() + frame.size()));
    rec.insert(rec.end(), rt.begin(), rt.end());
    rec.insert(rec.end(), frame.begin(), frame.end());
    std::fwrite(rec.data(), 1, rec.size(), a.pcap);
    // Flushed per record so the capture can be read while the simulation runs.
    std::fflush(a.pcap);
}

// ---- Transmit rings -------------------------------------------------------------------

bool tx_key(uint32_t ctrl1, Key *key)
{
    // A WEP descriptor must name a group location; the odd bit picks the second entry of its pair,
    // so location GROUP + 2 with odd set gives entry 5.
    unsigned cipher = (ctrl1 & SEC_TXBD_CTRL1_ENC_MASK) >> SEC_TXBD_CTRL1_ENC_SHIFT;
    unsigned loc = (ctrl1 & SEC_TXBD_CTRL1_SLOT_MASK) >> SEC_TXBD_CTRL1_SLOT_SHIFT;
    if (cipher == 0) {
        if (loc < SEC_KEY_LOCATION_GROUP) {
            return false;
        }
        unsigned entry = 2 * (loc - SEC_KEY_LOCATION_GROUP) + ((ctrl1 & SEC_TXBD_CTRL1_WEP_ODD) ? 1 : 0);
        return wep_entry_key(entry, ctrl1 & SEC_TXBD_CTRL1_WEP_128, key);
    }
    // Cipher codes above 2 have no key.
    if (cipher > 2 || !location_key(loc, key)) {
        return false;
    }
    key->cipher = int(cipher);
    return true;
}

void write_back(const TxFrame &f)
{
    Air &a = air();
    if (f.outcome == TxOutcome::NoWriteBack) {
        return;
    }
    // A set bit marks a write-back slot the driver has offered; the search starts at wb_next and
    // takes the first set one.
    uint32_t bitmap = raw(HR_MAC_TXBD_BITMAP);
    for (unsigned k = 0; k < kWriteBackSlots; ++k) {
        unsigned i = (a.wb_next + k) % kWriteBackSlots;
        if (!(bitmap & (1u << i))) {
            continue;
        }
        uint8_t wb[kWriteBackSize] = {};
        // The sequence number is the top 12 bits of the frame's sequence control field.
        uint32_t seq = f.frame.size() >= 24 ? (uint32_t(f.frame[22] | f.frame[23] << 8) >> 4) : 0;
        // Word 0 holds bits 12 to 15 of MAC control word 0 in its low nibble and the sequence
        // number from bit 4.
        hlx_chip_put_le32(wb, ((f.mac_ctrl[0] >> 12) & 0xF) | (seq & 0xFFF) << 4);
        hlx_chip_put_le32(wb + 16, f.outcome == TxOutcome::Ack ? kWbXmitOk : (kWbAckTimeout | kWbRetryOverLimit));
        // The used slot's bit is cleared and the next search starts after it; with no bit set
        // there is no write-back.
        raw(HR_MAC_TXBD_BITMAP) = bitmap & ~(1u << i);
        a.wb_next = (i + 1) % kWriteBackSlots;
        tx_writeback(raw(HR_MAC_TXBD_BASE_ADDR), i, wb);
        return;
    }
}

// Reads one owned descriptor into a frame; false when its areas lie outside
// chip RAM (the frame is then dropped, the descriptor returned all the same).
bool read_tx_frame(const uint8_t *d, TxFrame *f)
{
    uint32_t mac_addr = le32(d + 4);
    uint32_t body_addr = le32(d + 8);
    // Descriptor words: 1 is the MAC area, 2 the body, 3 and 4 the security controls.
    f->sec_ctrl0 = le32(d + 12);
    f->sec_ctrl1 = le32(d + 16);
    // The MAC area starts with eight control words; word 6 carries the rate code and word 7 the
    // power.
    const uint8_t *mac = hlx_chip_mem(mac_addr, 32);
    if (!mac) {
        return false;
    }
    for (int i = 0; i < 8; ++i) {
        f->mac_ctrl[i] = le32(mac + 4 * i);
    }
    f->rate_code = uint8_t(f->mac_ctrl[6]);
    f->power = uint8_t(f->mac_ctrl[7]);
    uint32_t hdr_len = (f->sec_ctrl0 & SEC_TXBD_CTRL0_HDR_LEN_MASK) >> SEC_TXBD_CTRL0_HDR_LEN_SHIFT;
    uint32_t sec_len = (f->sec_ctrl0 & SEC_TXBD_CTRL0_SEC_HDR_MASK) >> SEC_TXBD_CTRL0_SEC_HDR_SHIFT;
    uint32_t body_len = f->sec_ctrl0 & SEC_TXBD_CTRL0_BODY_LEN_MASK;
    // Header and security header follow the control words at +32 and are contiguous.
    const uint8_t *hdr = hlx_chip_mem(mac_addr + 32, hdr_len + sec_len);
    const uint8_t *body = body_len ? hlx_chip_mem(body_addr, body_len) : nullptr;
    if (!hdr || (body_len && !body)) {
        return false;
    }
    f->frame.assign(hdr, hdr + hdr_len + sec_len);
    if (body) {
        f->frame.insert(f->frame.end(), body, body + body_len);
    }
    if (!(f->sec_ctrl1 & SEC_TXBD_CTRL1_SEC_NEED)) {
        return true;
    }
    Key key;
    // With no key, or too little room for the IV (4 bytes for WEP, 8 otherwise), the frame is kept
    // in clear with key_missing set.
    if (!tx_key(f->sec_ctrl1, &key) || sec_len < (key.cipher == 0 ? 4u : 8u)) {
        f->key_missing = true;
        return true;
    }
    if (key.cipher == 0) {
        f->frame = wep_encrypt(key.bytes, key.len, f->frame, hdr_len);
    } else if (key.cipher == 1) {
        f->frame = tkip_encrypt(key.bytes, f->frame, hdr_len);
    } else {
        f->frame = ccmp_encrypt(key.bytes, f->frame, hdr_len);
    }
    f->encrypted = true;
    return true;
}

void walk_ring(Ring ring)
{
    Air &a = air();
    // Deferred walks are remembered in tx_pending and replayed when the hold ends or MAC_CTRL
    // enables transmit.
    if (a.tx_hold || !(raw(HR_MAC_CTRL) & PAX_MAC_TX_EN)) {
        a.tx_pending[ring] = true;
        return;
    }
    a.tx_pending[ring] = false;
    bool sent = false;
    // The 64-link limit ends the walk on a ring that loops back to owned descriptors.
    for (uint32_t n = 0; n < kRingLimit; ++n) {
        uint8_t *d = hlx_chip_mem(a.tx_cur[ring], 24);
        if (!d || !(le32(d) & SEC_TXBD_VALID)) {
            break;
        }
        TxFrame f;
        f.management = ring == kMgmt;
        f.desc_addr = a.tx_cur[ring];
        f.time_us = hlx_sim::now_us();
        Tuning t = tuned();
        f.channel = t.channel;
        f.channel_type = t.channel_type;
        bool readable = read_tx_frame(d, &f);
        // Ownership is returned before the outcome is chosen; a zero link keeps the cursor on this
        // now-free descriptor, which ends the walk.
        hlx_chip_put_le32(d, le32(d) & ~SEC_TXBD_VALID);
        a.tx_cur[ring] = le32(d + 20) ? le32(d + 20) : a.tx_cur[ring];
        sent = true;
        // An unreadable frame still consumes its descriptor and counts toward the interrupt, but
        // is never recorded.
        if (!readable) {
            continue;
        }
        f.outcome = a.outcome ? a.outcome(f) : TxOutcome::Ack;
        a.frames.push_back(f);
        pcap_write(f.frame, f.rate_code, f.channel, false, 0);
        write_back(f);
        if (a.sink) {
            // The sink gets the stored copy, which already holds the chosen outcome.
            a.sink(a.frames.back());
        }
    }
    // One interrupt per walk, raised only when at least one descriptor was consumed.
    if (sent) {
        raw(HR_SEC_INT_STATUS) |= ring == kData ? SEC_DATA_TX_INT : SEC_MGMT_TX_INT;
        detail::update_lines();
    }
}

// ---- Beacons ----------------------------------------------------------------------

constexpr uint32_t kBeaconDescLen = 32;
constexpr uint32_t kBeaconMinLen = 36;  // header, timestamp, interval, capabilities
constexpr uint32_t kBeaconMaxLen = 480;

uint64_t tsf_now()
{
    return uint64_t(hlx_chip_reg_read(HR_MAC_TSF_HIGH)) << 32 | hlx_chip_reg_read(HR_MAC_TSF_LOW);
}

// Period of the beacons the registers ask for now (0: none).
uint64_t wanted_beacon_period()
{
    Air &a = air();
    uint32_t ctrl = raw(HR_MAC_CTRL);
    uint32_t tu = raw(HR_MAC_BEACON_PERIOD) & 0xFFFF;
    bool on = a.beacons && (ctrl & PAX_SEND_BEACON_EN) && (ctrl & PAX_MAC_TX_EN) && tu != 0 &&
              raw(HR_MAC_BEACON_DESC_ADDR) != 0;
    // The period register counts 1024 µs time units: 100 gives a beacon every 102400 µs.
    return on ? uint64_t(tu) * 1024 : 0;
}

void send_beacon()
{
    Air &a = air();
    uint32_t desc = raw(HR_MAC_BEACON_DESC_ADDR);
    const uint8_t *d = hlx_chip_mem(desc, kBeaconDescLen);
    if (!d) {
        return;
    }
    TxFrame f;
    for (int i = 0; i < 8; ++i) {
        f.mac_ctrl[i] = le32(d + 4 * i);
    }
    // Length in the low 16 bits of descriptor word 2; the body follows the 32-byte descriptor.
    uint32_t len = f.mac_ctrl[2] & 0xFFFF;
    const uint8_t *body = hlx_chip_mem(desc + kBeaconDescLen, len);
    // The lower bound keeps the timestamp bytes 24 to 31 and the sequence bytes 22 and 23 inside
    // the frame.
    if (!body || len < kBeaconMinLen || len > kBeaconMaxLen) {
        return;
    }
    f.management = true;
    f.frame.assign(body, body + len);
    uint64_t tsf = tsf_now();
    for (int i = 0; i < 8; ++i) {
        // The current TSF is written little-endian into the timestamp field.
        f.frame[24 + size_t(i)] = uint8_t(tsf >> (8 * i));
    }
    // Sequence number into the top 12 bits, fragment 0; it wraps after 4095.
    f.frame[22] = uint8_t(a.beacon_seq << 4);
    f.frame[23] = uint8_t(a.beacon_seq >> 4);
    a.beacon_seq = uint16_t((a.beacon_seq + 1) & 0xFFF);
    f.desc_addr = desc;
    f.rate_code = uint8_t(f.mac_ctrl[6]);
    f.power = uint8_t(f.mac_ctrl[7]);
    Tuning t = tuned();
    f.channel = t.channel;
    f.channel_type = t.channel_type;
    f.time_us = hlx_sim::now_us();
    if (a.outcome) {
        a.outcome(f);  // lets the air carry it; a group frame has no acknowledgement
    }
    // A beacon never takes a write-back slot, whatever the outcome callback returned.
    f.outcome = TxOutcome::NoWriteBack;
    a.frames.push_back(f);
    pcap_write(f.frame, f.rate_code, f.channel, false, 0);
    if (a.sink) {
        a.sink(a.frames.back());
    }
}

// Schedules the next beacon at the next multiple of the period on the TSF.
void schedule_beacon()
{
    Air &a = air();
    // Raising the generation makes every beacon scheduled earlier do nothing when it fires.
    uint64_t gen = ++a.beacon_gen;
    a.beacon_period_us = wanted_beacon_period();
    a.beacon_desc = raw(HR_MAC_BEACON_DESC_ADDR);
    if (a.beacon_period_us == 0) {
        return;
    }
    uint64_t period = a.beacon_period_us;
    // Waits to the next TSF multiple: period 102400 and TSF 250000 give 250000 % 102400 = 45200,
    // so 57200 µs; a TSF exactly on a multiple waits a whole period.
    uint64_t next = hlx_sim::now_us() + (period - tsf_now() % period);
    hlx_sim::at(next, [gen] {
        if (air().beacon_gen == gen) {
            send_beacon();
            // Each beacon schedules its successor, so the chain runs until a generation change.
            schedule_beacon();
        }
    });
}

// Reschedules only when what the beacons depend on changed.
void beacon_registers_changed()
{
    Air &a = air();
    if (wanted_beacon_period() != a.beacon_period_us || raw(HR_MAC_BEACON_DESC_ADDR) != a.beacon_desc) {
        schedule_beacon();
    }
}

}  // namespace

namespace detail {

void air_reset()
{
    Air &a = air();
    if (a.pcap) {
        // Closed before the reset, which would otherwise drop the open file.
        std::fclose(a.pcap);
    }
    a = Air{};
}

void air_on_write(uint32_t address, uint32_t value)
{
    Air &a = air();
    switch (address) {
    case HR_SEC_RX_BASE_ADDR:
        a.rx_cur = value;
        break;
    case HR_SEC_DTX_BASE_ADDR:
        a.tx_cur[kData] = value;
        break;
    case HR_SEC_MTX_BASE_ADDR:
        a.tx_cur[kMgmt] = value;
        break;
    case HR_SEC_DTX_EN:
        // Only writing 1 starts a walk; other values just store the register.
        if (value == 1) {
            walk_ring(kData);
        }
        break;
    case HR_SEC_MTX_EN:
        if (value == 1) {
            walk_ring(kMgmt);
        }
        break;
    case HR_SEC_RX_EN:
        if (value == 1) {
            drain_waiting();
        }
        break;
    case HR_MAC_CTRL:
        // Enabling transmit replays any walk deferred while it was off; every MAC_CTRL write also
        // re-checks the beacon settings.
        if (value & PAX_MAC_TX_EN) {
            for (Ring r : {kData, kMgmt}) {
                if (a.tx_pending[r]) {
                    walk_ring(r);
                }
            }
        }
        beacon_registers_changed();
        break;
    case HR_MAC_BEACON_PERIOD:
    case HR_MAC_BEACON_DESC_ADDR:
        beacon_registers_changed();
        break;
    default:
        break;
    }
}

}  // namespace detail

void rx_status_words(const uint8_t *frame, size_t len, const RxMeta &meta, uint32_t sts[6])
{
    // Raw RSSI is twice dBm + 110, clamped to 0..255: -60 dBm gives 100, and -120 dBm gives 0.
    int raw_rssi = (meta.rssi_dbm + 110) * 2;
    raw_rssi = raw_rssi < 0 ? 0 : raw_rssi > 255 ? 255 : raw_rssi;
    sts[0] = (uint32_t(meta.frame_class) & 0xF) | (uint32_t(meta.sts0_flags) & 3u) << RX_STS_0_FLAGS_SHIFT |
             uint32_t(meta.rate_code) << RX_STS_0_RATE_SHIFT | (uint32_t(meta.snr) & 0x3F) << RX_STS_0_SNR_SHIFT |
             (uint32_t(meta.channel_offset) & 3u) << RX_STS_0_CHAN_OFFSET_SHIFT |
             uint32_t(raw_rssi) << RX_STS_0_RSSI_SHIFT;
    sts[1] = uint32_t(len) & RX_STS_1_DATA_LEN;
    sts[2] = hlx_chip_reg_read(HR_MAC_TSF_LOW);
    sts[3] = 0;
    sts[4] = (meta.fcs_error ? RX_STS_4_FCS_ERR : 0) | (meta.listen_flag ? RX_STS_4_LISTEN_FLAG : 0);
    // The whole sequence control field, fragment bits included, goes into status word 5.
    uint32_t seq = len >= 24 ? uint32_t(frame[22] | frame[23] << 8) : 0;
    sts[5] = (meta.aggregated ? RX_STS_5_AGGREGATED : 0) | seq << RX_STS_5_SEQ_SHIFT;
}

RxResult inject_rx(const uint8_t *frame, size_t len, const RxMeta &meta)
{
    // With the receive queue disabled nothing is filtered, captured or counted.
    if (!(raw(HR_MAC_RX_QUE_CMD) & MAC_RX_QUE_EN)) {
        return RxResult::Off;
    }
    if (!passes_filters(frame, len)) {
        return RxResult::Filtered;
    }
    std::vector<uint8_t> air_frame(frame, frame + len);
    // The capture shows the frame as it came off the air, before decryption, with its signal.
    if (air().pcap_rx) {
        pcap_write(air_frame, meta.rate_code, tuned().channel, true, meta.rssi_dbm);
    }
    std::vector<uint8_t> plain(air_frame);
    // A frame with an FCS error skips the engine and keeps its ciphertext.
    uint32_t sts4 = meta.fcs_error ? 0 : engine_receive(plain);
    uint32_t sts[6];
    rx_status_words(plain.data(), plain.size(), meta, sts);
    sts[4] |= sts4;
    std::vector<uint8_t> bytes(HLX_RX_STATUS_LEN);
    for (int i = 0; i < 6; ++i) {
        hlx_chip_put_le32(bytes.data() + 4 * i, sts[i]);
    }
    bytes.insert(bytes.end(), plain.begin(), plain.end());
    // The count field covers the status words and the frame together.
    int n = buffers_for(bytes.size());
    return deliver(std::move(bytes), n);
}

RxResult inject_rx(const std::vector<uint8_t> &frame, const RxMeta &meta)
{
    return inject_rx(frame.data(), frame.size(), meta);
}

RxResult inject_rx_raw(const uint32_t sts[6], const uint8_t *frame, size_t len, int buffers)
{
    std::vector<uint8_t> bytes(HLX_RX_STATUS_LEN);
    for (int i = 0; i < 6; ++i) {
        hlx_chip_put_le32(bytes.data() + 4 * i, sts[i]);
    }
    bytes.insert(bytes.end(), frame, frame + len);
    // A negative count is computed from the size; any other is cut to its low two bits.
    int n = buffers < 0 ? buffers_for(bytes.size()) : buffers & 3;
    return deliver(std::move(bytes), n);
}

size_t rx_waiting()
{
    return air().rx_waiting.size();
}

size_t rx_lost()
{
    return air().rx_lost;
}

unsigned rx_armed_descriptors()
{
    uint32_t base = raw(HR_SEC_RX_BASE_ADDR);
    uint32_t desc = base;
    unsigned armed = 0;
    // Walks at most 30 links, stopping at a null link, at memory outside chip RAM or back at the
    // base.
    for (unsigned n = 0; n < 30 && desc; ++n) {
        const uint8_t *d = hlx_chip_mem(desc, 12);
        if (!d) {
            break;
        }
        armed += (le32(d) & SEC_RXBD_VALID) ? 1 : 0;
        desc = le32(d + 8);
        if (desc == base) {
            break;
        }
    }
    return armed;
}

const std::vector<TxFrame> &tx_frames()
{
    return air().frames;
}

void clear_tx_frames()
{
    air().frames.clear();
}

void set_tx_outcome(std::function<TxOutcome(const TxFrame &)> choose)
{
    air().outcome = std::move(choose);
}

void set_tx_sink(std::function<void(const TxFrame &)> sink)
{
    air().sink = std::move(sink);
}

void set_beacons(bool on)
{
    air().beacons = on;
    beacon_registers_changed();
}

void tx_hold(bool hold)
{
    Air &a = air();
    a.tx_hold = hold;
    // Releasing the hold replays each ring that was asked to transmit while held.
    if (!hold) {
        for (Ring r : {kData, kMgmt}) {
            if (a.tx_pending[r]) {
                walk_ring(r);
            }
        }
    }
}

bool pcap_open(const std::string &path, bool rx)
{
    pcap_close();
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return false;
    }
    std::vector<uint8_t> hdr;
    // Global pcap header: magic, version 2.4, zero time zone and accuracy, snapshot length 65535.
    put32(hdr, 0xA1B2C3D4u);
    put16(hdr, 2);
    put16(hdr, 4);
    put32(hdr, 0);
    put32(hdr, 0);
    put32(hdr, 65535);
    put32(hdr, 127);  // radiotap + 802.11
    std::fwrite(hdr.data(), 1, hdr.size(), f);
    std::fflush(f);
    air().pcap = f;
    air().pcap_rx = rx;
    return true;
}

void pcap_close()
{
    Air &a = air();
    if (a.pcap) {
        std::fclose(a.pcap);
        a.pcap = nullptr;
    }
}

}  // namespace hlx_chip_sim
