/*
 * Moves each multi-field parameter between the record, the module link and a one-line
 * comma-separated profile text. Per parameter, an exchange function loads the record into the
 * link's value type and runs the station or access-point command, storing a successful query's
 * answer back. A format function writes the profile text, and a parse function reads it back,
 * returning false on a malformed line. A check function vets the texts the command would carry,
 * giving kAtOk or the first failure code. The four are bundled into one SpecialOps constant per
 * parameter, and splitValueFields underlies every parse function.
 */
#include "SpecialParams.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>

#include "AtArguments.h"
#include "AtProtocol.h"
#include "Numbers.h"
#include "staCom.h"

namespace torvix::config {

// Commas inside double quotes do not split, and the quotes stay in the field: `1,"a,b",3` gives
// `1`, `"a,b"` and `3`. The result always has at least one field, so callers may read f[0]; an
// empty text gives one empty field.
std::vector<std::string_view> splitValueFields(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  bool inQuotes = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') inQuotes = !inQuotes;
    if (text[i] == ',' && !inQuotes) {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(text.substr(start));
  return out;
}

// One pair of enclosing quotes is dropped; a lone `"` is too short to be a pair and stays. What is
// left must leave room for a terminator: with capacity 8, seven characters fit and eight are
// refused, as is any embedded NUL.
bool parseTextField(std::string_view field, std::size_t capacity, std::string& value) {
  if (field.size() >= 2 && field.front() == '"' && field.back() == '"') field = field.substr(1, field.size() - 2);
  if (field.size() >= capacity || field.find('\0') != std::string_view::npos) return false;
  value = std::string(field);
  return true;
}

namespace {

using link::kParamQuery;
using link::staCom;
using Fields = std::vector<std::string_view>;

// ---------------------------------------------------------------- helpers

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }
std::string num(long v) { return std::to_string(v); }

// The array's text up to its first NUL, or all N bytes when there is none.
template <std::size_t N>
std::string bounded(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// Clears the whole target, then copies at most N-1 bytes, so the target stays terminated. With N =
// 4 and "abcdef" as the source, the target holds "abc".
template <std::size_t N, std::size_t M>
void copyArray(char (&to)[N], const char (&from)[M]) {
  std::memset(to, 0, N);
  const std::size_t n = strnlen(from, M);
  std::memcpy(to, from, n < N ? n : N - 1);
}

constexpr long kIntMax = 2147483647L;

// Texts over 12 characters are refused before conversion. The default range runs from 0 to the
// largest int, so the cast keeps the value whenever low and high lie within int.
bool parseInt(std::string_view text, int& field, long low = 0, long high = kIntMax) {
  if (text.size() > 12) return false;
  const auto v = text::numberInRange(text, low, high);
  if (!v) return false;
  field = static_cast<int>(*v);
  return true;
}

// Goes through parseTextField with the array's own size, so a text that would not fit is refused
// rather than cut.
template <std::size_t N>
bool parseText(std::string_view text, char (&field)[N]) {
  std::string value;
  if (!parseTextField(text, N, value)) return false;
  copyText(field, value.c_str());
  return true;
}

// "0" alone: the feature is off.
bool isOff(const Fields& f) { return f.size() == 1 && f[0] == "0"; }

// A text inside double quotes in the argument.
template <std::size_t N>
int checkQuoted(const char (&field)[N]) {
  return link::CheckTextValue(std::string_view(field, strnlen(field, N)), true);
}

// A text that stands between other comma-separated fields without quotes:
// a comma in it would shift every later field, and its quotes must delimit
// it as a field of its own.
template <std::size_t N>
int checkListText(const char (&field)[N]) {
  const std::string_view text(field, strnlen(field, N));
  if (link::CheckTextValue(text, false) != kAtOk || !link::QuotesDelimitFields(text)) return kAtInvalidParameters;
  return text.find(',') == std::string_view::npos ? kAtOk : kAtInvalidParameters;
}

// Returns the first code, in list order, that is not kAtOk. Every code is computed before the
// call, so all the listed checks run.
int firstFailure(std::initializer_list<int> codes) {
  for (int code : codes)
    if (code != kAtOk) return code;
  return kAtOk;
}

// The check for parameters that carry no text argument.
int noTexts(const ModuleConfig&) { return kAtOk; }

// Runs one operation on a value converted from the record and, when it
// succeeds in a read, converts the answer back.
template <typename Value, typename Load, typename Store, typename Op>
int through(ParamMode mode, Load load, Store store, Op op) {
  // Value-initialised, so link fields the load step leaves alone go out as zero. Only a query with
  // code 0 writes back; a set, or a failing query, leaves the record as it was.
  Value v{};
  load(v);
  const int code = op(mode, &v);
  if (code == 0 && mode == kParamQuery) store(v);
  return code;
}

// ---------------------------------------------------------------- BSSID

int exchangeBssid(staCom& com, bool, ParamMode mode, ModuleConfig& c, int) {
  BssidSetting& b = c.m_advance.bssid;
  return through<link::BssidValue>(
      mode,
      [&](link::BssidValue& v) {
        // The record's fixed flag is the link's enabled flag; both directions copy all six MAC
        // bytes.
        v.enabled = b.fixed;
        std::memcpy(v.mac, b.mac, 6);
      },
      [&](const link::BssidValue& v) {
        b.fixed = v.enabled;
        std::memcpy(b.mac, v.mac, 6);
      },
      [&](int m, link::BssidValue* v) { return com.staSetBssid(m, v); });
}

std::string formatBssid(const ModuleConfig& c) {
  const BssidSetting& b = c.m_advance.bssid;
  // A BSSID that is not fixed is written as `0`, whatever the MAC bytes hold. Fixed
  // 00:11:22:aa:bb:cc is written as `1,001122aabbcc`.
  if (!b.fixed) return "0";
  char buf[24];
  std::snprintf(buf, sizeof buf, "1,%02x%02x%02x%02x%02x%02x", b.mac[0], b.mac[1], b.mac[2], b.mac[3], b.mac[4],
                b.mac[5]);
  return buf;
}

// `0` alone clears the whole setting. Otherwise the text needs exactly `1` plus a second field
// that hexBytes decodes into the six MAC bytes, and fixed is set only after that succeeds.
bool parseBssid(std::string_view t, ModuleConfig& c) {
  const Fields f = splitValueFields(t);
  BssidSetting& b = c.m_advance.bssid;
  if (isOff(f)) {
    b = {};
    return true;
  }
  if (f.size() != 2 || f[0] != "1" || !text::hexBytes(f[1], b.mac, 6)) return false;
  b.fixed = 1;
  return true;
}

// ---------------------------------------------------------------- CHL / APCHL

int exchangeChannel(staCom& com, bool ap, ParamMode mode, ModuleConfig& c, int) {
  // One record field serves both verbs; `ap` picks the command.
  ChannelSetting& ch = c.m_advance.channel;
  return through<link::ChannelValue>(
      mode,
      [&](link::ChannelValue& v) {
        v.enabled = ch.fixed;
        v.channel = ch.number;
      },
      [&](const link::ChannelValue& v) {
        ch.fixed = v.enabled;
        ch.number = v.channel;
      },
      [&](int m, link::ChannelValue* v) { return ap ? com.staSetApChl(m, v) : com.staSetChl(m, v); });
}

std::string formatChannel(const ModuleConfig& c) {
  const ChannelSetting& ch = c.m_advance.channel;
  // Channel 6 fixed gives `1,6`; not fixed gives `0` without the number.
  return ch.fixed ? "1," + num(ch.number) : "0";
}

bool parseChannel(std::string_view t, ModuleConfig& c) {
  const Fields f = splitValueFields(t);
  ChannelSetting& ch = c.m_advance.channel;
  if (isOff(f)) {
    ch = {0, 0};
    return true;
  }
  // Channels 1 to 14 are accepted. `1,15`, `1` alone and `2,6` are refused.
  ch.fixed = 1;
  return f.size() == 2 && f[0] == "1" && parseInt(f[1], ch.number, 1, 14);
}

// ---------------------------------------------------------------- KEY / APKEY

int exchangeKey(staCom& com, bool ap, ParamMode mode, ModuleConfig& c, int) {
  // The key text is copied with copyArray both ways, so it arrives terminated and is cut to the
  // target's size.
  KeySetting& k = c.KeyType;
  return through<link::KeyValue>(
      mode,
      [&](link::KeyValue& v) {
        v.format = k.format;
        v.index = k.KeyId;
        copyArray(v.key, k.key);
      },
      [&](const link::KeyValue& v) {
        k.format = v.format;
        k.KeyId = v.index;
        copyArray(k.key, v.key);
      },
      [&](int m, link::KeyValue* v) { return ap ? com.staSetApKey(m, v) : com.staSetKey(m, v); });
}

// Format, index, then the key in quotes: format 1, index 0 and key abcde give `1,0,"abcde"`.
std::string formatKey(const ModuleConfig& c) {
  return num(c.KeyType.format) + "," + num(c.KeyType.KeyId) + "," + quoted(bounded(c.KeyType.key));
}

// Format 0-1, index 0-4, then the key with its quotes dropped. Each field is stored as soon as it
// parses, so a line refused at the index still leaves the new format in the record.
bool parseKey(std::string_view t, ModuleConfig& c) {
  const Fields f = splitValueFields(t);
  return f.size() == 3 && parseInt(f[0], c.KeyType.format, 0, 1) && parseInt(f[1], c.KeyType.KeyId, 0, 4) &&
         parseText(f[2], c.KeyType.key);
}

// The key goes out inside quotes, so it gets the quoted-text check.
int checkKey(const ModuleConfig& c) { return checkQuoted(c.KeyType.key); }

// ---------------------------------------------------------------- WBGR

// The pages read and write the rate under WBGR only (their passes never ask
// for its access-point variant), so the flag is not looked at here.
int exchangeRate(staCom& com, bool, ParamMode mode, ModuleConfig& c, int) {
  RateSetting& r = c.m_advance.rate;
  return through<link::RateValue>(
      mode,
      [&](link::RateValue& v) {
        v.mode = r.bgMode;
        v.rate = r.maxRate;
      },
      [&](const link::RateValue& v) {
        r.bgMode = v.mode;
        r.maxRate = v.rate;
      },
      [&](int m, link::RateValue* v) { return com.staSetWbgr(m, v); });
}

std::string formatRate(const ModuleConfig& c) {
  // Mode then maximum rate, e.g. `2,28`.
  return num(c.m_advance.rate.bgMode) + "," + num(c.m_advance.rate.maxRate);
}

bool parseRate(std::string_view t, ModuleConfig& c) {
  const Fields f = splitValueFields(t);
  RateSetting& r = c.m_advance.rate;
  // Mode 0-2 and rate 0-28; exactly two fields.
  return f.size() == 2 && parseInt(f[0], r.bgMode, 0, 2) && parseInt(f[1], r.maxRate, 0, 28);
}

// ---------------------------------------------------------------- NIP / APNIP

int exchangeNetAddress(staCom& com, bool ap, ParamMode mode, ModuleConfig& c, int force) {
  // `force` goes to the command as given. The record's ip field is the link's address field.
  NetAddressSetting& n = c.netAddress;
  return through<link::NetAddressValue>(
      mode,
      [&](link::NetAddressValue& v) {
        v.mode = n.mode;
        copyArray(v.address, n.ip);
        copyArray(v.mask, n.mask);
        copyArray(v.gateway, n.gateway);
        copyArray(v.dns, n.dns);
      },
      [&](const link::NetAddressValue& v) {
        n.mode = v.mode;
        copyArray(n.ip, v.address);
        copyArray(n.mask, v.mask);
        copyArray(n.gateway, v.gateway);
        copyArray(n.dns, v.dns);
      },
      [&](int m, link::NetAddressValue* v) { return ap ? com.staSetApNip(m, v, force) : com.staSetNip(m, v, force); });
}

std::string formatNetAddress(const ModuleConfig& c) {
  const NetAddressSetting& n = c.netAddress;
  // All five fields are always written, the four addresses quoted even when the mode does not use
  // them.
  return num(n.mode) + "," + quoted(bounded(n.ip)) + "," + quoted(bounded(n.mask)) + "," + quoted(bounded(n.gateway)) +
         "," + quoted(bounded(n.dns));
}

// The mode alone, unless the addresses are static.
bool parseNetAddress(std::string_view t, ModuleConfig& c) {
  const Fields f = splitValueFields(t);
  NetAddressSetting& n = c.netAddress;
  // `0` or `2` alone is accepted and leaves the address texts as they were. `1` alone is refused,
  // since static mode needs its addresses. With five fields the texts are taken in any mode.
  if (!parseInt(f[0], n.mode, 0, 2)) return false;
  if (f.size() == 5)
    return parseText(f[1], n.ip) && parseText(f[2], n.mask) && parseText(f[3], n.gateway) && parseText(f[4], n.dns);
  return f.size() == 1 && n.mode != 1;
}

// The addresses go out in static mode (a forced send is checked by the
// command client as it is built).
int checkNetAddress(const ModuleConfig& c) {
  const NetAddressSetting& n = c.netAddress;
  if (n.mode != 1) return kAtOk;
  return firstFailure({checkQuoted(n.ip), checkQuoted(n.mask), checkQuoted(n.gateway), checkQuoted(n.dns)});
}

// ---------------------------------------------------------------- UART

int exchangeUart(staCom& com, bool, ParamMode mode, ModuleConfig& c, int) {
  UartSetting& u = c.m_advance.UartType;
  return through<link::UART_SQ>(
      mode,
      [&](link::UART_SQ& v) {
        // Record and link value list their members in the same order: baud, byte size, stop bits,
        // parity.
        v = {u.baud, u.ByteSize, u.stopBits, u.parity};
      },
      [&](const link::UART_SQ& v) {
        u = {v.baud, v.ByteSize, v.stopBits, v.parity};
      },
      [&](int m, link::UART_SQ* v) { return com.staSetUart(m, v); });
}

std::string formatUart(const ModuleConfig& c) {
  const UartSetting& u = c.m_advance.UartType;
  return num(u.baud) + "," + num(u.ByteSize) + "," + num(u.stopBits) + "," + num(u.parity);
}

bool parseUart(std::string_view t, ModuleConfig& c) {
  const Fields f = splitValueFields(t);
  UartSetting& u = c.m_advance.UartType;
  // Baud 1 to 4000000, byte size 0-1, stop bits 0-2, parity 0-2, in this order.
  return f.size() == 4 && parseInt(f[0], u.baud, 1, 4000000) && parseInt(f[1], u.ByteSize, 0, 1) &&
         parseInt(f[2], u.stopBits, 0, 2) && parseInt(f[3], u.parity, 0, 2);
}

// ---------------------------------------------------------------- ATRM

int exchangeAutoLink(staCom& com, bool, ParamMode mode, ModuleConfig& c, int) {
  AutoLinkSetting& l = c.autoLink;
  return through<link::AutoLinkValue>(
      mode,
      [&](link::AutoLinkValue& v) {
        // The role decides which third value travels. A nonzero role sends the time-out from
        // autoLinkTimeout and leaves the host empty; role 0 sends the host and leaves the time-out
        // zero. Reading back follows the role the module answered.
        v.protocol = l.protocol;
        v.role = l.role;
        if (l.role != 0)
          v.timeout = autoLinkTimeout(l);
        else
          copyArray(v.host, l.host);
        v.port = l.port;
      },
      [&](const link::AutoLinkValue& v) {
        l.protocol = v.protocol;
        l.role = v.role;
        if (v.role != 0)
          setAutoLinkTimeout(l, v.timeout);
        else
          copyArray(l.host, v.host);
        l.port = v.port;
      },
      [&](int m, link::AutoLinkValue* v) { return com.staSetAtrm(m, v); });
}

// A server's third field is its time-out, a client's the host.
std::string formatAutoLink(const ModuleConfig& c) {
  const AutoLinkSetting& l = c.autoLink;
  const std::string third = l.role != 0 ? num(autoLinkTimeout(l)) : quoted(bounded(l.host));
  return num(l.protocol) + "," + num(l.role) + "," + third + "," + num(l.port);
}

bool parseAutoLink(std::string_view t, ModuleConfig& c) {
  const Fields f = splitValueFields(t);
  AutoLinkSetting& l = c.autoLink;
  if (f.size() != 4 || !parseInt(f[0], l.protocol, 0, 1) || !parseInt(f[1], l.role, 0, 1) ||
      !parseInt(f[3], l.port, 0, 65535))
    return false;
  if (l.role == 0) return parseText(f[2], l.host);
  int timeout = 0;
  if (!parseInt(f[2], timeout, 0, 10000000)) return false;
  setAutoLinkTimeout(l, timeout);
  return true;
}

// Only a role-0 setting sends its host, and it goes inside quotes.
int checkAutoLink(const ModuleConfig& c) { return c.autoLink.role != 0 ? kAtOk : checkQuoted(c.autoLink.host); }

// ---------------------------------------------------------------- WEBS

int exchangeWebServer(staCom& com, bool, ParamMode mode, ModuleConfig& c, int) {
  WebSetting& w = c.m_advance.web;
  return through<link::WebServerValue>(
      mode,
      [&](link::WebServerValue& v) {
        v.enabled = w.enable;
        v.port = w.port;
      },
      [&](const link::WebServerValue& v) {
        w.enable = v.enabled;
        w.port = v.port;
      },
      [&](int m, link::WebServerValue* v) { return com.staSetWebs(m, v); });
}

std::string formatWebServer(const ModuleConfig& c) {
  const WebSetting& w = c.m_advance.web;
  // Enabled on port 80 gives `1,80`; disabled gives `0` and the port is not written.
  return w.enable ? "1," + num(w.port) : "0";
}

bool parseWebServer(std::string_view t, ModuleConfig& c) {
  const Fields f = splitValueFields(t);
  WebSetting& w = c.m_advance.web;
  if (isOff(f)) {
    w = {0, 0};
    return true;
  }
  // Any value other than `0` alone sets enable to 1 before its fields are checked. Ports run from
  // 1 to 65535.
  w.enable = 1;
  return f.size() == 2 && f[0] == "1" && parseInt(f[1], w.port, 1, 65535);
}

// ---------------------------------------------------------------- IGMPIP

int exchangeMulticast(staCom& com, bool, ParamMode mode, ModuleConfig& c, int) {
  MulticastSetting& g = c.m_advance.multicast;
  return through<link::MulticastValue>(
      mode,
      [&](link::MulticastValue& v) {
        // extra takes part in neither direction, so a query keeps the record's own value.
        v.enabled = g.enabled;
        copyArray(v.address, g.address);
        v.first = g.first;
        v.second = g.second;
      },
      [&](const link::MulticastValue& v) {
        g.enabled = v.enabled;
        copyArray(g.address, v.address);
        g.first = v.first;
        g.second = v.second;
      },
      [&](int m, link::MulticastValue* v) { return com.staSetIgmpIp(m, v); });
}

std::string formatMulticast(const ModuleConfig& c) {
  const MulticastSetting& g = c.m_advance.multicast;
  std::string out = num(g.enabled) + "," + num(g.extra);
  if (g.enabled || g.extra) out += "," + bounded(g.address) + "," + num(g.first) + "," + num(g.second);
  return out;
}

bool parseMulticast(std::string_view t, ModuleConfig& c) {
  const Fields f = splitValueFields(t);
  MulticastSetting& g = c.m_advance.multicast;
  // Both flags are stored before anything else.
  if ((f.size() != 2 && f.size() != 5) || !parseInt(f[0], g.enabled, 0, 65535) || !parseInt(f[1], g.extra, 0, 65535))
    return false;
  if (f.size() == 2) {
    // The two-field form clears the address and both numbers but keeps the two flags just read.
    g = {g.enabled, g.extra, {}, 0, 0};
    return true;
  }
  // A quoted address is taken as well, since parseText drops one pair of quotes.
  return parseText(f[2], g.address) && parseInt(f[3], g.first, 0, 65535) && parseInt(f[4], g.second, 0, 65535);
}

// The record's mode field is not sent; the address goes out whenever the
// feature is on.
int checkMulticast(const ModuleConfig& c) {
  return c.m_advance.multicast.enabled ? checkListText(c.m_advance.multicast.address) : kAtOk;
}

// ---------------------------------------------------------------- AODCFG

int exchangeAodv(staCom& com, bool, ParamMode mode, ModuleConfig& c, int) {
  AodvSetting& a = c.m_advance.aodv;
  return through<link::AodvValue>(
      mode,
      [&](link::AodvValue& v) {
        v = {a.gateway, a.gratuitous, a.destOnly, a.rrepAck, a.signal};
      },
      [&](const link::AodvValue& v) {
        a = {v.gateway, v.gratuitous, v.destOnly, v.rrepAck, v.signal};
      },
      [&](int m, link::AodvValue* v) { return com.staSetAodCfg(m, v); });
}

std::string formatAodv(const ModuleConfig& c) {
  const AodvSetting& a = c.m_advance.aodv;
  return num(a.gateway) + "," + num(a.gratuitous) + "," + num(a.destOnly) + "," + num(a.rrepAck) + "," + num(a.signal);
}

bool parseAodv(std::string_view t, ModuleConfig& c) {
  const Fields f = splitValueFields(t);
  AodvSetting& a = c.m_advance.aodv;
  return f.size() == 5 && parseInt(f[0], a.gateway, 0, 1) && parseInt(f[1], a.gratuitous, 0, 1) &&
         parseInt(f[2], a.destOnly, 0, 1) && parseInt(f[3], a.rrepAck, 0, 1) && parseInt(f[4], a.signal, -100, 0);
}

// ---------------------------------------------------------------- WWPS / DDNS

// The flag alone, or the flag followed by `texts.size()` text fields.
bool parseFlagThenTexts(std::string_view t, int& flag, std::initializer_list<std::pair<char*, std::size_t>> texts) {
  // f[0] always exists, because splitting gives at least one field. Every text is parsed into
  // `values` before anything is stored, so a refused line leaves flag and texts untouched. The
  // flag alone stores empty texts: `0` for DDNS clears user and password along with the flag, and
  // `1` alone enables with both empty.
  const Fields f = splitValueFields(t);
  int value = 0;
  if (!parseInt(f[0], value, 0, 1)) return false;
  if (f.size() != 1 && f.size() != 1 + texts.size()) return false;
  std::vector<std::string> values(texts.size());
  for (std::size_t i = 0; f.size() > 1 && i < texts.size(); ++i)
    if (!parseTextField(f[i + 1], texts.begin()[i].second, values[i])) return false;
  flag = value;
  for (std::size_t i = 0; i < texts.size(); ++i)
    copyText(texts.begin()[i].first, texts.begin()[i].second, values[i].c_str());
  return true;
}

int exchangeWps(staCom& com, bool, ParamMode mode, ModuleConfig& c, int) {
  WpsSetting& w = c.m_advance.wps;
  return through<link::WpsValue>(
      mode,
      [&](link::WpsValue& v) {
        v.enabled = w.mode;
        copyArray(v.pin, w.pin);
      },
      [&](const link::WpsValue& v) {
        w.mode = v.enabled;
        copyArray(w.pin, v.pin);
      },
      [&](int m, link::WpsValue* v) { return com.staSetWwps(m, v); });
}

std::string formatWps(const ModuleConfig& c) {
  // The pin follows `1,` without quotes, which is why checkWps uses the list-text check.
  return c.m_advance.wps.mode ? "1," + bounded(c.m_advance.wps.pin) : "0";
}

bool parseWps(std::string_view t, ModuleConfig& c) {
  WpsSetting& w = c.m_advance.wps;
  return parseFlagThenTexts(t, w.mode, {{w.pin, sizeof w.pin}});
}

int checkWps(const ModuleConfig& c) { return c.m_advance.wps.mode ? checkListText(c.m_advance.wps.pin) : kAtOk; }

int exchangeDdns(staCom& com, bool, ParamMode mode, ModuleConfig& c, int) {
  DdnsSetting& d = c.m_advance.ddns;
  return through<link::DdnsValue>(
      mode,
      [&](link::DdnsValue& v) {
        v.enabled = d.enable;
        copyArray(v.user, d.user);
        copyArray(v.password, d.password);
      },
      [&](const link::DdnsValue& v) {
        d.enable = v.enabled;
        copyArray(d.user, v.user);
        copyArray(d.password, v.password);
      },
      [&](int m, link::DdnsValue* v) { return com.staSetDdns(m, v); });
}

std::string formatDdns(const ModuleConfig& c) {
  const DdnsSetting& d = c.m_advance.ddns;
  // User and password are unquoted, so a comma in either would split into extra fields when read
  // back; checkDdns refuses such a comma before sending.
  return d.enable ? "1," + bounded(d.user) + "," + bounded(d.password) : "0";
}

bool parseDdns(std::string_view t, ModuleConfig& c) {
  DdnsSetting& d = c.m_advance.ddns;
  return parseFlagThenTexts(t, d.enable, {{d.user, sizeof d.user}, {d.password, sizeof d.password}});
}

int checkDdns(const ModuleConfig& c) {
  const DdnsSetting& d = c.m_advance.ddns;
  return d.enable ? firstFailure({checkListText(d.user), checkListText(d.password)}) : kAtOk;
}

// ---------------------------------------------------------------- AOLM

int exchangeAlwaysOnline(staCom& com, bool, ParamMode mode, ModuleConfig& c, int) {
  AlwaysOnlineSetting& o = c.m_advance.alwaysOnline;
  return through<link::AlwaysOnlineValue>(
      mode,
      [&](link::AlwaysOnlineValue& v) {
        v.enabled = o.enable;
        copyArray(v.ssid, o.ssid);
        v.encrypt = o.encrypt;
        copyArray(v.key, o.key);
      },
      [&](const link::AlwaysOnlineValue& v) {
        o.enable = v.enabled;
        copyArray(o.ssid, v.ssid);
        o.encrypt = v.encrypt;
        copyArray(o.key, v.key);
      },
      [&](int m, link::AlwaysOnlineValue* v) { return com.staSetAolm(m, v); });
}

std::string formatAlwaysOnline(const ModuleConfig& c) {
  const AlwaysOnlineSetting& o = c.m_advance.alwaysOnline;
  if (!o.enable) return "0";
  // The two texts are unquoted around the encrypt number; disabled writes `0` alone.
  return "1," + bounded(o.ssid) + "," + num(o.encrypt) + "," + bounded(o.key);
}

bool parseAlwaysOnline(std::string_view t, ModuleConfig& c) {
  const Fields f = splitValueFields(t);
  AlwaysOnlineSetting& o = c.m_advance.alwaysOnline;
  // `0` alone clears the setting. Otherwise enable is set to 1, and four fields are needed with
  // encrypt 0-1.
  if (isOff(f)) {
    o = {};
    return true;
  }
  o.enable = 1;
  return f.size() == 4 && f[0] == "1" && parseText(f[1], o.ssid) && parseInt(f[2], o.encrypt, 0, 1) &&
         parseText(f[3], o.key);
}

int checkAlwaysOnline(const ModuleConfig& c) {
  const AlwaysOnlineSetting& o = c.m_advance.alwaysOnline;
  return o.enable ? firstFailure({checkListText(o.ssid), checkListText(o.key)}) : kAtOk;
}

}  // namespace

// Each bundle lists exchange, format, parse and check, in that order. Only the channel, key and
// address exchanges look at `ap`, and only the address exchange passes `force` on.
const SpecialOps kBssidOps{exchangeBssid, formatBssid, parseBssid, noTexts};
const SpecialOps kChannelOps{exchangeChannel, formatChannel, parseChannel, noTexts};
const SpecialOps kKeyOps{exchangeKey, formatKey, parseKey, checkKey};
const SpecialOps kRateOps{exchangeRate, formatRate, parseRate, noTexts};
const SpecialOps kNetAddressOps{exchangeNetAddress, formatNetAddress, parseNetAddress, checkNetAddress};
const SpecialOps kUartOps{exchangeUart, formatUart, parseUart, noTexts};
const SpecialOps kAutoLinkOps{exchangeAutoLink, formatAutoLink, parseAutoLink, checkAutoLink};
const SpecialOps kWebServerOps{exchangeWebServer, formatWebServer, parseWebServer, noTexts};
const SpecialOps kMulticastOps{exchangeMulticast, formatMulticast, parseMulticast, checkMulticast};
const SpecialOps kAodvOps{exchangeAodv, formatAodv, parseAodv, noTexts};
const SpecialOps kWpsOps{exchangeWps, formatWps, parseWps, checkWps};
const SpecialOps kDdnsOps{exchangeDdns, formatDdns, parseDdns, checkDdns};
const SpecialOps kAlwaysOnlineOps{exchangeAlwaysOnline, formatAlwaysOnline, parseAlwaysOnline, checkAlwaysOnline};

}  // namespace torvix::config
