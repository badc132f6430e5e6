// Helpers shared by the cloud SDK tests: captured log lines and a small
// builder for big-endian packets.
#pragma once

#include "qdv_log.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cloudtest {

using Bytes = std::vector<uint8_t>;

// Collects the SDK's log lines while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    bool contains(const std::string &text) const;
    std::string all() const;
    void clear();

private:
    static void sink(int level, const char *line);
};

class Packet {
public:
    Packet &u8(uint8_t v) { b.push_back(v); return *this; }
    Packet &u16(uint16_t v) { return u8(uint8_t(v >> 8)).u8(uint8_t(v)); }
    Packet &u32(uint32_t v) { return u16(uint16_t(v >> 16)).u16(uint16_t(v)); }
    Packet &u64(uint64_t v) { return u32(uint32_t(v >> 32)).u32(uint32_t(v)); }
    Packet &raw(const Bytes &v) { b.insert(b.end(), v.begin(), v.end()); return *this; }
    Packet &raw(const std::string &v) { b.insert(b.end(), v.begin(), v.end()); return *this; }
    Packet &l32(const std::string &v) { return u32(uint32_t(v.size() + 4)).raw(v); }
    Packet &l32(const Bytes &v) { return u32(uint32_t(v.size() + 4)).raw(v); }
    Bytes b;
};

Bytes seal(const Bytes &plain, const uint8_t *key);

} // namespace cloudtest
