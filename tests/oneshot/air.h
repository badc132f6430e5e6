// Test peer: 802.11 data frames as a sniffer sees them, and a channel that
// loses, repeats and mixes them with frames of other senders.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace oneshot_test {

using Bytes = std::vector<uint8_t>;
using Mac = std::array<uint8_t, 6>;

// One data frame as put on the air; the body is zero bytes up to `length`.
struct FrameSpec {
    bool to_ds = false;
    bool from_ds = false;
    bool qos = false;
    bool retry = false;
    uint8_t flags = 0; // byte 2 (duration field), where the receive path marks frames
    Mac addr1{};
    Mac addr2{};
    Mac addr3{};
    Mac addr4{};
    uint16_t seq = 0;  // 12-bit sequence number
    uint32_t length = 0;
};

// Header size of a data frame: 24, +6 with four addresses, +2 for QoS.
uint32_t header_length(const FrameSpec &f);
// The frame's bytes: frame control, flags, addresses, sequence control, body.
Bytes build_frame(const FrameSpec &f);
// One line describing the frame for the scapy frame builder.
std::string plan_line(const FrameSpec &f);

// Bitwise CRC-8s, written from their definitions (no tables).
uint8_t crc8_maxim(const uint8_t *data, size_t n);      // x^8+x^5+x^4+1, reflected
uint8_t crc8_poly07_lsb(const uint8_t *data, size_t n); // x^8+x^2+x+1, LSB first

// True when the n = b.size() bytes at p equal b (an empty b always matches).
bool equal_bytes(const void *p, const Bytes &b);

Mac mac(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e, uint8_t f);

struct Impairments {
    double loss = 0.0;          // share of frames that never arrive
    double duplicate = 0.0;     // share resent by the sender (retry bit, same sequence number)
    double captured_twice = 0.0; // share the sniffer delivers twice, byte for byte
    int noise_senders = 0;      // other stations on the channel
    double noise_per_frame = 0; // mean noise frames between two frames of the phone
    bool noise_multicast = false; // noise to IPv4 multicast groups instead of broadcast
    uint32_t seed = 1;
};

// The channel between the phone and the sniffer.
class Air {
public:
    explicit Air(const Impairments &imp);
    // Frames the sniffer receives when `f` is sent (possibly none).
    void transmit(const FrameSpec &f, std::vector<FrameSpec> *received);

private:
    FrameSpec noise_frame();

    Impairments imp_;
    std::mt19937 rng_;
    std::vector<uint16_t> noise_seq_;
};

} // namespace oneshot_test
