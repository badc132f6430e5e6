// Hex helpers shared by the AES tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace aes_test {

// Reads two characters at a time; an odd trailing digit is dropped, and std::stoul throws when a
// pair does not start with a hex digit.
inline std::vector<unsigned char> from_hex(const std::string &hex)
{
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Lowercase digits, high nibble first, two per byte, so expected strings must be written in
// lowercase hex.
inline std::string to_hex(const unsigned char *data, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

inline std::string to_hex(const std::vector<unsigned char> &data)
{
    return to_hex(data.data(), data.size());
}

} // namespace aes_test
