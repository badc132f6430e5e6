/*
 * Builds the raw bytes of 802.11 data frames from a FrameSpec and models a noisy channel between a
 * phone and a sniffer. Air owns one mt19937 seeded from the Impairments, and every random draw in
 * transmit and noise_frame comes from it in a fixed order, so a given seed always yields the same
 * received sequence. transmit may first put generated noise frames from other stations into the
 * output, then the phone's own frame, and then possible copies of it.
 */
#include "air.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace oneshot_test {

uint32_t header_length(const FrameSpec &f)
{
    // Four addresses add addr4 (6 bytes) and QoS adds the QoS control field (2 bytes), so a QoS
    // frame with both DS bits gives 24 + 6 + 2 = 32.
    return 24u + (f.to_ds && f.from_ds ? 6u : 0u) + (f.qos ? 2u : 0u);
}

Bytes build_frame(const FrameSpec &f)
{
    // The addresses and sequence control are written at fixed offsets up to 24 + 6 + 2, so a
    // shorter buffer would be written past its end.
    if (f.length < header_length(f)) {
        throw std::invalid_argument("frame shorter than its header");
    }
    // Zero-filled, so byte 3, the body and unset fields all stay 0.
    Bytes b(f.length, 0);
    // Frame control: version 0, type 2 (data), subtype 0 or 8 (QoS data).
    b[0] = static_cast<uint8_t>(0x08 | (f.qos ? 0x80 : 0x00));
    // Flag bits of the second frame-control byte: to-DS 0x01, from-DS 0x02, retry 0x08.
    b[1] = static_cast<uint8_t>((f.to_ds ? 0x01 : 0) | (f.from_ds ? 0x02 : 0) |
                                (f.retry ? 0x08 : 0));
    b[2] = f.flags;
    for (int i = 0; i < 6; ++i) {
        b[4 + i] = f.addr1[i];
        b[10 + i] = f.addr2[i];
        b[16 + i] = f.addr3[i];
    }
    // Fragment number 0 in the low 4 bits, so seq 0x123 gives 0x1230, stored little-endian as
    // 0x30, 0x12.
    const uint16_t sc = static_cast<uint16_t>((f.seq & 0x0FFF) << 4);
    b[22] = static_cast<uint8_t>(sc & 0xFF);
    b[23] = static_cast<uint8_t>(sc >> 8);
    size_t at = 24;
    if (f.to_ds && f.from_ds) {
        for (int i = 0; i < 6; ++i) {
            b[at + i] = f.addr4[i];
        }
        at += 6;
    }
    // The QoS field follows addr4 when both DS bits are set, so `at` is 24 or 30 here.
    if (f.qos) {
        b[at] = 0; // TID 0
        b[at + 1] = 0;
    }
    return b;
}

// Nine characters are needed per MAC at most "xx:" times six minus one plus the terminator, which
// is 18.
static std::string mac_text(const Mac &m)
{
    char s[18];
    std::snprintf(s, sizeof s, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return s;
}

// Eleven space-separated fields in FrameSpec order, booleans as 0/1, MACs as lowercase hex, ending
// in a newline.
std::string plan_line(const FrameSpec &f)
{
    char s[200];
    std::snprintf(s, sizeof s, "%d %d %d %d %u %s %s %s %s %u %u\n", f.to_ds, f.from_ds, f.qos,
                  f.retry, f.flags, mac_text(f.addr1).c_str(), mac_text(f.addr2).c_str(),
                  mac_text(f.addr3).c_str(), mac_text(f.addr4).c_str(), f.seq, f.length);
    return s;
}

// Shifts right with the reflected polynomial 0x8C and an initial value of 0. No final XOR is
// applied, so an empty input gives 0.
uint8_t crc8_maxim(const uint8_t *data, size_t n)
{
    uint8_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<uint8_t>((crc >> 1) ^ 0x8C) : static_cast<uint8_t>(crc >> 1);
        }
    }
    return crc;
}

// Same right-shifting loop as crc8_maxim, but with 0xE0, the bit-reversed form of 0x07.
uint8_t crc8_poly07_lsb(const uint8_t *data, size_t n)
{
    uint8_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<uint8_t>((crc >> 1) ^ 0xE0) : static_cast<uint8_t>(crc >> 1);
        }
    }
    return crc;
}

// Only the first b.size() bytes at p are read. An empty b matches without touching p, so p may
// then be null.
bool equal_bytes(const void *p, const Bytes &b)
{
    return b.empty() || std::memcmp(p, b.data(), b.size()) == 0;
}

Mac mac(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e, uint8_t f)
{
    return Mac{a, b, c, d, e, f};
}

// noise_seq_ keeps one running sequence number per noise sender, indexed by sender number.
Air::Air(const Impairments &imp)
    : imp_(imp), rng_(imp.seed), noise_seq_(static_cast<size_t>(imp.noise_senders), 0)
{
}

// Only called from transmit when noise_senders > 0; with 0 the distribution range would be empty.
FrameSpec Air::noise_frame()
{
    std::uniform_int_distribution<int> pick(0, imp_.noise_senders - 1);
    const int k = pick(rng_);
    FrameSpec f;
    // Station k gets the last MAC byte k, and its access point gets k % 3, so several stations
    // share each access point.
    const Mac station = mac(0x02, 0x4E, 0x00, 0x00, 0x00, static_cast<uint8_t>(k));
    const Mac ap = mac(0x02, 0xA0, 0x00, 0x00, 0x00, static_cast<uint8_t>(k % 3));
    // Short frames (which enter the guide search) as often as long ones.
    std::uniform_int_distribution<int> short_len(24, 255);
    std::uniform_int_distribution<int> long_len(256, 1500);
    // The low bit of one raw draw picks either the short or the long length range, each with
    // probability one half.
    f.length = static_cast<uint32_t>(rng_() % 2 ? short_len(rng_) : long_len(rng_));
    // Each sender's numbers increase by one per noise frame and wrap at 12 bits, like a real
    // station.
    f.seq = noise_seq_[static_cast<size_t>(k)]++ & 0x0FFF;
    // With multicast noise every sender sends uplink to a random group address. Otherwise even
    // senders send uplink to broadcast and odd ones receive downlink broadcasts from their access
    // point.
    if (imp_.noise_multicast || k % 2 == 0) {
        f.to_ds = true;
        f.addr1 = ap;
        f.addr2 = station;
        f.addr3 = imp_.noise_multicast ? mac(0x01, 0x00, 0x5E, 0x7F, 0xFF, static_cast<uint8_t>(rng_()))
                                       : mac(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
    } else {
        f.from_ds = true;
        f.addr1 = mac(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
        f.addr2 = ap;
        f.addr3 = station;
    }
    return f;
}

void Air::transmit(const FrameSpec &f, std::vector<FrameSpec> *received)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    if (imp_.noise_senders > 0 && imp_.noise_per_frame > 0) {
        // A geometric count of noise frames before this one, of the given mean.
        const double more = imp_.noise_per_frame / (1.0 + imp_.noise_per_frame);
        while (unit(rng_) < more) {
            if (unit(rng_) >= imp_.loss) {
                received->push_back(noise_frame());
            }
        }
    }
    // The loss draw is made even when noise was generated, so noise and the phone's frame are lost
    // independently.
    if (unit(rng_) < imp_.loss) {
        return;
    }
    received->push_back(f);
    // A sniffer-side repeat is byte-identical, retry bit included.
    if (unit(rng_) < imp_.captured_twice) {
        received->push_back(f);
    }
    // A sender-side resend keeps the sequence number but sets retry. Both kinds of copy need the
    // original to arrive first.
    if (unit(rng_) < imp_.duplicate) {
        FrameSpec again = f;
        again.retry = true;
        received->push_back(again);
    }
}

} // namespace oneshot_test
