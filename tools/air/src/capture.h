// The air's capture: a pcap file of link type 127 (radiotap + 802.11) with
// one record per transmission, stamped with virtual time. Radiotap carries
// flags, the rate (legacy codes in 500 kb/s units) or the HT MCS, the
// channel's frequency and the signal in dBm as the tap hears it.
#pragma once

#include <cstdio>
#include <string>

#include "medium.h"

namespace air {

// The radiotap header of a record.
Bytes radiotap_header(uint8_t rate_code, uint8_t channel, int rssi_dbm);

class Capture {
public:
    Capture() = default;
    ~Capture();
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;

    // False when the file cannot be created.
    bool open(const std::string &path);
    void write(const Heard &record);
    void close();
    bool is_open() const { return file_ != nullptr; }

private:
    FILE *file_ = nullptr;
};

}  // namespace air
