// Test peers: what a phone sends for each provisioning encoding, written from
// the encodings' description (lengths of broadcast or multicast data frames).
#pragma once

#include "air.h"

#include <random>
#include <vector>

namespace oneshot_test {

// ---- Packet-length encoding (to-AP broadcast, relayed from the AP) ----

struct SkylaceMessage {
    Bytes pwd;  // as sent: the ciphertext when the password is enciphered
    Bytes ssid;
    uint8_t random = 0;
};

struct SkylaceSchedule {
    int magic_repeats = 2;   // the first magic frame after data is ignored: send it twice
    int prefix_repeats = 2;
    bool total_high_bit = false; // announce the total length with 0x80 added
    bool shuffle_sequences = false;
    bool send_empty_last = true; // the data-less last sequence when total % 4 == 0
};

// Relative lengths of one cycle: guide 1..4, magic, prefix, data sequences.
std::vector<uint16_t> skylace_cycle(const SkylaceMessage &m, const SkylaceSchedule &s,
                                    std::mt19937 *rng);
// The two header values and the data values of sequence `index`.
std::vector<uint16_t> skylace_sequence(const SkylaceMessage &m, unsigned index);

enum class SkylacePath { ToAp, FromAp, Both };

// A phone associated with an access point, sending the cycle over and over.
// Raw length = base + relative length (the guide's first frame is base + 1);
// frames relayed by the access point are `relay_extra` bytes longer.
class SkylacePhone {
public:
    SkylacePhone(const SkylaceMessage &m, const SkylaceSchedule &s, SkylacePath path,
                 uint32_t seed = 7);
    void next(std::vector<FrameSpec> *sent); // one phone frame (and its relay)
    size_t cycle_frames() const { return cycle_.size(); }

    Mac phone = mac(0x5C, 0xCF, 0x7F, 0x12, 0x34, 0x56);
    Mac ap = mac(0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E);
    uint32_t base = 89;
    uint32_t relay_extra = 8;

private:
    SkylaceMessage msg_;
    SkylaceSchedule sched_;
    SkylacePath path_;
    std::mt19937 rng_;
    std::vector<uint16_t> cycle_;
    size_t at_ = 0;
    uint16_t phone_seq_ = 100;
    uint16_t ap_seq_ = 2000;
};

// ---- Multicast-length encoding (LSD) ----

struct LsdMessage {
    Bytes ssid;
    Bytes pwd;
    Bytes user;
    Mac bssid{};
};

// Message positions 0..T+1: T, P, S, BSSID CRC, password, its CRC, SSID, its
// CRC, user data, total CRC (the BSSID CRC and the text fields only when P or
// S is not 0).
Bytes lsd_message_bytes(const LsdMessage &m);

struct LsdSchedule {
    uint16_t head_top = 80; // head lengths L, L-1, L-2, L-3
    int head_repeats = 2;
    bool shuffle_groups = false;
    bool qos = false;         // QoS data frames: 2 bytes longer on the air
    bool four_addresses = false;
    bool bw40 = false;        // marked by the receive path as received in 40 MHz
};

// One multicast frame: length without QoS field, group number (address byte 5).
struct LsdSymbol {
    uint32_t length;
    uint8_t group;
};

std::vector<LsdSymbol> lsd_cycle(const Bytes &message, const LsdSchedule &s, std::mt19937 *rng);

class LsdPhone {
public:
    LsdPhone(const LsdMessage &m, const LsdSchedule &s, uint32_t seed = 7);
    void next(std::vector<FrameSpec> *sent);
    size_t cycle_frames() const { return cycle_.size(); }
    FrameSpec frame_for(const LsdSymbol &sym);

    Mac phone = mac(0x8C, 0xBE, 0xBE, 0x01, 0x02, 0x03);
    Mac ap = mac(0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E);

private:
    Bytes message_;
    LsdSchedule sched_;
    std::mt19937 rng_;
    std::vector<LsdSymbol> cycle_;
    size_t at_ = 0;
    uint16_t seq_ = 10;
};

} // namespace oneshot_test
