// pcap writer of the air with radiotap headers.
#include "capture.h"

namespace air {
namespace {

void put16(Bytes &v, uint16_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}

void put32(Bytes &v, uint32_t x)
{
    put16(v, uint16_t(x));
    put16(v, uint16_t(x >> 16));
}

bool is_cck(uint8_t code)
{
    // The four DSSS/CCK codes in 500 kb/s units: 1, 2, 5.5 and 11 Mb/s.
    return code == 0x02 || code == 0x04 || code == 0x0B || code == 0x16;
}

int channel_mhz(int ch)
{
    // Channel 1 gives 2412 MHz and 6 gives 2437; 14 lies off the 5 MHz grid at 2484.
    return ch == 14 ? 2484 : 2407 + 5 * ch;
}

// Bits of the radiotap present word: flags, rate, channel, antenna signal in dBm and MCS; the
// fields follow in bit order.
constexpr uint32_t kFlags = 1u << 1;
constexpr uint32_t kRate = 1u << 2;
constexpr uint32_t kChannel = 1u << 3;
constexpr uint32_t kSignal = 1u << 5;
constexpr uint32_t kMcs = 1u << 19;
constexpr uint16_t kChan2Ghz = 0x0080;
constexpr uint16_t kChanCck = 0x0020;
constexpr uint16_t kChanOfdm = 0x0040;

}  // namespace

Bytes radiotap_header(uint8_t rate_code, uint8_t channel, int rssi_dbm)
{
    bool ht = rate_code >= 0x80;
    bool tuned = channel >= 1 && channel <= 14;
    uint32_t present = kFlags | kSignal | (ht ? kMcs : kRate) | (tuned ? kChannel : 0);
    // Version 0, a pad byte, and a length filled in once the fields are known.
    Bytes rt = {0, 0, 0, 0};
    put32(rt, present);
    rt.push_back(0);  // flags: no FCS at the end
    if (!ht) {
        rt.push_back(rate_code);
    }
    if (tuned) {
        // The channel field needs 2-byte alignment: an HT header has 9 bytes so far and gets one
        // pad byte, a legacy one has 10 and none.
        if (rt.size() & 1) {
            rt.push_back(0);
        }
        put16(rt, uint16_t(channel_mhz(channel)));
        put16(rt, uint16_t(kChan2Ghz | (!ht && is_cck(rate_code) ? kChanCck : kChanOfdm)));
    }
    // Clamped to the int8 range of the signal field.
    rt.push_back(uint8_t(int8_t(rssi_dbm < -128 ? -128 : rssi_dbm > 127 ? 127 : rssi_dbm)));
    if (ht) {
        rt.push_back(0x02);  // known: MCS index
        rt.push_back(0);
        rt.push_back(uint8_t(rate_code & 0x1F));
    }
    // Resulting lengths: legacy tuned 15 bytes, HT tuned 18, legacy untuned 11, HT untuned 13.
    rt[2] = uint8_t(rt.size());
    rt[3] = uint8_t(rt.size() >> 8);
    return rt;
}

Capture::~Capture()
{
    close();
}

bool Capture::open(const std::string &path)
{
    close();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        return false;
    }
    Bytes hdr;
    // pcap global header, little-endian: magic, version 2.4, zone and accuracy 0, snap length
    // 65535, link type 127.
    put32(hdr, 0xA1B2C3D4u);
    put16(hdr, 2);
    put16(hdr, 4);
    put32(hdr, 0);
    put32(hdr, 0);
    put32(hdr, 65535);
    put32(hdr, 127);
    std::fwrite(hdr.data(), 1, hdr.size(), file_);
    return true;
}

void Capture::write(const Heard &record)
{
    if (!file_) {
        return;
    }
    Bytes rt = radiotap_header(record.rate_code, record.channel, record.rssi_dbm);
    Bytes rec;
    // Virtual time split into seconds and microseconds; captured and original lengths are equal
    // since nothing is cut.
    put32(rec, uint32_t(record.time_us / 1000000));
    put32(rec, uint32_t(record.time_us % 1000000));
    put32(rec, uint32_t(rt.size() + record.frame.size()));
    put32(rec, uint32_t(rt.size() + record.frame.size()));
    rec.insert(rec.end(), rt.begin(), rt.end());
    rec.insert(rec.end(), record.frame.begin(), record.frame.end());
    std::fwrite(rec.data(), 1, rec.size(), file_);
}

void Capture::close()
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

}  // namespace air
