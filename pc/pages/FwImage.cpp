/*
 * Recognizes firmware image files by their header and packs the payload into checksummed download
 * blocks. ParseImageHeader tries the 16-byte header first and then the 56-byte one. Each header
 * parser checks the length it reads against the real file size, so a file whose size disagrees
 * with its header is rejected. BlockCount and BuildBlock cut the payload into numbered blocks.
 * ParseBlock reads a block back and checks its CRC-32 over the same 516 bytes that BuildBlock
 * covered.
 */
#include "FwImage.h"

#include <cstring>

namespace torvix::pages {
namespace {

constexpr std::uint32_t kFirstMagic = 0x64365577;
constexpr std::uint32_t kSecondMagic = 0x62161900;
constexpr std::uint32_t kThirdMagic = 0x9FFFFFA0;

// For each byte value, this holds the result of eight shift-and-conditional-XOR steps, so Crc8
// needs one lookup per input byte.
struct Crc8Table {
  std::uint8_t entry[256];
  constexpr Crc8Table() : entry{} {
    for (int i = 0; i < 256; ++i) {
      std::uint8_t v = static_cast<std::uint8_t>(i);
      for (int bit = 0; bit < 8; ++bit) v = static_cast<std::uint8_t>((v & 1) ? (v >> 1) ^ 0xE0 : v >> 1);
      entry[i] = v;
    }
  }
};

struct Crc32Table {
  std::uint32_t entry[256];
  constexpr Crc32Table() : entry{} {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t v = i;
      for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? (v >> 1) ^ 0xEDB88320u : v >> 1;
      entry[i] = v;
    }
  }
};

// Both tables are constexpr objects, so they are filled during compilation and need no setup at
// run time.
constexpr Crc8Table kCrc8;
constexpr Crc32Table kCrc32;

// Fields of the 16-byte header are read big-endian: bytes 00 00 04 00 give 1024.
std::uint32_t bigEndian32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
// The 56-byte header and the block CRC are little-endian: bytes 00 04 00 00 give 1024.
std::uint32_t littleEndian32(const unsigned char* p) {
  return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}
void putLittleEndian16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

std::optional<ImageHeader> shortHeader(const unsigned char* head, std::size_t headLength, std::uint64_t fileSize) {
  // Checking fileSize >= 16 first keeps fileSize - 16 below from wrapping around.
  if (headLength < kShortHeaderBytes || fileSize < kShortHeaderBytes) return std::nullopt;
  const std::uint32_t magic = bigEndian32(head);
  if (magic != kFirstMagic && magic != kSecondMagic) return std::nullopt;
  // The stored length must be exactly the bytes after the header: a 1040-byte file needs 1024 at
  // byte 8.
  if (bigEndian32(head + 8) != fileSize - kShortHeaderBytes) return std::nullopt;
  ImageHeader h{};
  h.family = magic == kFirstMagic ? ImageFamily::First : ImageFamily::Second;
  h.payloadOffset = kShortHeaderBytes;
  h.payloadLength = fileSize - kShortHeaderBytes;
  h.crc8 = head[4];
  h.year = head[12] << 8 | head[13];
  h.month = head[14];
  h.day = head[15];
  return h;
}

std::optional<ImageHeader> longHeader(const unsigned char* head, std::size_t headLength, std::uint64_t fileSize) {
  if (headLength < kLongHeaderBytes || bigEndian32(head) != kThirdMagic) return std::nullopt;
  // The 16-bit type is little-endian at bytes 6..7, and it selects where the length field sits.
  const int type = head[6] | head[7] << 8;
  std::uint64_t length;
  if (type == 0)
    length = littleEndian32(head + 12);
  else if (type == 1)
    length = littleEndian32(head + 24);
  else
    return std::nullopt;
  // length is 64-bit, so adding 56 to a 32-bit field cannot overflow.
  if (fileSize != length + kLongHeaderBytes) return std::nullopt;
  ImageHeader h{};
  h.family = ImageFamily::Third;
  h.payloadOffset = 0;
  // This family sends the header with the payload, so the payload is the whole file from offset 0.
  h.payloadLength = fileSize;
  return h;
}

}  // namespace

std::uint8_t Crc8(const void* data, std::size_t length, std::uint8_t crc) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < length; ++i) crc = kCrc8.entry[crc ^ p[i]];
  return crc;
}

std::uint32_t Crc32(const void* data, std::size_t length, std::uint32_t crc) {
  const auto* p = static_cast<const unsigned char*>(data);
  // Inverting on entry and exit lets a previous result be passed back as crc to continue a running
  // CRC, and the default 0 gives the standard initial value.
  crc = ~crc;
  for (std::size_t i = 0; i < length; ++i) crc = kCrc32.entry[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::optional<ImageHeader> ParseImageHeader(const unsigned char* head, std::size_t headLength, std::uint64_t fileSize) {
  if (!head) return std::nullopt;
  // The parsers must not read past the file's own bytes: a 20-byte file with a 56-byte buffer is
  // treated as 20 bytes, so the long header cannot match.
  if (headLength > fileSize) headLength = static_cast<std::size_t>(fileSize);
  if (auto h = shortHeader(head, headLength, fileSize)) return h;
  return longHeader(head, headLength, fileSize);
}

std::uint32_t BlockCount(std::uint64_t length) {
  // Rounds up: 1025 bytes give (1025 + 511) / 512 = 3 blocks, and 0 bytes give 0.
  return static_cast<std::uint32_t>((length + kBlockDataBytes - 1) / kBlockDataBytes);
}

void BuildBlock(std::array<unsigned char, kBlockBytes>& block, std::uint16_t number, std::uint16_t count,
                const unsigned char* data, std::size_t dataLength) {
  // Zeroing first supplies the padding of a short last block and the 8 reserved bytes at 520..527.
  block.fill(0);
  putLittleEndian16(block.data(), number);
  putLittleEndian16(block.data() + 2, count);
  if (dataLength > kBlockDataBytes) dataLength = kBlockDataBytes;
  if (data && dataLength) std::memcpy(block.data() + 4, data, dataLength);
  // The CRC covers number, count and all 512 data bytes, padding included.
  const std::uint32_t crc = Crc32(block.data(), 4 + kBlockDataBytes);
  for (int i = 0; i < 4; ++i) block[516 + i] = static_cast<unsigned char>(crc >> (8 * i));
}

std::optional<BlockFields> ParseBlock(const unsigned char* block, std::size_t length) {
  // Only a buffer of exactly 528 bytes is accepted.
  if (!block || length != kBlockBytes) return std::nullopt;
  BlockFields f{};
  f.number = static_cast<std::uint16_t>(block[0] | block[1] << 8);
  f.count = static_cast<std::uint16_t>(block[2] | block[3] << 8);
  f.crc = littleEndian32(block + 516);
  // Only the CRC is checked; number is not compared with count.
  if (Crc32(block, 4 + kBlockDataBytes) != f.crc) return std::nullopt;
  return f;
}

}  // namespace torvix::pages
