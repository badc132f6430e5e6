// The probe records of smart configuration: a network key and the address of
// the PC's access point, cut into pieces that each fit the SSID field of one
// 802.11 probe request. An unconfigured module listening on the channel reads
// the SSIDs of the probe requests and puts the pieces together again.
//
// SSID of one piece of n data bytes (2n + 8 characters):
//   0..2      ']' '^' '_'
//   3         '@' + SSID length
//   4         field type: 'B' key, '@' access-point address
//   5         '@' + number of pieces of the field
//   6         '@' + index of this piece
//   7..6+2n   each data byte as two characters '@' + nibble, high nibble first
//   7+2n      '@' + (8-bit sum of the characters before it AND 0x1F)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvix::smartcfg {

// The platform's SSID record: a 32-bit length and 32 bytes, unused ones zero.
struct ProbeRecord {
  std::uint32_t length = 0;
  std::array<std::uint8_t, 32> ssid{};

  std::string_view text() const { return {reinterpret_cast<const char*>(ssid.data()), length}; }
  bool operator==(const ProbeRecord&) const = default;
};
static_assert(sizeof(ProbeRecord) == 36, "the SSID record is 4 + 32 bytes");

using MacAddress = std::array<std::uint8_t, 6>;

enum class FieldType : char { Key = 'B', AccessPoint = '@' };

// Wi-Fi service levels: 1 connects with temporary profiles, 2 scans for an SSID
// (the only level on Linux, where both backends can request directed scans).
constexpr int kApiLevelProfiles = 1;
constexpr int kApiLevelDirectedScan = 2;

// Data bytes per piece: 11 at level 1, 12 at level 2.
constexpr std::size_t chunkSize(int apiLevel) { return 10 + static_cast<std::size_t>(apiLevel); }

// A pass sends the key, the address, the key and the address again; the list
// holds 50 records, so a key may have at most 24 pieces.
constexpr std::size_t kMaxRecords = 50;
constexpr std::size_t kMaxKeyPieces = (kMaxRecords - 2) / 2;
constexpr std::size_t maxKeyLength(int apiLevel) { return kMaxKeyPieces * chunkSize(apiLevel); }

// The records of one field, in piece order. An empty field is one record.
std::vector<ProbeRecord> encodeField(FieldType type, std::span<const std::uint8_t> data, int apiLevel);

enum class PassError { None, KeyTooLong, NoAccessPoint };

// The record list of one pass: key pieces, address, key pieces, address.
// Refuses a key over 24 pieces and an all-zero address (the PC is not
// connected, so a module could not find the network).
PassError buildPass(std::string_view key, const MacAddress& accessPoint, int apiLevel, std::vector<ProbeRecord>& records);

bool isZero(const MacAddress& address);
std::string formatMac(const MacAddress& address);
bool parseMac(std::string_view text, MacAddress& address);

}  // namespace torvix::smartcfg
