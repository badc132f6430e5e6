/*
 * Cuts a field into pieces and writes each piece as one probe SSID: a header, nibble-encoded data
 * and a checksum. It then assembles a pass from the key's and the address's records. MAC addresses
 * are also formatted and parsed here for the backends.
 */
#include "ProbeRecords.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace torvix::smartcfg {

namespace {

constexpr std::uint8_t kBase = 0x40;  // '@': every count, index and nibble is added to it
constexpr std::size_t kHeaderLength = 7;

std::uint8_t checksum(const std::uint8_t* first, std::size_t count) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum = static_cast<std::uint8_t>(sum + first[i]);
  // The sum wraps at 8 bits and only its low 5 bits are kept, so the checksum character lies
  // between '@' and '_'.
  return static_cast<std::uint8_t>(kBase + (sum & 0x1F));
}

ProbeRecord encodePiece(FieldType type, std::span<const std::uint8_t> piece, std::size_t pieces, std::size_t index) {
  ProbeRecord record;
  // Two characters per data byte, seven header characters and one checksum: 12 bytes give 32,
  // filling the SSID, and an empty piece gives 8.
  const std::size_t length = 2 * piece.size() + kHeaderLength + 1;
  auto& s = record.ssid;
  s[0] = ']';
  s[1] = '^';
  s[2] = '_';
  s[3] = static_cast<std::uint8_t>(kBase + length);
  s[4] = static_cast<std::uint8_t>(type);
  s[5] = static_cast<std::uint8_t>(kBase + pieces);
  s[6] = static_cast<std::uint8_t>(kBase + index);
  std::size_t at = kHeaderLength;
  for (std::uint8_t byte : piece) {
    // Each nibble becomes '@' plus 0..15, so byte 0x4B is written as 'D' then 'K'.
    s[at++] = static_cast<std::uint8_t>(kBase + (byte >> 4));
    s[at++] = static_cast<std::uint8_t>(kBase + (byte & 0x0F));
  }
  s[at] = checksum(s.data(), at);
  record.length = static_cast<std::uint32_t>(length);
  return record;
}

}  // namespace

std::vector<ProbeRecord> encodeField(FieldType type, std::span<const std::uint8_t> data, int apiLevel) {
  const std::size_t chunk = chunkSize(apiLevel);
  // Rounds up: a 26-byte key at 12 bytes per piece gives 3 pieces of 12, 12 and 2 bytes.
  const std::size_t pieces = data.empty() ? 1 : (data.size() + chunk - 1) / chunk;
  std::vector<ProbeRecord> records;
  records.reserve(pieces);
  for (std::size_t i = 0; i < pieces; ++i) {
    const std::size_t from = i * chunk;
    const std::size_t count = std::min(chunk, data.size() - std::min(from, data.size()));
    records.push_back(encodePiece(type, data.subspan(std::min(from, data.size()), count), pieces, i));
  }
  return records;
}

PassError buildPass(std::string_view key, const MacAddress& accessPoint, int apiLevel, std::vector<ProbeRecord>& records) {
  records.clear();
  // Both checks run before any encoding, and records is already empty when either refuses.
  if (key.size() > maxKeyLength(apiLevel)) return PassError::KeyTooLong;
  if (isZero(accessPoint)) return PassError::NoAccessPoint;
  const auto keyBytes = std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
  const std::vector<ProbeRecord> keyRecords = encodeField(FieldType::Key, keyBytes, apiLevel);
  // The 6-byte address always fits in one piece, so a 26-byte key gives 3 + 1 + 3 + 1 = 8 records.
  const std::vector<ProbeRecord> addressRecords = encodeField(FieldType::AccessPoint, accessPoint, apiLevel);
  for (int round = 0; round < 2; ++round) {
    records.insert(records.end(), keyRecords.begin(), keyRecords.end());
    records.insert(records.end(), addressRecords.begin(), addressRecords.end());
  }
  return PassError::None;
}

bool isZero(const MacAddress& address) {
  return std::all_of(address.begin(), address.end(), [](std::uint8_t b) { return b == 0; });
}

std::string formatMac(const MacAddress& address) {
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", address[0], address[1], address[2], address[3],
                address[4], address[5]);
  return text;
}

bool parseMac(std::string_view text, MacAddress& address) {
  if (text.size() != 17) return false;
  MacAddress parsed{};
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    const char* first = text.data() + 3 * i;
    // Separators sit at offsets 2, 5, 8, 11 and 14; ':' and '-' may be mixed, and address is
    // written only after all six pairs parse.
    if (i > 0 && first[-1] != ':' && first[-1] != '-') return false;
    const auto [end, error] = std::from_chars(first, first + 2, parsed[i], 16);
    if (error != std::errc() || end != first + 2) return false;
  }
  address = parsed;
  return true;
}

}  // namespace torvix::smartcfg
