// Decoders of the action and status answers. Every one of them reads only
// within the view it is given and fills fixed-size records; a field that does
// not fit is an undecodable answer, never a longer copy.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "AtProtocol.h"
#include "Numbers.h"
#include "staActions.h"

namespace torvix::link {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Both limits are inclusive.
bool parseNumber(std::string_view text, long minimum, long maximum, long& value) {
  const auto v = text::signedDecimal(text, 9);
  if (!v || *v < minimum || *v > maximum) return false;
  value = static_cast<long>(*v);
  return true;
}

// Values are limited to 0 to 255 by default; callers can raise the lower limit.
bool parseByte(std::string_view text, unsigned char& out, long minimum = 0) {
  long v = 0;
  if (!parseNumber(text, minimum, 255, v)) return false;
  out = static_cast<unsigned char>(v);
  return true;
}

bool parseHexMac(std::string_view text, unsigned char mac[6]) { return text::hexBytes(text, mac, 6); }

bool allZero(const unsigned char* bytes, std::size_t n) {
  return std::all_of(bytes, bytes + n, [](unsigned char b) { return b == 0; });
}

std::string_view unquoted(std::string_view field) {
  // Quotes are removed only in pairs around the whole field; a lone quote is kept.
  if (field.size() >= 2 && field.front() == '"' && field.back() == '"') return field.substr(1, field.size() - 2);
  return field;
}

// Splits `line` at every ",".
std::vector<std::string_view> splitAll(std::string_view line) {
  // Empty fields are kept: "a,,b" gives "a", "", "b", and an empty line gives one empty field.
  std::vector<std::string_view> out;
  for (;;) {
    const std::size_t comma = line.find(',');
    out.push_back(line.substr(0, comma));
    if (comma == std::string_view::npos) return out;
    line.remove_prefix(comma + 1);
  }
}

// Walks the "\r\n"-ended lines of a payload. A single leading line end is
// skipped; the walk ends at the first empty line or at the end.
class LineWalker {
 public:
  explicit LineWalker(std::string_view payload) : rest_(payload) {
    // Only one leading line end is skipped, so "\r\n\r\nA" yields nothing because the next line is
    // empty.
    if (rest_.substr(0, 2) == kLineEnd) rest_.remove_prefix(2);
  }
  bool next(std::string_view& line) {
    // A last line without "\r\n" is taken whole. An empty line returns false and ends the walk,
    // but it is still consumed: "A\r\nB\r\n\r\nC" yields A and B only.
    if (rest_.empty()) return false;
    const std::size_t end = rest_.find(kLineEnd);
    line = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 2);
    return !line.empty();
  }

 private:
  std::string_view rest_;
};

void formatDotted(const unsigned char* b, char* out, std::size_t capacity) {
  // snprintf keeps the text within `capacity`, cutting it if the buffer is short.
  std::snprintf(out, capacity, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

}  // namespace

bool DecodeNetworkText(std::string_view line, NetworkRecord& record) {
  // The record is cleared first and filled only at the end, so a failed decode leaves it empty.
  record = NetworkRecord{};
  // BSSID, type, channel and encryption from the left, the signal from the
  // right; what lies between is the SSID, commas and all.
  std::string_view left[4];
  std::string_view rest = line;
  // Each of the four left fields must end in a comma, or the line is rejected.
  for (auto& field : left) {
    const std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos) return false;
    field = rest.substr(0, comma);
    rest.remove_prefix(comma + 1);
  }
  const std::size_t lastComma = rest.rfind(',');
  if (lastComma == std::string_view::npos) return false;
  const std::string_view ssid = unquoted(rest.substr(0, lastComma));
  const std::string_view signal = rest.substr(lastComma + 1);

  std::string_view bssid = unquoted(left[0]);
  // A BSSID longer than 12 characters loses its first character before hex decoding.
  if (bssid.size() > 12) bssid.remove_prefix(1);
  NetworkRecord r{};
  long strength = 0;
  if (!parseHexMac(bssid, r.bssid) || !parseByte(left[1], r.type) || !parseByte(left[2], r.channel) ||
      !parseByte(left[3], r.encryption) || !parseNumber(signal, -128, 127, strength) ||
      ssid.size() >= sizeof r.ssid) {
    return false;
  }
  std::memcpy(r.ssid, ssid.data(), ssid.size());
  r.signal = static_cast<signed char>(strength);
  record = r;
  return true;
}

bool DecodeNetworkBinary(std::string_view bytes, NetworkRecord& record, std::size_t& used) {
  record = NetworkRecord{};
  used = 0;
  // The layout is BSSID (6 bytes), type, channel, encryption, SSID length, SSID, then the signal
  // byte. With SSID length 4 the record takes 15 bytes, and `used` reports that so callers can
  // step to the next record.
  if (bytes.size() < 10) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t ssidLength = b[9];
  if (ssidLength >= sizeof record.ssid || bytes.size() < 10 + ssidLength + 1) return false;
  std::memcpy(record.bssid, b, 6);
  record.type = b[6];
  record.channel = b[7];
  record.encryption = b[8];
  std::memcpy(record.ssid, b + 10, ssidLength);
  record.signal = static_cast<signed char>(b[10 + ssidLength]);
  used = 10 + ssidLength + 1;
  return true;
}

int DecodeScanPayload(std::string_view payload, bool binary, NetworkRecord* records, int capacity) {
  const int limit = std::min(capacity, kMaxScanRecords);
  if (!records || limit <= 0) return 0;
  int count = 0;
  if (binary) {
    if (payload.empty()) return 0;
    // A binary scan starts with a record count. Decoding stops at that count, at the capacity, or
    // at the first record that does not decode, whichever comes first.
    const int announced = static_cast<unsigned char>(payload.front());
    payload.remove_prefix(1);
    while (count < announced && count < limit) {
      std::size_t used = 0;
      if (!DecodeNetworkBinary(payload, records[count], used)) break;
      payload.remove_prefix(used);
      ++count;
    }
  } else {
    LineWalker lines(payload);
    std::string_view line;
    while (count < limit && lines.next(line)) {
      if (!DecodeNetworkText(line, records[count])) break;
      ++count;
    }
  }
  // A first record with channel 0 makes the whole scan count as empty.
  if (count == 0 || records[0].channel == 0) return 0;
  return count;
}

int DecodeVersionPayload(std::string_view payload, bool binary, char* version, std::size_t capacity) {
  // Returns 0 on success and 1 on failure; version is set to an empty string before any decoding.
  if (!version || capacity == 0) return 1;
  version[0] = '\0';
  if (binary) {
    // Six bytes of hardware version, four of firmware version.
    if (payload.size() < 10) return 1;
    const auto* b = reinterpret_cast<const unsigned char*>(payload.data());
    // Example: bytes 'H',1,0x02,0x03,0x04,0x05,'F',1,0x03,0xd0 give "H1.02.03.0405,F1.03.d0". Both
    // parts must start with a letter.
    if (!std::isalpha(b[0]) || !std::isalpha(b[6])) return 1;
    const int n = std::snprintf(version, capacity, "%c%d.%.2x.%.2x.%.2x%.2x,%c%d.%.2x.%.2x", b[0], b[1], b[2], b[3],
                                b[4], b[5], b[6], b[7], b[8], b[9]);
    // Output that would be cut to fit counts as a failure and leaves an empty string.
    if (n < 0 || static_cast<std::size_t>(n) >= capacity) {
      version[0] = '\0';
      return 1;
    }
    return 0;
  }
  // The text answer carries at least "X.Y" plus its terminator.
  if (payload.size() <= 10) return 1;
  return CutField(payload, version, capacity) == kAtOk && version[0] != '\0' ? 0 : 1;
}

std::string FirmwarePart(std::string_view version) {
  // Returns the text between the first comma and the first '@'. "H1.02.03.0405,F1.03.d0@x" gives
  // "F1.03.d0", and a version without a comma gives an empty string.
  const std::size_t comma = version.find(',');
  if (comma == std::string_view::npos) return {};
  std::string_view firmware = version.substr(comma + 1);
  return std::string(firmware.substr(0, firmware.find('@')));
}

int ModelTypeForFirmware(std::string_view v) {
  // The checks run in order and the first match wins. "F3.01.5b" gives 7 before the general "F3"
  // prefix gives 6, and "G1.01" gives 9 before the range check below.
  auto starts = [&](std::string_view prefix) { return v.substr(0, prefix.size()) == prefix; };
  if (v == "F1.03.00" || v == "F2.03.00") return 2;
  if (starts("F1.03.d") || starts("F2.03.d")) return 4;
  if (v == "F1.03.e3" || v == "F2.03.e3") return 5;
  if (starts("F6.10") || v == "F3.01.5b" || starts("F6.20")) return 7;
  if (starts("F1.05") || starts("F2.05") || starts("F3")) return 6;
  if (starts("F6.30")) return 8;
  if (starts("G1.01")) return 9;
  if (starts("G1.02")) return 10;
  if (v.size() >= 2) {
    // The first two characters are compared as strings, so any pair from "G1" to "GF" in character
    // order gives 10.
    const std::string_view two = v.substr(0, 2);
    if (two >= "G1" && two <= "GF") return 10;
  }
  return 1;
}

int FamilyCodeForVersion(std::string_view version) {
  // A firmware part starting "F6.20.ab" gives 3, whatever the letters before it.
  if (FirmwarePart(version).substr(0, 8) == "F6.20.ab") return 3;
  // The first 'F', 'B' or 'G' after the first character decides the family. With
  // "H1.02.03.0405,F1.03.d0" that is the 'F' after the comma, giving 1; no such letter gives 0.
  for (std::size_t i = 1; i < version.size(); ++i) {
    switch (version[i]) {
      case 'F': return 1;
      case 'B': return 2;
      case 'G': return 3;
      default: break;
    }
  }
  return 0;
}

bool DecodeMacPayload(std::string_view payload, bool binary, unsigned char mac[6]) {
  unsigned char decoded[6] = {};
  bool ok;
  if (binary) {
    ok = payload.size() >= 6;
    if (ok) std::memcpy(decoded, payload.data(), 6);
  } else {
    std::string_view body;
    ok = PayloadBody(payload, body);
    if (ok) ok = parseHexMac(unquoted(body.substr(0, body.find(','))), decoded);
  }
  // An all-zero address is rejected, and `mac` is written only when decoding succeeds.
  if (!ok || allZero(decoded, 6)) return false;
  std::memcpy(mac, decoded, 6);
  return true;
}

bool ParseIpv4(std::string_view text, unsigned char bytes[4]) {
  unsigned char out[4];
  std::string_view rest = text;
  for (int i = 0; i < 4; ++i) {
    const std::size_t dot = rest.find('.');
    // Exactly three dots are needed: a dot must follow each of the first three parts and must not
    // follow the fourth. So "1.2.3" and "1.2.3.4.5" both fail.
    if ((i < 3) == (dot == std::string_view::npos)) return false;
    const std::string_view part = rest.substr(0, dot);
    // Each part is one to three characters and starts with a digit, so signs and empty parts are
    // rejected. `bytes` is written only when all four parts pass.
    if (part.empty() || part.size() > 3 || part.front() < '0' || part.front() > '9') return false;
    long v = 0;
    if (!parseNumber(part, 0, 255, v)) return false;
    out[i] = static_cast<unsigned char>(v);
    rest.remove_prefix(dot == std::string_view::npos ? rest.size() : dot + 1);
  }
  std::memcpy(bytes, out, 4);
  return true;
}

int DecodeSocketStatusPayload(std::string_view payload, bool binary, SocketStatusRecord* records, int capacity) {
  const int limit = std::min(capacity, kMaxSocketStatusRecords);
  if (!records || limit <= 0) return 0;
  int count = 0;
  if (binary) {
    // Socket, status, four address bytes, peer port and local port (16-bit,
    // big-endian) per socket.
    constexpr std::size_t kRecord = 10;
    // A trailing piece shorter than a full record is ignored.
    while (count < limit && payload.size() >= kRecord) {
      const auto* b = reinterpret_cast<const unsigned char*>(payload.data());
      SocketStatusRecord& r = records[count++];
      r = SocketStatusRecord{};
      r.socket = b[0];
      r.status = b[1];
      formatDotted(b + 2, r.address, sizeof r.address);
      r.values[0] = b[6] << 8 | b[7];
      r.values[1] = b[8] << 8 | b[9];
      payload.remove_prefix(kRecord);
    }
    return count;
  }
  LineWalker lines(payload);
  std::string_view line;
  while (count < limit && lines.next(line)) {
    const std::vector<std::string_view> f = splitAll(line);
    SocketStatusRecord r{};
    long socket = 0, status = 0;
    // A line needs at least a socket, a status and an address. The first bad line ends the walk,
    // keeping the records already decoded.
    if (f.size() < 3 || !parseNumber(f[0], 0, 255, socket) || !parseNumber(f[1], -999999, 999999999, status)) break;
    const std::string_view address = unquoted(f[2]);
    if (address.size() >= sizeof r.address) break;
    std::memcpy(r.address, address.data(), address.size());
    r.socket = static_cast<int>(socket);
    r.status = static_cast<int>(status);
    // Fields 3 to 5 fill values[0] to values[2]. A field that does not parse leaves its value at 0
    // without rejecting the line.
    for (std::size_t i = 3; i < f.size() && i < 6; ++i) {
      long v = 0;
      if (parseNumber(f[i], -999999999, 999999999, v)) r.values[i - 3] = static_cast<int>(v);
    }
    records[count++] = r;
  }
  return count;
}

bool DecodeLinkStatusPayload(std::string_view payload, bool binary, LinkStatusRecord& record) {
  record = LinkStatusRecord{};
  if (binary) {
    // A binary payload needs 17 bytes: the status byte, then four 4-byte addresses for address,
    // mask, gateway and DNS.
    if (payload.size() < 17) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(payload.data());
    record.status = b[0];
    formatDotted(b + 1, record.address, sizeof record.address);
    formatDotted(b + 5, record.mask, sizeof record.mask);
    formatDotted(b + 9, record.gateway, sizeof record.gateway);
    formatDotted(b + 13, record.dns, sizeof record.dns);
    return true;
  }
  std::string_view body;
  if (!PayloadBody(payload, body)) return false;
  const std::vector<std::string_view> f = splitAll(body);
  long status = 0;
  if (f.empty() || !parseNumber(f[0], -999999999, 999999999, status)) return false;
  LinkStatusRecord r{};
  r.status = static_cast<int>(status);
  char* targets[4] = {r.address, r.mask, r.gateway, r.dns};
  // Up to four address fields follow the status. Missing ones stay empty, but one that does not
  // fit fails the whole decode and leaves the record cleared.
  for (std::size_t i = 1; i < f.size() && i < 5; ++i) {
    if (!CopyField(unquoted(f[i]), targets[i - 1], kAddressCapacity)) return false;
  }
  record = r;
  return true;
}

std::string FormatNetwork(const NetworkRecord& r) {
  char text[128];
  // Writes the BSSID as 12 upper-case hex digits with no separators, then the fields
  // comma-separated, cut to 127 characters.
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X,%u,%u,%u,%s,%d", r.bssid[0], r.bssid[1], r.bssid[2],
                r.bssid[3], r.bssid[4], r.bssid[5], r.type, r.channel, r.encryption, r.ssid, r.signal);
  return text;
}

}  // namespace torvix::link
