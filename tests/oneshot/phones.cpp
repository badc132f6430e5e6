/*
 * Builds the frame streams that test phones send to two provisioning receivers. For the
 * packet-length encoding, skylace_data joins the password, the random byte and the SSID, and
 * skylace_sequence cuts that data into 4-byte sequences, each with a CRC header. skylace_cycle
 * puts guide values 1..4, the repeated magic and prefix fields, and then every sequence
 * (optionally shuffled) in front. SkylacePhone turns each cycle value into a to-AP frame, its
 * relayed from-AP copy, or both. For the multicast encoding, lsd_message_bytes lays out the
 * message with its CRCs, lsd_cycle turns it into head lengths and four-symbol groups, and LsdPhone
 * maps each symbol to a frame whose length and group address carry it.
 */
#include "phones.h"

#include <algorithm>
#include <numeric>

namespace oneshot_test {

// ---- Packet-length encoding ----

static Bytes skylace_data(const SkylaceMessage &m)
{
    // The data order is password, random byte, SSID, so the total is pwd + 1 + ssid bytes; for
    // example 8 + 1 + 11 = 20.
    Bytes data = m.pwd;
    data.push_back(m.random);
    data.insert(data.end(), m.ssid.begin(), m.ssid.end());
    return data;
}

std::vector<uint16_t> skylace_sequence(const SkylaceMessage &m, unsigned index)
{
    const Bytes data = skylace_data(m);
    // The index byte leads so that the CRC covers the index as well as the data, but only the data
    // bytes after it are sent as data values.
    Bytes covered{static_cast<uint8_t>(index)};
    // Sequence `index` covers data bytes 4*index..4*index+3, and the last one may be short or
    // empty; with a total of 6, index 1 covers bytes 4 and 5.
    for (size_t i = 4u * index; i < data.size() && i < 4u * index + 4; ++i) {
        covered.push_back(data[i]);
    }
    std::vector<uint16_t> out;
    // Header values carry 0x80 and data values carry 0x100, so a receiver can tell them apart. The
    // first header holds the low 7 bits of the CRC-8/MAXIM over the index and data, and the second
    // holds the index.
    out.push_back(static_cast<uint16_t>(0x80 | (crc8_maxim(covered.data(), covered.size()) & 0x7F)));
    out.push_back(static_cast<uint16_t>(0x80 | index));
    for (size_t i = 1; i < covered.size(); ++i) {
        out.push_back(static_cast<uint16_t>(0x100 | covered[i]));
    }
    return out;
}

std::vector<uint16_t> skylace_cycle(const SkylaceMessage &m, const SkylaceSchedule &s,
                                    std::mt19937 *rng)
{
    const Bytes data = skylace_data(m);
    const uint8_t total = static_cast<uint8_t>(data.size() | (s.total_high_bit ? 0x80 : 0));
    const uint8_t ssid_crc = crc8_maxim(m.ssid.data(), m.ssid.size());
    const uint8_t pwd_len = static_cast<uint8_t>(m.pwd.size());
    const uint8_t pwd_len_crc = crc8_maxim(&pwd_len, 1);

    std::vector<uint16_t> out = {1, 2, 3, 4};
    // Each nibble goes out as (position << 4) | nibble, so magic positions 0..3 fill 0x00..0x3F; a
    // total of 0x14 gives 0x01 and 0x14.
    const uint8_t magic[4] = {static_cast<uint8_t>(total >> 4), static_cast<uint8_t>(total & 15),
                              static_cast<uint8_t>(ssid_crc >> 4), static_cast<uint8_t>(ssid_crc & 15)};
    for (int r = 0; r < s.magic_repeats; ++r) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<uint16_t>((i << 4) | magic[i]));
        }
    }
    // The prefix uses positions 4..7 (0x40..0x7F) for the password length and the CRC-8/MAXIM of
    // that single byte.
    const uint8_t prefix[4] = {static_cast<uint8_t>(pwd_len >> 4), static_cast<uint8_t>(pwd_len & 15),
                               static_cast<uint8_t>(pwd_len_crc >> 4),
                               static_cast<uint8_t>(pwd_len_crc & 15)};
    for (int r = 0; r < s.prefix_repeats; ++r) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<uint16_t>(((4 + i) << 4) | prefix[i]));
        }
    }
    // size/4 + 1 sequences means that a total which is a multiple of 4 gets a final sequence with
    // no data: a total of 8 gives indices 0..2, with 2 empty, and a total of 6 gives 0 and 1.
    const unsigned count = static_cast<unsigned>(data.size() / 4 + 1);
    std::vector<unsigned> order(count);
    std::iota(order.begin(), order.end(), 0u);
    if (s.shuffle_sequences) {
        // rng must be non-null whenever shuffle_sequences is set.
        std::shuffle(order.begin(), order.end(), *rng);
    }
    for (unsigned index : order) {
        // The data-less last sequence is left out only when the schedule turns send_empty_last
        // off.
        if (index == count - 1 && data.size() % 4 == 0 && !s.send_empty_last) {
            continue;
        }
        const std::vector<uint16_t> seq = skylace_sequence(m, index);
        out.insert(out.end(), seq.begin(), seq.end());
    }
    return out;
}

SkylacePhone::SkylacePhone(const SkylaceMessage &m, const SkylaceSchedule &s, SkylacePath path,
                           uint32_t seed)
    : msg_(m), sched_(s), path_(path), rng_(seed)
{
    // The first cycle draws from rng_ here, so the seed fixes the shuffled order.
    cycle_ = skylace_cycle(msg_, sched_, &rng_);
}

void SkylacePhone::next(std::vector<FrameSpec> *sent)
{
    // At the end of a cycle it wraps. The cycle is rebuilt only when shuffling, giving a new order
    // on each pass; otherwise the same values repeat.
    if (at_ == cycle_.size()) {
        at_ = 0;
        if (sched_.shuffle_sequences) {
            cycle_ = skylace_cycle(msg_, sched_, &rng_);
        }
    }
    const uint16_t rel = cycle_[at_++];
    const Mac broadcast = mac(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
    if (path_ != SkylacePath::FromAp) {
        FrameSpec f;
        f.to_ds = true;
        f.addr1 = ap;
        f.addr2 = phone;
        f.addr3 = broadcast;
        f.seq = phone_seq_;
        // The phone's frame length is base + value, so guide value 1 gives base + 1.
        f.length = base + rel;
        sent->push_back(f);
    }
    // The phone counter advances on every call, even on the FromAp path where no phone frame is
    // emitted, and it wraps at 4096 like the 12-bit 802.11 sequence field.
    phone_seq_ = static_cast<uint16_t>((phone_seq_ + 1) & 0x0FFF);
    if (path_ != SkylacePath::ToAp) {
        FrameSpec f;
        f.from_ds = true;
        f.addr1 = broadcast;
        f.addr2 = ap;
        f.addr3 = phone;
        f.seq = ap_seq_;
        // The relayed copy sits relay_extra bytes higher: with base 89 and relay_extra 8, guide
        // value 1 gives 98.
        f.length = base + relay_extra + rel;
        sent->push_back(f);
        ap_seq_ = static_cast<uint16_t>((ap_seq_ + 1) & 0x0FFF);
    }
}

// ---- Multicast-length encoding ----

Bytes lsd_message_bytes(const LsdMessage &m)
{
    const size_t p = m.pwd.size();
    const size_t s = m.ssid.size();
    // Position 0 is a placeholder for T and is filled in once the layout is known.
    Bytes msg{0, static_cast<uint8_t>(p), static_cast<uint8_t>(s)};
    if (p > 0 || s > 0) {
        msg.push_back(crc8_poly07_lsb(m.bssid.data(), m.bssid.size()));
        // The password CRC appears only when P > 0, but the SSID CRC is written whenever either
        // length is non-zero, even for an empty SSID.
        if (p > 0) {
            msg.insert(msg.end(), m.pwd.begin(), m.pwd.end());
            msg.push_back(crc8_poly07_lsb(m.pwd.data(), p));
        }
        msg.insert(msg.end(), m.ssid.begin(), m.ssid.end());
        msg.push_back(crc8_poly07_lsb(m.ssid.data(), s));
    }
    msg.insert(msg.end(), m.user.begin(), m.user.end());
    // For a password of 7, an SSID of 6 and 3 user bytes, the message is 3 + 1 + 7 + 1 + 6 + 1 + 3
    // = 22 bytes, so T = 21 and the final CRC over positions 0..21 lands at position 22.
    msg[0] = static_cast<uint8_t>(msg.size() - 1); // T: the last position before the CRC
    msg.push_back(crc8_poly07_lsb(msg.data(), msg.size()));
    return msg;
}

std::vector<LsdSymbol> lsd_cycle(const Bytes &message, const LsdSchedule &s, std::mt19937 *rng)
{
    std::vector<LsdSymbol> out;
    // The head sends lengths top, top-1, top-2 and top-3, all with group 0, head_repeats times.
    const uint32_t top = s.head_top;
    for (int r = 0; r < s.head_repeats; ++r) {
        for (uint32_t k = 0; k < 4; ++k) {
            out.push_back({top - k, 0});
        }
    }
    // datum = top + 16. With top 80, data bytes map to 96..351, CRCs to 352..607 and group numbers
    // to 608 and up, so the band tells the four symbols apart.
    const uint32_t datum = top - 3 + 19;
    // Bytes are paired into groups, rounding up; with an odd size the last group's second byte is
    // 0. For example, 23 bytes make 12 groups.
    const unsigned groups = static_cast<unsigned>((message.size() + 1) / 2);
    std::vector<unsigned> order(groups);
    std::iota(order.begin(), order.end(), 0u);
    if (s.shuffle_groups) {
        std::shuffle(order.begin(), order.end(), *rng);
    }
    for (unsigned g : order) {
        const uint8_t d1 = message[2 * g];
        const uint8_t d2 = 2 * g + 1 < message.size() ? message[2 * g + 1] : 0;
        // The group number is truncated to 8 bits and is sent both as the fourth symbol and in the
        // multicast address.
        const uint8_t seq = static_cast<uint8_t>(g);
        const uint8_t three[3] = {d1, d2, seq};
        // Each group's CRC covers its two data bytes and its group number.
        const uint8_t crc = crc8_poly07_lsb(three, 3);
        out.push_back({datum + d1, seq});
        out.push_back({datum + 0x100u + crc, seq});
        out.push_back({datum + d2, seq});
        out.push_back({datum + 0x200u + seq, seq});
    }
    return out;
}

LsdPhone::LsdPhone(const LsdMessage &m, const LsdSchedule &s, uint32_t seed)
    : message_(lsd_message_bytes(m)), sched_(s), rng_(seed)
{
    cycle_ = lsd_cycle(message_, sched_, &rng_);
}

FrameSpec LsdPhone::frame_for(const LsdSymbol &sym)
{
    FrameSpec f;
    f.to_ds = true;
    // With four addresses both DS bits are set and the AP address also fills addr2.
    f.from_ds = sched_.four_addresses;
    f.qos = sched_.qos;
    f.flags = sched_.bw40 ? 0x01 : 0x00;
    f.addr1 = ap;
    f.addr2 = sched_.four_addresses ? ap : phone;
    // The last byte of the 01:00:5E:76:00:xx multicast address carries the group number.
    f.addr3 = mac(0x01, 0x00, 0x5E, 0x76, 0x00, sym.group);
    f.addr4 = phone;
    f.seq = seq_;
    // QoS frames are 2 bytes longer on the air, so the QoS field is added on top of the symbol
    // length.
    f.length = sym.length + (sched_.qos ? 2u : 0u);
    // The sequence number advances once per frame and wraps at 4096.
    seq_ = static_cast<uint16_t>((seq_ + 1) & 0x0FFF);
    return f;
}

void LsdPhone::next(std::vector<FrameSpec> *sent)
{
    // Like SkylacePhone::next, this wraps at the end of a cycle and reshuffles only when groups
    // are shuffled.
    if (at_ == cycle_.size()) {
        at_ = 0;
        if (sched_.shuffle_groups) {
            cycle_ = lsd_cycle(message_, sched_, &rng_);
        }
    }
    sent->push_back(frame_for(cycle_[at_++]));
}

} // namespace oneshot_test
