// Image files for the tests, built from the header layout with a bit-by-bit
// CRC-8 of their own.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace fwtest {

// Each byte is XORed into the register, then eight right shifts follow, each XORing in the
// constant when the bit shifted out was 1; the register starts at 0 with no final XOR, so an empty
// string gives 0.
inline std::uint8_t bitwiseCrc8(const std::string& bytes) {
  std::uint8_t crc = 0;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<std::uint8_t>((crc >> 1) ^ 0xE0) : crc >> 1;
  }
  return crc;
}

// Most significant byte first: 0x01020304 becomes the bytes 01 02 03 04, while littleEndian32
// below gives 04 03 02 01.
inline std::string bigEndian32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
inline std::string littleEndian32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// A 16-byte header image: magic 0x64365577 (first family) or 0x62161900.
inline std::string shortImage(const std::string& payload, bool secondFamily = false) {
  // Layout: magic at bytes 0-3, payload CRC at byte 4, zeros at 5-7, payload length big-endian at
  // 8-11, four fixed bytes at 12-15, then the payload.
  std::string image = bigEndian32(secondFamily ? 0x62161900u : 0x64365577u);
  image.push_back(static_cast<char>(bitwiseCrc8(payload)));
  image.append(3, '\0');
  image += bigEndian32(static_cast<std::uint32_t>(payload.size()));
  image += std::string("\x07\xDE\x04\x0F", 4);  // 2014-04-15
  return image + payload;
}

// A 56-byte header image of type 0 or 1.
inline std::string longImage(const std::string& payload, int type) {
  std::string header(56, '\0');
  header.replace(0, 4, bigEndian32(0x9FFFFFA0u));
  header[6] = static_cast<char>(type);
  // The type goes into byte 6 and picks where the little-endian length lands: offset 12 for type
  // 0, offset 24 for any other value.
  header.replace(type == 0 ? 12 : 24, 4, littleEndian32(static_cast<std::uint32_t>(payload.size())));
  return header + payload;
}

// Repeatable filler: with seed 1, bytes 0-2 are 7, 38 and 69, and the i >> 8 term adds one per 256
// bytes, so successive 256-byte runs differ.
inline std::string pattern(std::size_t n, unsigned seed = 1) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
  return out;
}

// A temporary file removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& bytes) {
    char name[] = "/tmp/fwu-test-XXXXXX";
    const int fd = ::mkstemp(name);
    path_ = name;
    if (fd >= 0) {
      std::size_t done = 0;
      // Partial writes are resumed; the loop stops at the first write returning 0 or less, leaving
      // a shorter file.
      while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(fd);
    }
  }
  ~TempFile() { ::unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace fwtest
