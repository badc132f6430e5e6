#include "modsim/ParamStore.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <optional>
#include <vector>

#include "Numbers.h"
#include "ParamTable.h"

namespace modsim {
namespace {

// ---------------------------------------------------------------- fields

// Splits an argument at "," while keeping a double-quoted field whole: a
// quoted field runs to the quote that is followed by "," or the end.
std::vector<std::string_view> splitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t pos = 0;
  while (true) {
    size_t end;
    if (pos < text.size() && text[pos] == '"') {
      end = pos + 1;
      while (true) {
        size_t q = text.find('"', end);
        if (q == std::string_view::npos) {
          end = text.find(',', pos);
          break;
        }
        if (q + 1 == text.size() || text[q + 1] == ',') {
          end = q + 1;
          break;
        }
        end = q + 1;
      }
    } else {
      end = text.find(',', pos);
    }
    if (end == std::string_view::npos || end >= text.size()) {
      fields.push_back(text.substr(pos));
      return fields;
    }
    fields.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
}

std::optional<long> parseInt(std::string_view f, long lo, long hi) { return torvix::text::numberInRange(f, lo, hi); }

std::optional<unsigned> parseHex(std::string_view f, size_t maxDigits, unsigned hi) {
  if (f.size() > maxDigits) return std::nullopt;
  const auto v = torvix::text::wholeNumber<unsigned>(f, 16);
  if (!v || *v > hi) return std::nullopt;
  return v;
}

// The text inside a double-quoted field; nullopt when it is not quoted.
std::optional<std::string_view> unquote(std::string_view f) {
  if (f.size() < 2 || f.front() != '"' || f.back() != '"') return std::nullopt;
  return f.substr(1, f.size() - 2);
}

// Quoted or bare text of at most `maxLen` bytes; returns the bare text.
std::optional<std::string_view> textField(std::string_view f, size_t maxLen) {
  if (auto inner = unquote(f)) f = *inner;
  if (f.size() > maxLen) return std::nullopt;
  return f;
}

bool isDottedAddress(std::string_view f) {
  int parts = 0;
  size_t pos = 0;
  while (true) {
    size_t dot = f.find('.', pos);
    std::string_view part = f.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
    if (part.empty() || part.size() > 3 || !parseInt(part, 0, 255)) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  return parts == 4;
}

std::string quoted(std::string_view t) { return "\"" + std::string(t) + "\""; }
std::string num(long v) { return std::to_string(v); }

// ---------------------------------------------------------------- checkers
// Each checker takes the argument text and the verb's current payload and
// gives the payload to store, or nothing when the argument is unusable.

using Checker = std::optional<std::string> (*)(std::string_view arg, const std::string& current);

std::optional<std::string> systemPassword(std::string_view arg, const std::string&) {
  auto t = textField(arg, 6);
  if (!t || t->size() != 6) return std::nullopt;
  return quoted(*t);
}

template <long Lo, long Hi>
std::optional<std::string> integer(std::string_view arg, const std::string&) {
  auto v = parseInt(arg, Lo, Hi);
  if (!v) return std::nullopt;
  return num(*v);
}

// "0" (automatic) or "1,<12 hex digits>".
std::optional<std::string> bssid(std::string_view arg, const std::string&) {
  auto f = splitFields(arg);
  if (f.size() == 1 && f[0] == "0") return "0";
  if (f.size() != 2 || f[0] != "1" || f[1].size() != 12 || !torvix::text::isHexText(f[1])) return std::nullopt;
  return "1," + std::string(f[1]);
}

// "0" (automatic) or "1,<channel 1-14>".
std::optional<std::string> channel(std::string_view arg, const std::string&) {
  auto f = splitFields(arg);
  if (f.size() == 1 && f[0] == "0") return "0";
  if (f.size() != 2 || f[0] != "1") return std::nullopt;
  auto ch = parseInt(f[1], 1, 14);
  if (!ch) return std::nullopt;
  return "1," + num(*ch);
}

// format (0 HEX, 1 ASCII), index (0-4), "key".
std::optional<std::string> key(std::string_view arg, const std::string&) {
  auto f = splitFields(arg);
  if (f.size() != 3) return std::nullopt;
  auto format = parseInt(f[0], 0, 1);
  auto index = parseInt(f[1], 0, 4);
  auto text = textField(f[2], 64);
  if (!format || !index || !text) return std::nullopt;
  if (*format == 0 && !torvix::text::isHexText(*text)) return std::nullopt;
  return num(*format) + "," + num(*index) + "," + quoted(*text);
}

// BG mode (0-2), maximum rate index (0-28).
std::optional<std::string> bgRate(std::string_view arg, const std::string&) {
  auto f = splitFields(arg);
  if (f.size() != 2) return std::nullopt;
  auto mode = parseInt(f[0], 0, 2);
  auto rate = parseInt(f[1], 0, 28);
  if (!mode || !rate) return std::nullopt;
  return num(*mode) + "," + num(*rate);
}

// Address mode alone ("0", DHCP: the addresses stay as they were), or the
// mode followed by address, mask, gateway and DNS server. The module always
// reports all five fields.
std::optional<std::string> netAddress(std::string_view arg, const std::string& current) {
  auto f = splitFields(arg);
  auto mode = parseInt(f[0], 0, 2);
  if (!mode) return std::nullopt;
  if (f.size() == 1) {
    if (*mode == 1) return std::nullopt;  // a static address needs the addresses
    auto old = splitFields(current);
    std::string out = num(*mode);
    for (size_t i = 1; i < old.size(); ++i) out += "," + std::string(old[i]);
    return out;
  }
  if (f.size() != 5) return std::nullopt;
  std::string out = num(*mode);
  for (size_t i = 1; i < 5; ++i) {
    auto a = textField(f[i], 15);
    if (!a || !isDottedAddress(*a)) return std::nullopt;
    out += "," + quoted(*a);
  }
  return out;
}

bool isStandardBaud(long b) {
  static constexpr std::array<long, 11> kRates{1200, 2400, 4800, 9600, 19200, 38400,
                                               57600, 115200, 230400, 460800, 921600};
  for (long r : kRates)
    if (r == b) return true;
  return false;
}

// baud, data-bit code (0 eight, 1 seven), stop-bit code (0 one, 2 two; 1
// one and a half), parity (0 none, 1 odd, 2 even).
std::optional<std::string> uart(std::string_view arg, const std::string&) {
  auto f = splitFields(arg);
  if (f.size() != 4) return std::nullopt;
  auto baud = parseInt(f[0], 1, 4000000);
  auto data = parseInt(f[1], 0, 1);
  auto stop = parseInt(f[2], 0, 2);
  auto parity = parseInt(f[3], 0, 2);
  if (!baud || !isStandardBaud(*baud) || !data || !stop || !parity) return std::nullopt;
  return num(*baud) + "," + num(*data) + "," + num(*stop) + "," + num(*parity);
}

// Default socket: protocol (0 TCP, 1 UDP), role (0 client, 1 server), then
// the server's connection time-out or the client's "host", then the port.
std::optional<std::string> autoLink(std::string_view arg, const std::string&) {
  auto f = splitFields(arg);
  if (f.size() != 4) return std::nullopt;
  auto protocol = parseInt(f[0], 0, 1);
  auto role = parseInt(f[1], 0, 1);
  auto port = parseInt(f[3], 0, 65535);
  if (!protocol || !role || !port) return std::nullopt;
  std::string third;
  if (*role == 1) {
    auto timeout = parseInt(f[2], 0, 10000000);
    if (!timeout) return std::nullopt;
    third = num(*timeout);
  } else {
    auto host = textField(f[2], 255);
    if (!host) return std::nullopt;
    third = quoted(*host);
  }
  return num(*protocol) + "," + num(*role) + "," + third + "," + num(*port);
}

// "0" (off) or "1,<port>".
std::optional<std::string> webServer(std::string_view arg, const std::string&) {
  auto f = splitFields(arg);
  if (f.size() == 1 && f[0] == "0") return "0";
  if (f.size() != 2 || f[0] != "1") return std::nullopt;
  auto port = parseInt(f[1], 1, 65535);
  if (!port) return std::nullopt;
  return "1," + num(*port);
}

// Two numbers, or two numbers, an address and two numbers.
std::optional<std::string> multicast(std::string_view arg, const std::string&) {
  auto f = splitFields(arg);
  if (f.size() != 2 && f.size() != 5) return std::nullopt;
  auto a = parseInt(f[0], 0, 65535);
  auto b = parseInt(f[1], 0, 65535);
  if (!a || !b) return std::nullopt;
  std::string out = num(*a) + "," + num(*b);
  if (f.size() == 2) return out;
  auto addr = textField(f[2], 32);
  auto c = parseInt(f[3], 0, 65535);
  auto d = parseInt(f[4], 0, 65535);
  if (!addr || !c || !d) return std::nullopt;
  return out + "," + std::string(f[2]) + "," + num(*c) + "," + num(*d);
}

// Mesh options: four flags and a signal threshold (0 off, -100 ... -1).
std::optional<std::string> mesh(std::string_view arg, const std::string&) {
  auto f = splitFields(arg);
  if (f.size() != 5) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < 5; ++i) {
    auto v = i < 4 ? parseInt(f[i], 0, 1) : parseInt(f[i], -100, 0);
    if (!v) return std::nullopt;
    out += (i ? "," : "") + num(*v);
  }
  return out;
}

// The flag alone, or the flag then its text fields (cut at the first commas;
// the last field keeps any further commas).
std::optional<std::string> flagThenTexts(std::string_view arg, size_t textCount, size_t maxLen) {
  size_t comma = arg.find(',');
  auto flag = parseInt(arg.substr(0, comma), 0, 1);
  if (!flag) return std::nullopt;
  if (comma == std::string_view::npos) return num(*flag);
  std::string out = num(*flag);
  std::string_view rest = arg.substr(comma + 1);
  for (size_t i = 0; i < textCount; ++i) {
    size_t c = i + 1 < textCount ? rest.find(',') : std::string_view::npos;
    if (i + 1 < textCount && c == std::string_view::npos) return std::nullopt;
    std::string_view t = rest.substr(0, c);
    if (t.size() > maxLen) return std::nullopt;
    out += "," + std::string(t);
    if (c != std::string_view::npos) rest = rest.substr(c + 1);
  }
  return out;
}

std::optional<std::string> wps(std::string_view arg, const std::string&) { return flagThenTexts(arg, 1, 31); }
std::optional<std::string> ddns(std::string_view arg, const std::string&) { return flagThenTexts(arg, 2, 31); }

// "0", or "1,<ssid>,<encrypt>,<key>"; the SSID may hold commas, so the
// encryption flag and key are taken from the end.
std::optional<std::string> alwaysOnline(std::string_view arg, const std::string&) {
  size_t first = arg.find(',');
  auto flag = parseInt(arg.substr(0, first), 0, 1);
  if (!flag) return std::nullopt;
  if (first == std::string_view::npos) return num(*flag);
  size_t last = arg.rfind(',');
  size_t middle = last > first ? arg.rfind(',', last - 1) : std::string_view::npos;
  if (middle == std::string_view::npos || middle <= first) return std::nullopt;
  std::string_view ssid = arg.substr(first + 1, middle - first - 1);
  auto encrypt = parseInt(arg.substr(middle + 1, last - middle - 1), 0, 1);
  std::string_view keyText = arg.substr(last + 1);
  if (ssid.size() > 32 || !encrypt || keyText.size() > 8) return std::nullopt;
  return num(*flag) + "," + std::string(ssid) + "," + num(*encrypt) + "," + std::string(keyText);
}

// ------------------------------------------------------------ plain verbs
// A verb of one number or one text is held as its parameter row describes
// it to the simulated module (ModuleSpec): numbers in the row's wire form
// within the module's bounds, texts up to the module's length, quoted
// when the verb quotes them.

std::optional<std::string> plainNumber(const torvix::config::ParamRow& row, std::string_view arg) {
  using torvix::link::IntText;
  const torvix::config::ModuleSpec& module = row.module;
  const IntText form = row.intRule.wire.text;
  if (form == IntText::Decimal) {
    auto v = parseInt(arg, module.low, module.high);
    if (!v) return std::nullopt;
    return num(*v);
  }
  const bool fourDigits = form == IntText::Hex4Lower;
  auto v = parseHex(arg, fourDigits ? 4 : 2, static_cast<unsigned>(module.high));
  if (!v || static_cast<long>(*v) < module.low) return std::nullopt;
  char buf[8];
  std::snprintf(buf, sizeof buf, fourDigits ? "%04x" : "%02X", *v);
  return std::string(buf);
}

std::optional<std::string> plainText(const torvix::config::ParamRow& row, std::string_view arg) {
  const std::size_t maxLength = row.module.maxLength;
  if (!row.textRule.wire.quoted) {
    if (arg.size() > maxLength) return std::nullopt;
    return std::string(arg);
  }
  auto t = textField(arg, maxLength);
  if (!t) return std::nullopt;
  return quoted(*t);
}

// ---------------------------------------------------------------- catalogue

// Model types as bits: bit n set = model type n carries the verb.
constexpr unsigned bit(int type) { return 1u << type; }
constexpr unsigned kAll = bit(1) | bit(2) | bit(3) | bit(4) | bit(5) | bit(6) | bit(7) | bit(8) | bit(9) | bit(10);
constexpr unsigned kAccessPoint = bit(7) | bit(10);

struct VerbSpec {
  const char* verb;
  unsigned models;
  Checker check;  // nullptr: a plain verb, checked by its row
  const char* factory;
  unsigned modelsWithF620 = 0;  // further models that carry it when their firmware is "F6.20..."
  const torvix::config::ParamRow* row = nullptr;
};

// The verbs whose values have several fields, or rules of their own.
const VerbSpec kSpecialVerbs[] = {
    {"BSSID", kAll, bssid, "0"},
    {"CHL", kAll, channel, "0"},
    {"KEY", kAll, key, "1,0,\"\""},
    {"WBGR", kAll, bgRate, "0,11"},
    {"NIP", kAll, netAddress, "0,\"192.168.1.100\",\"255.255.255.0\",\"192.168.1.1\",\"192.168.1.1\""},
    {"UART", kAll, uart, "115200,0,0,0"},
    {"ATRM", kAll, autoLink, "0,0,\"192.168.1.1\",8080"},
    {"WEBS", kAll, webServer, "1,80"},
    {"PASS", kAll, systemPassword, "\"000000\""},
    {"IGMPIP", bit(2), multicast, "0,0"},
    {"AODCFG", bit(4), mesh, "0,0,0,0,0"},
    {"WWPS", bit(8), wps, "0"},
    {"DDNS", bit(8), ddns, "0"},
    {"AOLM", bit(8), alwaysOnline, "0"},
    {"APCHL", kAccessPoint, channel, "1,6"},
    {"APKEY", kAccessPoint, key, "1,0,\"\""},
    {"APWBGR", kAccessPoint, bgRate, "0,11"},
    {"APNIP", kAccessPoint, netAddress,
     "1,\"192.168.10.1\",\"255.255.255.0\",\"192.168.10.1\",\"192.168.10.1\""},
    {"&UPDM", kAll, integer<0, 255>, "0"},
    {"&UPDP", kAll, integer<0, 255>, "0"},
};

// The special verbs, then a verb per plain row the module holds (and its
// access-point variant).
const std::vector<VerbSpec>& verbs() {
  static const std::vector<VerbSpec> all = [] {
    std::vector<VerbSpec> out(std::begin(kSpecialVerbs), std::end(kSpecialVerbs));
    for (const torvix::config::ParamRow& row : torvix::config::paramRows()) {
      const torvix::config::ModuleSpec& module = row.module;
      if (module.models == 0 || !torvix::config::isPlain(row)) continue;
      out.push_back({row.text, module.models, nullptr, module.factory, module.modelsWithF620, &row});
      if (module.apModels != 0) out.push_back({row.apText, module.apModels, nullptr, module.apFactory, 0, &row});
    }
    return out;
  }();
  return all;
}

std::optional<std::string> checked(const VerbSpec& spec, std::string_view arg, const std::string& current) {
  if (spec.check) return spec.check(arg, current);
  return spec.row->kind == torvix::config::ValueKind::Text ? plainText(*spec.row, arg) : plainNumber(*spec.row, arg);
}

const VerbSpec* findVerb(std::string_view verb) {
  for (const VerbSpec& v : verbs())
    if (verb == v.verb) return &v;
  return nullptr;
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

std::string firmwarePart(std::string_view version) {
  size_t comma = version.find(',');
  std::string_view fw = comma == std::string_view::npos ? version : version.substr(comma + 1);
  return std::string(fw.substr(0, fw.find('@')));
}

int modelTypeForVersion(std::string_view version) {
  const std::string v = firmwarePart(version);
  auto is = [&](std::string_view a, std::string_view b) { return v == a || v == b; };
  auto starts = [&](std::string_view p) { return startsWith(v, p); };
  if (is("F1.03.00", "F2.03.00")) return 2;
  if (starts("F1.03.d") || starts("F2.03.d")) return 4;
  if (is("F1.03.e3", "F2.03.e3")) return 5;
  if (starts("F6.10") || v == "F3.01.5b" || starts("F6.20")) return 7;
  if (starts("F1.05") || starts("F2.05") || starts("F3")) return 6;
  if (starts("F6.30")) return 8;
  if (starts("G1.01")) return 9;
  const std::string_view first2 = std::string_view(v).substr(0, 2);
  if (starts("G1.02") || (first2.size() == 2 && first2 >= "G1" && first2 <= "GF")) return 10;
  return 1;
}

bool isParameterVerb(std::string_view verb) { return findVerb(verb) != nullptr; }

ParamStore::ParamStore(std::string_view version) : modelType_(modelTypeForVersion(version)) {
  const bool portMode = startsWith(firmwarePart(version), "F6.20");
  for (const VerbSpec& v : verbs()) {
    const unsigned models = v.models | (portMode ? v.modelsWithF620 : 0u);
    if (models & bit(modelType_)) factory_.emplace(v.verb, v.factory);
  }
  working_ = flash_ = factory_;
}

bool ParamStore::supports(std::string_view verb) const { return working_.find(verb) != working_.end(); }

int ParamStore::set(std::string_view verb, std::string_view argument, bool saveToFlash) {
  auto it = working_.find(verb);
  const VerbSpec* spec = findVerb(verb);
  if (it == working_.end() || spec == nullptr) return kErrNotSupported;
  auto payload = checked(*spec, argument, it->second);
  if (!payload) return kErrBadArgument;
  it->second = *payload;
  if (saveToFlash) flash_[it->first] = *payload;
  return 0;
}

std::string ParamStore::get(std::string_view verb) const {
  auto it = working_.find(verb);
  return it == working_.end() ? std::string() : it->second;
}

std::string ParamStore::flashValue(std::string_view verb) const {
  auto it = flash_.find(verb);
  return it == flash_.end() ? std::string() : it->second;
}

void ParamStore::put(std::string_view verb, std::string_view payload) {
  working_[std::string(verb)] = std::string(payload);
  flash_[std::string(verb)] = std::string(payload);
}

}  // namespace modsim
