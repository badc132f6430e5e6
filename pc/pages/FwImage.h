// Firmware image files and the download block format.
//
// Two header families are accepted. The 16-byte header (magic 64 36 55 77 or
// 62 16 19 00, CRC-8 of the payload at byte 4, big-endian payload length at
// 8, release date at 12..15) precedes a payload that is sent without the
// header. The 56-byte header (magic 9F FF FF A0, little-endian type at 6 and
// the length of type 0 at 12 or of type 1 at 24) is sent together with its
// payload. The payload travels in 528-byte blocks: block number and block
// count (16-bit little-endian), 512 data bytes (the last block zero-padded),
// the CRC-32 of bytes 0..515 (little-endian) and 8 zero bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace torvix::pages {

// CRC-8, polynomial x^8+x^2+x+1 taken least-significant bit first (0xE0),
// initial value 0, no final XOR. `crc` carries a running value.
std::uint8_t Crc8(const void* data, std::size_t length, std::uint8_t crc = 0);
// IEEE 802.3 CRC-32 (reflected 0xEDB88320, init and final XOR 0xFFFFFFFF).
// `crc` carries a running value (start with 0).
std::uint32_t Crc32(const void* data, std::size_t length, std::uint32_t crc = 0);

enum class ImageFamily : int {
  First = 1,   // 16-byte header, magic 0x64365577
  Second = 2,  // 16-byte header, magic 0x62161900 (needs the transition image on application firmware)
  Third = 3,   // 56-byte header, sent whole
};

constexpr std::size_t kShortHeaderBytes = 16;
constexpr std::size_t kLongHeaderBytes = 56;

// What the header of an image file says, judged against the file's size.
struct ImageHeader {
  ImageFamily family;
  std::uint64_t payloadOffset;  // where the bytes to send begin: 16, or 0 for the third family
  std::uint64_t payloadLength;  // how many bytes are sent
  std::uint8_t crc8;            // expected CRC-8 of the payload (16-byte families)
  int year, month, day;         // release date (16-byte families; not checked)
};

// Classifies an image from its first bytes (`head`, as many as the file has,
// at least 56 when it has them) and its total size. Nothing when neither
// header family fits; the payload CRC is not checked here.
std::optional<ImageHeader> ParseImageHeader(const unsigned char* head, std::size_t headLength, std::uint64_t fileSize);

constexpr std::size_t kBlockDataBytes = 512;
constexpr std::size_t kBlockBytes = 528;

// Number of 512-byte blocks for `length` bytes, rounded up.
std::uint32_t BlockCount(std::uint64_t length);

// Fills `block` with block `number` of `count`, its `dataLength` (at most
// 512) data bytes, the CRC-32 and the reserved zero bytes.
void BuildBlock(std::array<unsigned char, kBlockBytes>& block, std::uint16_t number, std::uint16_t count,
                const unsigned char* data, std::size_t dataLength);

// The fields of a block as a receiver reads them; nothing when its CRC-32
// does not match.
struct BlockFields {
  std::uint16_t number;
  std::uint16_t count;
  std::uint32_t crc;
};
std::optional<BlockFields> ParseBlock(const unsigned char* block, std::size_t length);

}  // namespace torvix::pages
