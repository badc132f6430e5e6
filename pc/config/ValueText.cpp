#include "ValueText.h"

#include <cctype>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace torvix::config {
namespace {

std::string quoted(const char* text) { return std::string("\"") + text + "\""; }
std::string num(long v) { return std::to_string(v); }

template <std::size_t N>
std::string bounded(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// Splits at "," outside double quotes.
std::vector<std::string_view> fields(std::string_view text) {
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

std::optional<long> integer(std::string_view f, long lo, long hi, int base = 10) {
  if (f.empty() || f.size() > 12) return std::nullopt;
  long v = 0;
  auto [p, ec] = std::from_chars(f.data(), f.data() + f.size(), v, base);
  if (ec != std::errc() || p != f.data() + f.size() || v < lo || v > hi) return std::nullopt;
  return v;
}

// Bare or double-quoted text that fits `capacity` bytes with its terminator.
std::optional<std::string> text(std::string_view f, std::size_t capacity) {
  if (f.size() >= 2 && f.front() == '"' && f.back() == '"') f = f.substr(1, f.size() - 2);
  if (f.size() >= capacity || f.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(f);
}

constexpr long kIntMax = 2147483647L;

bool parseInt(std::string_view t, int& field, long lo = 0, long hi = kIntMax) {
  auto v = integer(t, lo, hi);
  if (!v) return false;
  field = static_cast<int>(*v);
  return true;
}

template <std::size_t N>
bool parseText(std::string_view t, char (&field)[N]) {
  auto v = text(t, N);
  if (!v) return false;
  copyText(field, v->c_str());
  return true;
}

bool parseFlagThenTexts(std::string_view t, int& flag, char* a, std::size_t aSize, char* b, std::size_t bSize) {
  auto f = fields(t);
  auto en = integer(f[0], 0, 1);
  if (!en) return false;
  const std::size_t expected = 1 + (a ? 1 : 0) + (b ? 1 : 0);
  if (f.size() != 1 && f.size() != expected) return false;
  std::optional<std::string> ta, tb;
  if (f.size() > 1) {
    ta = text(f[1], aSize);
    if (!ta) return false;
    if (b) {
      tb = text(f[2], bSize);
      if (!tb) return false;
    }
  }
  flag = static_cast<int>(*en);
  copyText(a, aSize, ta ? ta->c_str() : "");
  if (b) copyText(b, bSize, tb ? tb->c_str() : "");
  return true;
}

}  // namespace

bool isAdvancedVerb(Verb verb) {
  const std::size_t begin = offsetof(ModuleConfig, m_advance);
  const std::size_t offset = verbInfo(verb).offset;
  return offset >= begin && offset < begin + sizeof(AdvanceConfig);
}

std::string formatValue(Verb verb, const ModuleConfig& c) {
  const AdvanceConfig& a = c.m_advance;
  char buf[64];
  switch (verb) {
    case Verb::SSID: return quoted(bounded(c.ssid).c_str());
    case Verb::BSSID:
      if (!a.bssid.fixed) return "0";
      std::snprintf(buf, sizeof buf, "1,%02x%02x%02x%02x%02x%02x", a.bssid.mac[0], a.bssid.mac[1], a.bssid.mac[2],
                    a.bssid.mac[3], a.bssid.mac[4], a.bssid.mac[5]);
      return buf;
    case Verb::CHL: return a.channel.fixed ? "1," + num(a.channel.number) : "0";
    case Verb::CHLL:
      std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(a.channelList) & 0xFFFFu);
      return buf;
    case Verb::ENCRY: return num(c.encry);
    case Verb::KEY:
      return num(c.KeyType.format) + "," + num(c.KeyType.KeyId) + "," + quoted(bounded(c.KeyType.key).c_str());
    case Verb::WPRT: return num(a.netType);
    case Verb::WorkType: return num(c.workType);
    case Verb::WBGR: return num(a.rate.bgMode) + "," + num(a.rate.maxRate);
    case Verb::NIP: {
      const NetAddressSetting& n = c.netAddress;
      return num(n.mode) + "," + quoted(bounded(n.ip).c_str()) + "," + quoted(bounded(n.mask).c_str()) + "," +
             quoted(bounded(n.gateway).c_str()) + "," + quoted(bounded(n.dns).c_str());
    }
    case Verb::UART:
      return num(a.UartType.baud) + "," + num(a.UartType.ByteSize) + "," + num(a.UartType.stopBits) + "," +
             num(a.UartType.parity);
    case Verb::ATM: return num(c.autoMode);
    case Verb::ATRM: {
      const AutoLinkSetting& l = c.autoLink;
      const std::string third = l.role != 0 ? num(autoLinkTimeout(l)) : quoted(bounded(l.host).c_str());
      return num(l.protocol) + "," + num(l.role) + "," + third + "," + num(l.port);
    }
    case Verb::WATC: return num(a.adhocAutoCreate);
    case Verb::ATPT: return num(a.framePeriod);
    case Verb::ATLT: return num(a.frameLength);
    case Verb::ESPC:
      std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(a.escapeChar) & 0xFFu);
      return buf;
    case Verb::ESPT: return num(a.escapeTime);
    case Verb::WEBS: return a.web.enable ? "1," + num(a.web.port) : "0";
    case Verb::IOM: return num(a.gpio1Mode);
    case Verb::CMDM: return num(a.commandMode);
    case Verb::WARM: return num(a.roaming);
    case Verb::WARC: return num(a.retry);
    case Verb::PASS: return quoted(bounded(a.systemPassword).c_str());
    case Verb::PPPUSER: return quoted(bounded(c.netAddress.pppUser).c_str());
    case Verb::PPPPASS: return quoted(bounded(c.netAddress.pppPassword).c_str());
    case Verb::IGMPIP: {
      const MulticastSetting& m = a.multicast;
      std::string out = num(m.enabled) + "," + num(m.extra);
      if (m.enabled || m.extra) out += "," + bounded(m.address) + "," + num(m.first) + "," + num(m.second);
      return out;
    }
    case Verb::AODCFG:
      return num(a.aodv.gateway) + "," + num(a.aodv.gratuitous) + "," + num(a.aodv.destOnly) + "," +
             num(a.aodv.rrepAck) + "," + num(a.aodv.signal);
    case Verb::BRDSSID: return num(a.ssidBroadcast);
    case Verb::DNS: return bounded(c.localDomainName);
    case Verb::WPSM: return num(a.powerSave);
    case Verb::WREG: return num(a.countryCode);
    case Verb::WWPS: return a.wps.mode ? "1," + bounded(a.wps.pin) : "0";
    case Verb::DDNS: return a.ddns.enable ? "1," + bounded(a.ddns.user) + "," + bounded(a.ddns.password) : "0";
    case Verb::UPNP: return num(a.upnp);
    case Verb::DNAME: return bounded(a.deviceName);
    case Verb::AOLM: {
      const AlwaysOnlineSetting& o = a.alwaysOnline;
      if (!o.enable) return "0";
      return "1," + bounded(o.ssid) + "," + num(o.encrypt) + "," + bounded(o.key);
    }
    case Verb::PORTM: return num(a.portMode);
    case Verb::Count: break;
  }
  return {};
}

bool parseValue(Verb verb, std::string_view t, ModuleConfig& config) {
  ModuleConfig c = config;  // changed only when the whole value parses
  AdvanceConfig& a = c.m_advance;
  const auto f = fields(t);
  bool ok = false;
  switch (verb) {
    case Verb::SSID: ok = parseText(t, c.ssid); break;
    case Verb::BSSID:
      if (f.size() == 1 && f[0] == "0") {
        a.bssid = {};
        ok = true;
      } else if (f.size() == 2 && f[0] == "1" && f[1].size() == 12) {
        ok = true;
        for (int i = 0; i < 6 && ok; ++i) {
          auto byte = integer(f[1].substr(static_cast<std::size_t>(2 * i), 2), 0, 255, 16);
          ok = byte.has_value();
          if (ok) a.bssid.mac[i] = static_cast<unsigned char>(*byte);
        }
        a.bssid.fixed = 1;
      }
      break;
    case Verb::CHL:
      if (f.size() == 1 && f[0] == "0") {
        a.channel = {0, 0};
        ok = true;
      } else if (f.size() == 2 && f[0] == "1") {
        ok = parseInt(f[1], a.channel.number, 1, 14);
        a.channel.fixed = 1;
      }
      break;
    case Verb::CHLL: {
      auto v = integer(t, 0, 0x3FFF, 16);
      ok = v.has_value();
      if (ok) a.channelList = static_cast<int>(*v);
      break;
    }
    case Verb::ENCRY: ok = parseInt(t, c.encry, 0, 8); break;
    case Verb::KEY:
      ok = f.size() == 3 && parseInt(f[0], c.KeyType.format, 0, 1) && parseInt(f[1], c.KeyType.KeyId, 0, 4) &&
           parseText(f[2], c.KeyType.key);
      break;
    case Verb::WPRT: ok = parseInt(t, a.netType, 0, 1); break;
    case Verb::WorkType: ok = parseInt(t, c.workType, 0, 2); break;
    case Verb::WBGR:
      ok = f.size() == 2 && parseInt(f[0], a.rate.bgMode, 0, 2) && parseInt(f[1], a.rate.maxRate, 0, 28);
      break;
    case Verb::NIP: {
      NetAddressSetting& n = c.netAddress;
      ok = parseInt(f[0], n.mode, 0, 2);
      if (ok && f.size() == 5)
        ok = parseText(f[1], n.ip) && parseText(f[2], n.mask) && parseText(f[3], n.gateway) && parseText(f[4], n.dns);
      else if (ok)
        ok = f.size() == 1 && n.mode != 1;
      break;
    }
    case Verb::UART:
      ok = f.size() == 4 && parseInt(f[0], a.UartType.baud, 1, 4000000) && parseInt(f[1], a.UartType.ByteSize, 0, 1) &&
           parseInt(f[2], a.UartType.stopBits, 0, 2) && parseInt(f[3], a.UartType.parity, 0, 2);
      break;
    case Verb::ATM: ok = parseInt(t, c.autoMode, 0, 1); break;
    case Verb::ATRM: {
      AutoLinkSetting& l = c.autoLink;
      ok = f.size() == 4 && parseInt(f[0], l.protocol, 0, 1) && parseInt(f[1], l.role, 0, 1) &&
           parseInt(f[3], l.port, 0, 65535);
      if (ok && l.role != 0) {
        int timeout = 0;
        ok = parseInt(f[2], timeout, 0, 10000000);
        if (ok) setAutoLinkTimeout(l, timeout);
      } else if (ok) {
        ok = parseText(f[2], l.host);
      }
      break;
    }
    case Verb::WATC: ok = parseInt(t, a.adhocAutoCreate, 0, 1); break;
    case Verb::ATPT: ok = parseInt(t, a.framePeriod, 0, 10000); break;
    case Verb::ATLT: ok = parseInt(t, a.frameLength, 0, 10000); break;
    case Verb::ESPC: {
      auto v = t.size() == 2 ? integer(t, 0, 255, 16) : std::nullopt;
      ok = v.has_value();
      if (ok) a.escapeChar = static_cast<int>(*v);
      break;
    }
    case Verb::ESPT: ok = parseInt(t, a.escapeTime, 0, 100000); break;
    case Verb::WEBS:
      if (f.size() == 1 && f[0] == "0") {
        a.web = {0, 0};
        ok = true;
      } else if (f.size() == 2 && f[0] == "1") {
        ok = parseInt(f[1], a.web.port, 1, 65535);
        a.web.enable = 1;
      }
      break;
    case Verb::IOM: ok = parseInt(t, a.gpio1Mode, 0, 2); break;
    case Verb::CMDM: ok = parseInt(t, a.commandMode, 0, 1); break;
    case Verb::WARM: ok = parseInt(t, a.roaming, 0, 1); break;
    case Verb::WARC: ok = parseInt(t, a.retry, 0, 255); break;
    case Verb::PASS: ok = parseText(t, a.systemPassword); break;
    case Verb::PPPUSER: ok = parseText(t, c.netAddress.pppUser); break;
    case Verb::PPPPASS: ok = parseText(t, c.netAddress.pppPassword); break;
    case Verb::IGMPIP: {
      MulticastSetting& m = a.multicast;
      ok = (f.size() == 2 || f.size() == 5) && parseInt(f[0], m.enabled, 0, 65535) && parseInt(f[1], m.extra, 0, 65535);
      if (ok && f.size() == 5)
        ok = parseText(f[2], m.address) && parseInt(f[3], m.first, 0, 65535) && parseInt(f[4], m.second, 0, 65535);
      else if (ok)
        m = {m.enabled, m.extra, {}, 0, 0};
      break;
    }
    case Verb::AODCFG:
      ok = f.size() == 5 && parseInt(f[0], a.aodv.gateway, 0, 1) && parseInt(f[1], a.aodv.gratuitous, 0, 1) &&
           parseInt(f[2], a.aodv.destOnly, 0, 1) && parseInt(f[3], a.aodv.rrepAck, 0, 1) &&
           parseInt(f[4], a.aodv.signal, -100, 0);
      break;
    case Verb::BRDSSID: ok = parseInt(t, a.ssidBroadcast, 0, 1); break;
    case Verb::DNS: ok = parseText(t, c.localDomainName); break;
    case Verb::WPSM: ok = parseInt(t, a.powerSave, 0, 1); break;
    case Verb::WREG: ok = parseInt(t, a.countryCode, 0, 7); break;
    case Verb::WWPS: ok = parseFlagThenTexts(t, a.wps.mode, a.wps.pin, sizeof a.wps.pin, nullptr, 0); break;
    case Verb::DDNS:
      ok = parseFlagThenTexts(t, a.ddns.enable, a.ddns.user, sizeof a.ddns.user, a.ddns.password,
                              sizeof a.ddns.password);
      break;
    case Verb::UPNP: ok = parseInt(t, a.upnp, 0, 1); break;
    case Verb::DNAME: ok = parseText(t, a.deviceName); break;
    case Verb::AOLM: {
      AlwaysOnlineSetting& o = a.alwaysOnline;
      if (f.size() == 1 && f[0] == "0") {
        o = {};
        ok = true;
      } else if (f.size() == 4 && f[0] == "1") {
        o.enable = 1;
        ok = parseText(f[1], o.ssid) && parseInt(f[2], o.encrypt, 0, 1) && parseText(f[3], o.key);
      }
      break;
    }
    case Verb::PORTM: ok = parseInt(t, a.portMode, 0, 2); break;
    case Verb::Count: break;
  }
  if (ok) config = c;
  return ok;
}

}  // namespace torvix::config
