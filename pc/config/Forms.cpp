/*
 * Turns module records into widget-free form records and back, checking the user's entries on the
 * way back. pageFormFrom and advanceFormFrom fill a PageForm or AdvanceForm from a record.
 * collectPage and collectAdvance read the form back into a record in a fixed order and stop at the
 * first failing check. Parameter rows that carry a widget are handled generically: their text
 * lives in the form's plain map, keyed by verb, and goes through controlText and takeControlText.
 * checkPage and checkAdvance run a record through the whole round trip, so the checks cover
 * records that never appeared in a window.
 */
#include "Forms.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "ParamTable.h"

namespace torvix::config {

namespace {

// Keeps only plain rows that have a widget placed at `place` and whose form mask includes
// `formBit`, in the order paramRows() lists them.
std::vector<const ParamRow*> rowsWithWidget(WidgetPlace place, unsigned formBit) {
  std::vector<const ParamRow*> rows;
  for (const ParamRow& row : paramRows())
    if (isPlain(row) && row.widget.kind != WidgetKind::None && row.widget.place == place && (row.widget.forms & formBit))
      rows.push_back(&row);
  return rows;
}

// The leading number of a text in the row's wire base; 0 when there is none.
int leadingNumber(const ParamRow& row, const std::string& text) {
  // Parses in base 10 or 16 according to the row's wire format, so a hex row given "1Fz" reads 31;
  // the long result is clamped to fit an int.
  const long value = std::strtol(text.c_str(), nullptr, row.intRule.wire.text == link::IntText::Decimal ? 10 : 16);
  return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

}  // namespace

// The basic-page rows shown on this page.
std::vector<const ParamRow*> generatedControls(PageKind page) {
  return rowsWithWidget(WidgetPlace::BasicPage, pageBit(page));
}
// The advanced-dialog rows shown in this dialog.
std::vector<const ParamRow*> generatedControls(AdvanceKind dialog) {
  return rowsWithWidget(WidgetPlace::AdvanceDialog, dialogBit(dialog));
}

std::string controlText(const ParamRow& row, const ModuleConfig& record) {
  // Non-text rows are formatted by the row's own formatter; only text rows are read raw here.
  if (row.kind != ValueKind::Text) return formatRowValue(row, record);
  const char* field = reinterpret_cast<const char*>(&record) + row.offset;
  // strnlen bounds the read at the field's capacity, so a field filled to capacity without a
  // terminator still yields at most capacity bytes.
  return std::string(field, strnlen(field, row.textRule.capacity));
}

void takeControlText(const ParamRow& row, const std::string& text, ModuleConfig& record) {
  if (row.kind == ValueKind::Text) {
    copyText(reinterpret_cast<char*>(&record) + row.offset, row.textRule.capacity, text.c_str());
    return;
  }
  // A choice list's text is a position; it is checked against the size of the English list, and
  // anything outside [0, count) stores 0. With three choices, "5" or "-1" both store 0.
  if (row.widget.kind == WidgetKind::ChoiceList) {
    const long count = static_cast<long>(choices(row.widget.list, kEnglish).size());
    const long position = readNumber(text);
    setIntValue(row, record, position >= 0 && position < count ? static_cast<int>(position) : 0);
    return;
  }
  // When parseRowValue rejects the text, the leading number in the wire base is stored instead, so
  // a partly typed value still reaches the field and the later check can name it.
  if (!parseRowValue(row, text, record)) setIntValue(row, record, leadingNumber(row, text));
}

namespace {

// Row offsets are relative to a whole ModuleConfig, so the advanced values are placed in a zeroed
// record before the rows read them.
void showGeneratedControls(AdvanceKind dialog, const AdvanceConfig& values, AdvanceForm& f) {
  ModuleConfig record{};
  record.m_advance = values;
  for (const ParamRow* row : generatedControls(dialog)) f.plain[row->verb] = controlText(*row, record);
}

// Starting from `out` keeps any field no row writes; a verb missing from the form is taken as
// empty text.
void collectGeneratedControls(AdvanceKind dialog, const AdvanceForm& f, AdvanceConfig& out) {
  ModuleConfig record{};
  record.m_advance = out;
  for (const ParamRow* row : generatedControls(dialog)) {
    const auto shown = f.plain.find(row->verb);
    takeControlText(*row, shown == f.plain.end() ? std::string() : shown->second, record);
  }
  out = record.m_advance;
}

}  // namespace

const TimingSlider* timingSliders() {
  // Function-local static storage, so the returned pointer stays valid for the program's lifetime;
  // entries follow the dialog's order and kTimingSliderCount.
  static constexpr TimingSlider kSliders[kTimingSliderCount] = {
      {&AdvanceForm::escapeTime, 1, 100, 100, 100, 10000, Msg::EscapeTimeRange},
      {&AdvanceForm::framePeriod, 1, 200, 50, 0, 10000, Msg::FramePeriodRange},
      {&AdvanceForm::frameLength, 32, 1024, 1, 32, 1024, Msg::FrameLengthRange},
  };
  return kSliders;
}

// Integer division picks the slider position, e.g. an escape-time box of 2550 with scale 100 gives
// 25; text outside [boxLow, boxHigh] gives -1.
int sliderPositionFor(const TimingSlider& slider, const std::string& boxText) {
  const long value = readNumber(boxText);
  if (value < slider.boxLow || value > slider.boxHigh) return -1;
  return static_cast<int>(value / slider.scale);
}

std::string boxTextFor(const TimingSlider& slider, int position) {
  // Multiplies in long before formatting, e.g. a framing-period position of 200 with scale 50
  // shows "10000".
  return std::to_string(static_cast<long>(position) * slider.scale);
}

// Skips leading white space, takes one optional sign, then reads digits up to the first non-digit.
// "  -12ab" reads -12, while "abc" and "+" read 0.
long readNumber(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    // Stopping here keeps the long from overflowing on very long digit runs; the value read so far
    // is returned.
    if (value > 100000000000L) break;  // far beyond every range checked
  }
  return negative ? -value : value;
}

bool addressEmpty(const char* text) { return text[0] == '\0' || std::strcmp(text, "0.0.0.0") == 0; }

namespace {

bool allDigits(const std::string& text) {
  // Empty text is rejected here, so a blank timeout or port box fails its check.
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Empty text passes; every caller checks an exact length first.
bool allHex(const std::string& text) {
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// The base pages that carry the work-type control and the local domain name.
bool hasWorkType(PageKind page) {
  return page == PageKind::BaseConfigAP || page == PageKind::CBaseConfigMorv || page == PageKind::CBaseConTesk;
}

// The pages whose Chinese time-out message ends in an ASCII "!".
Msg timeoutMessage(PageKind page) {
  if (page == PageKind::CBaseConfigMorv || page == PageKind::CBaseConPPPOE || page == PageKind::CBaseConTesk)
    return Msg::TimeoutInvalidAlt;
  return Msg::TimeoutInvalid;
}

// Only the two WEP modes use a key index; collectPage sends 0 for every other mode.
bool isWep(int security) { return security == kWep64 || security == kWep128; }

}  // namespace

// ---------------------------------------------------------------- pages

PageForm pageFormFrom(PageKind page, const ModuleConfig& v) {
  // The form's defaults stand for any group whose mode the record leaves as kUnknown.
  PageForm f;
  f.ssid = v.ssid;
  // An unknown security mode leaves the security list unselected (-1).
  if (v.encry != kUnknown) {
    f.security = v.encry;
    if (v.encry != kOpen) f.key = v.KeyType.key;
    f.keyFormat = v.KeyType.format == kUnknown ? -1 : v.KeyType.format;
    // Only radio positions 1 to 4 are kept; any other stored index shows no selection.
    f.keyIndex = v.KeyType.KeyId >= 1 && v.KeyType.KeyId <= 4 ? v.KeyType.KeyId : 0;
  } else if (page == PageKind::CBaseConfigMorv && v.workType == 0) {
    // A station finds the security mode itself; the page shows only the key.
    f.key = v.KeyType.key;
    f.keyFormat = v.KeyType.format == kUnknown ? -1 : v.KeyType.format;
  }
  const NetAddressSetting& a = v.netAddress;
  if (a.mode != kUnknown) {
    f.dhcp = a.mode == 0;
    f.addressMode = a.mode;
    f.ip = a.ip;
    f.mask = a.mask[0] ? a.mask : "0.0.0.0";
    f.gateway = a.gateway;
    f.dns = a.dns;
    if (page == PageKind::CBaseConPPPOE) {
      f.pppUser = std::string(a.pppUser, strnlen(a.pppUser, 32));
      f.pppPassword = std::string(a.pppPassword, strnlen(a.pppPassword, 32));
    }
  } else {
    // With no address mode reported, the DHCP box is cleared rather than left at its default of
    // checked.
    f.dhcp = false;
  }
  if (v.autoLink.role != kUnknown) {
    // The record's autoMode is inverted: 0 means the automatic work mode is on.
    f.autoMode = v.autoMode == 0;
    f.protocol = v.autoLink.protocol;
    f.role = v.autoLink.role;
    // A role other than 0 shows a timeout, and only in auto mode; role 0 shows the server host
    // instead.
    if (v.autoLink.role != 0) {
      if (f.autoMode) f.timeout = std::to_string(autoLinkTimeout(v.autoLink));
    } else {
      f.host = std::string(v.autoLink.host, strnlen(v.autoLink.host, sizeof v.autoLink.host));
    }
    f.port = std::to_string(v.autoLink.port);
  }
  if (hasWorkType(page)) {
    f.workType = v.workType;
    f.localDomainName = std::string(v.localDomainName, strnlen(v.localDomainName, sizeof v.localDomainName));
  }
  for (const ParamRow* row : generatedControls(page)) f.plain[row->verb] = controlText(*row, v);
  return f;
}

std::optional<Msg> collectPage(PageKind page, const PageForm& f, const AdvanceConfig& advance, ModuleConfig& out) {
  // Clearing first means that on an early failure `out` holds only the fields written before that
  // check.
  clearConfig(out);
  if (f.ssid.empty()) return Msg::SsidEmpty;
  // A longer name would be cut to a network the user did not ask for.
  if (f.ssid.size() > sizeof out.ssid - 1) return Msg::SsidTooLong;
  copyText(out.ssid, f.ssid.c_str());

  out.encry = f.security < 0 ? kUnknown : f.security;
  out.KeyType.format = f.keyFormat < 0 ? kUnknown : f.keyFormat;
  out.KeyType.KeyId = isWep(f.security) ? f.keyIndex : 0;
  if (f.security == kOpen) {
    out.KeyType.key[0] = '\0';
  } else {
    // With no security mode chosen, the key is only cut to 64 characters; otherwise limitKey fits
    // it to the mode and format.
    const std::string key = f.security < 0 ? f.key.substr(0, 64) : limitKey(f.key, f.security, f.keyFormat);
    copyText(out.KeyType.key, key.c_str());
  }

  NetAddressSetting& a = out.netAddress;
  if (page == PageKind::CBaseConPPPOE) {
    a.mode = f.addressMode < 0 ? kUnknown : f.addressMode;
    // Only address mode 2 needs the PPP account; both fields must be non-empty and are cut to 32
    // characters.
    if (a.mode == 2) {
      if (f.pppUser.empty()) return Msg::PppUserEmpty;
      if (f.pppPassword.empty()) return Msg::PppPasswordEmpty;
      copyText(a.pppUser, f.pppUser.substr(0, 32).c_str());
      copyText(a.pppPassword, f.pppPassword.substr(0, 32).c_str());
    }
  } else {
    // Pages without the PPPoE list send mode 0 for DHCP and 1 for static.
    a.mode = f.dhcp ? 0 : 1;
  }
  // The address boxes keep what the module reported even while DHCP is on;
  // pages with a work type send them along, the others only in static mode.
  copyText(a.ip, f.ip.c_str());
  copyText(a.mask, f.mask.c_str());
  copyText(a.gateway, f.gateway.c_str());
  copyText(a.dns, f.dns.c_str());

  if (!f.autoMode) {
    // Inverse of pageFormFrom: an unchecked auto box sends 1.
    out.autoMode = 1;
  } else {
    out.autoMode = 0;
    out.autoLink.protocol = f.protocol < 0 ? 0 : f.protocol;
    out.autoLink.role = f.role < 0 ? 0 : f.role;
    if (out.autoLink.role != 0) {
      // The timeout must be all digits, no more than 8 of them, and at most 10000000; e.g.
      // "10000001" fails, while "0" passes.
      if (!allDigits(f.timeout) || f.timeout.size() > 8 || readNumber(f.timeout) > 10000000)
        return timeoutMessage(page);
      setAutoLinkTimeout(out.autoLink, static_cast<int>(readNumber(f.timeout)));
    } else {
      if (f.host.empty()) return Msg::HostEmpty;
      copyText(out.autoLink.host, f.host.c_str());
    }
    // The port must be 1 to 5 digits within 1 to 65535, so "0" and "65536" both fail.
    if (!allDigits(f.port) || f.port.size() > 5 || readNumber(f.port) < 1 || readNumber(f.port) > 65535)
      return Msg::PortInvalid;
    out.autoLink.port = static_cast<int>(readNumber(f.port));
  }

  if (hasWorkType(page)) {
    out.workType = f.workType;
    copyText(out.localDomainName, f.localDomainName.c_str());
  }
  // The advanced part is assigned before the generated rows, so those rows are applied last and
  // take precedence.
  out.m_advance = advance;
  for (const ParamRow* row : generatedControls(page)) {
    const auto shown = f.plain.find(row->verb);
    takeControlText(*row, shown == f.plain.end() ? std::string() : shown->second, out);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- dialogs

namespace {

// Every dialog except CAdvanceMorvB has the transparent-mode group.
bool hasTransparentGroup(AdvanceKind d) { return d != AdvanceKind::CAdvanceMorvB; }
bool hasWebServer(AdvanceKind d) { return d != AdvanceKind::CAdvanceTesk; }
bool hasWorkTypeDialog(AdvanceKind d) { return d == AdvanceKind::CAdvanceAP || d == AdvanceKind::CAdvanceMorv || d == AdvanceKind::CAdvanceMorvB || d == AdvanceKind::CAdvanceTesk; }

// Any mode other than Fix clears the fixed flag and zeroes the MAC.
std::optional<Msg> collectBssid(const AdvanceForm& f, AdvanceConfig& out) {
  if (f.bssidMode != 1) {
    out.bssid.fixed = 0;
    std::memset(out.bssid.mac, 0, sizeof out.bssid.mac);
    return std::nullopt;
  }
  // A fixed BSSID must be exactly 12 hex digits; each pair is parsed into one MAC byte, e.g.
  // "a1b2c3d4e5f6" gives a1, b2, c3, d4, e5, f6.
  if (f.bssid.size() != 12 || !allHex(f.bssid)) return Msg::BssidInvalid;
  out.bssid.fixed = 1;
  for (int i = 0; i < 6; ++i)
    out.bssid.mac[i] = static_cast<unsigned char>(std::stoi(f.bssid.substr(static_cast<std::size_t>(2 * i), 2), nullptr, 16));
  return std::nullopt;
}

void collectChannel(const AdvanceForm& f, AdvanceConfig& out) {
  if (f.channelMode == 1) {
    out.channel.fixed = 1;
    // The list position is zero-based while channels start at 1, so position 5 sends channel 6.
    out.channel.number = f.channelPosition + 1;
  } else {
    out.channel.fixed = 0;
    out.channel.number = 0;
  }
}

void collectSerial(const AdvanceForm& f, AdvanceConfig& out) {
  // Baud rate and stop bits go through their position tables; parity and data bits are stored as
  // given.
  out.UartType.baud = baudAt(f.baudPosition);
  out.UartType.parity = f.parity;
  out.UartType.ByteSize = f.dataBits;
  out.UartType.stopBits = stopBitsAt(f.stopBitsPosition);
}

std::optional<Msg> collectTransparent(const AdvanceForm& f, AdvanceConfig& out) {
  // The escape character must be exactly two hex digits, e.g. "2B" gives 43.
  if (f.escapeChar.size() != 2 || !allHex(f.escapeChar)) return Msg::EscapeCharInvalid;
  out.escapeChar = std::stoi(f.escapeChar, nullptr, 16);
  const long escapeTime = readNumber(f.escapeTime);
  if (escapeTime < 100 || escapeTime > 10000) return Msg::EscapeTimeRange;
  out.escapeTime = static_cast<int>(escapeTime);
  const long period = readNumber(f.framePeriod);
  if (period < 0 || period > 10000) return Msg::FramePeriodRange;
  // The period must be strictly below the escape time: with an escape time of 500, a period of 500
  // fails. The escape time has already been stored when this fails.
  if (period >= escapeTime) return Msg::FramePeriodNotBelowEscape;
  out.framePeriod = static_cast<int>(period);
  return std::nullopt;
}

std::optional<Msg> collectFrameLength(const AdvanceForm& f, AdvanceConfig& out) {
  const long length = readNumber(f.frameLength);
  // Unlike the other timing boxes, this one has a check of its own, because the Tesk dialog uses
  // it without the transparent group.
  if (length < 32 || length > 1024) return Msg::FrameLengthRange;
  out.frameLength = static_cast<int>(length);
  return std::nullopt;
}

std::optional<Msg> collectRetry(const AdvanceForm& f, AdvanceConfig& out) {
  // Fix takes a count of 1 to 254; Forever is stored as 255 and Never as 0. advanceFormFrom maps
  // these values back to the same three modes.
  if (f.retryMode == 2) {
    const long count = readNumber(f.retryCount);
    if (count < 1 || count > 254) return Msg::RetryRange;
    out.retry = static_cast<int>(count);
  } else {
    out.retry = f.retryMode == 1 ? 255 : 0;
  }
  return std::nullopt;
}

std::optional<Msg> collectPassword(const AdvanceForm& f, AdvanceConfig& out) {
  // Only the length is checked: exactly 6 characters.
  if (f.password.size() != 6) return Msg::PasswordLength;
  copyText(out.systemPassword, f.password.c_str());
  return std::nullopt;
}

// The Tesk dialog's own order of checks. It does not write channelList, the web server, the
// transparent timings or retry, so those fields keep their values in `out`.
std::optional<Msg> collectTesk(int workType, const AdvanceForm& f, AdvanceConfig& out) {
  collectSerial(f, out);
  out.netType = workType;
  // Auto-create is only sent for work type 1.
  out.adhocAutoCreate = workType == 1 && f.autoCreate ? 1 : 0;
  out.rate.bgMode = f.bgMode;
  out.rate.maxRate = f.maxRate;
  if (auto m = collectBssid(f, out)) return m;
  collectChannel(f, out);
  if (auto m = collectFrameLength(f, out)) return m;
  out.roaming = f.roaming != 0 ? 1 : 0;
  if (auto m = collectPassword(f, out)) return m;
  // Disabled controls leave their fields as they were.
  if (workType == 2) out.ssidBroadcast = f.ssidBroadcast ? 1 : 0;
  if (workType == 0) out.powerSave = f.powerSave != 0 ? 1 : 0;
  const long country = readNumber(f.country);
  // Empty text is rejected explicitly because readNumber would read it as 0, which lies in the
  // valid range 0 to 7.
  if (f.country.empty() || country < 0 || country > 7) return Msg::CountryRange;
  out.countryCode = static_cast<int>(country);
  out.wps.mode = f.wpsMode;
  // The old PIN is cleared first, so any WPS mode other than 1 sends an empty PIN.
  std::memset(out.wps.pin, 0, sizeof out.wps.pin);
  if (f.wpsMode == 1) {
    if (f.pin.size() != 4 && f.pin.size() != 8) return Msg::PinLength;
    copyText(out.wps.pin, f.pin.c_str());
  }
  out.portMode = f.portMode;
  // Zeroing the whole DDNS block means that with DDNS off, the account fields are sent empty.
  std::memset(&out.ddns, 0, sizeof out.ddns);
  if (f.ddns) {
    if (f.ddnsUser.empty() || f.ddnsPassword.empty()) return Msg::DdnsAccount;
    out.ddns.enable = 1;
    copyText(out.ddns.user, f.ddnsUser.substr(0, 31).c_str());
    copyText(out.ddns.password, f.ddnsPassword.substr(0, 31).c_str());
  }
  out.upnp = f.upnp ? 1 : 0;
  copyText(out.deviceName, f.deviceName.c_str());
  std::memset(&out.alwaysOnline, 0, sizeof out.alwaysOnline);
  if (f.alwaysOnline) {
    out.alwaysOnline.enable = 1;
    out.alwaysOnline.encrypt = f.alwaysOnlineEncrypt ? 1 : 0;
    copyText(out.alwaysOnline.ssid, f.alwaysOnlineSsid.c_str());
    if (f.alwaysOnlineEncrypt) {
      // An encrypted always-online network needs a key of exactly 8 characters.
      if (f.alwaysOnlineKey.size() != 8) return Msg::AlwaysOnlineKey;
      copyText(out.alwaysOnline.key, f.alwaysOnlineKey.c_str());
    }
  }
  return std::nullopt;
}

}  // namespace

AdvanceForm advanceFormFrom(AdvanceKind dialog, const AdvanceConfig& v) {
  AdvanceForm f;
  // Only the low 14 bits are used, one bit per channel in the list.
  f.channelBits = static_cast<std::uint16_t>(v.channelList & 0x3FFF);
  f.baudPosition = baudPosition(v.UartType.baud);
  f.parity = v.UartType.parity;
  f.dataBits = v.UartType.ByteSize;
  f.stopBitsPosition = stopBitsPosition(v.UartType.stopBits);
  f.netType = v.netType;
  f.autoCreate = v.netType != 0 && v.adhocAutoCreate != 0;
  f.bgMode = v.rate.bgMode;
  f.maxRate = v.rate.maxRate;
  f.bssidMode = v.bssid.fixed ? 1 : 0;
  if (v.bssid.fixed) {
    char hex[13];
    // Twelve lowercase hex digits plus the terminator fit the 13-byte buffer.
    std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x%02x%02x", v.bssid.mac[0], v.bssid.mac[1], v.bssid.mac[2],
                  v.bssid.mac[3], v.bssid.mac[4], v.bssid.mac[5]);
    f.bssid = hex;
  }
  f.channelMode = v.channel.fixed ? 1 : 0;
  f.channelPosition = v.channel.fixed ? v.channel.number - 1 : 0;
  f.web = v.web.enable != 0;
  if (f.web) f.webPort = std::to_string(v.web.port);
  char hex[16];
  // The escape character is shown in uppercase hex.
  std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(v.escapeChar));
  f.escapeChar = hex;
  f.escapeTime = std::to_string(v.escapeTime);
  f.framePeriod = std::to_string(v.framePeriod);
  f.frameLength = std::to_string(v.frameLength);
  f.commandMode = v.commandMode != 0 ? 1 : 0;
  f.roaming = v.roaming != 0 ? 1 : 0;
  f.retryMode = v.retry == 0 ? 0 : v.retry == 255 ? 1 : 2;
  if (f.retryMode == 2) f.retryCount = std::to_string(v.retry);
  f.password = std::string(v.systemPassword, strnlen(v.systemPassword, sizeof v.systemPassword));
  f.gateway = v.aodv.gateway != 0;
  f.gratuitous = v.aodv.gratuitous != 0;
  f.destOnly = v.aodv.destOnly != 0;
  f.rrepAck = v.aodv.rrepAck != 0;
  f.signal = std::to_string(v.aodv.signal);
  f.ssidBroadcast = v.ssidBroadcast != 0;
  f.powerSave = v.powerSave != 0 ? 1 : 0;
  f.portMode = v.portMode;
  f.wpsMode = v.wps.mode;
  f.pin = std::string(v.wps.pin, strnlen(v.wps.pin, sizeof v.wps.pin));
  f.country = std::to_string(v.countryCode);
  f.ddns = v.ddns.enable != 0;
  f.ddnsUser = std::string(v.ddns.user, strnlen(v.ddns.user, sizeof v.ddns.user));
  f.ddnsPassword = std::string(v.ddns.password, strnlen(v.ddns.password, sizeof v.ddns.password));
  f.upnp = v.upnp != 0;
  f.deviceName = std::string(v.deviceName, strnlen(v.deviceName, sizeof v.deviceName));
  f.alwaysOnline = v.alwaysOnline.enable != 0;
  f.alwaysOnlineEncrypt = v.alwaysOnline.encrypt != 0;
  f.alwaysOnlineSsid = std::string(v.alwaysOnline.ssid, strnlen(v.alwaysOnline.ssid, sizeof v.alwaysOnline.ssid));
  f.alwaysOnlineKey = std::string(v.alwaysOnline.key, strnlen(v.alwaysOnline.key, sizeof v.alwaysOnline.key));
  // The generated controls are filled last, from the same values.
  showGeneratedControls(dialog, v, f);
  return f;
}

std::optional<Msg> collectAdvance(AdvanceKind dialog, int workType, bool portModeFirmware, const AdvanceForm& f,
                                  AdvanceConfig& out) {
  // The Tesk dialog has its own collection path; none of the steps below run for it.
  if (dialog == AdvanceKind::CAdvanceTesk) return collectTesk(workType, f, out);

  out.channelList = f.channelBits & 0x3FFF;
  collectSerial(f, out);
  const bool workTypeDialog = hasWorkTypeDialog(dialog);
  // Dialogs with a work type take the net type from the page; the others use their own net-type
  // list.
  out.netType = workTypeDialog ? workType : f.netType;
  // Uses the net type just stored, so auto-create applies only to net type 1.
  out.adhocAutoCreate = out.netType == 1 && f.autoCreate ? 1 : 0;
  out.rate.bgMode = f.bgMode;
  out.rate.maxRate = f.maxRate;
  if (auto m = collectBssid(f, out)) return m;
  collectChannel(f, out);
  if (hasWebServer(dialog)) {
    if (f.web) {
      const long port = readNumber(f.webPort);
      if (port < 1 || port > 65535) return Msg::WebPortInvalid;
      out.web.enable = 1;
      out.web.port = static_cast<int>(port);
    } else {
      out.web.enable = 0;
      out.web.port = 0;
    }
  }
  if (hasTransparentGroup(dialog)) {
    if (auto m = collectTransparent(f, out)) return m;
    if (auto m = collectFrameLength(f, out)) return m;
  }
  out.commandMode = f.commandMode;
  // Generated rows are applied after the hand-laid controls above, so a row sharing a field with
  // one of them overrides it.
  collectGeneratedControls(dialog, f, out);
  out.roaming = f.roaming != 0 ? 1 : 0;
  if (auto m = collectRetry(f, out)) return m;
  if (auto m = collectPassword(f, out)) return m;

  if (dialog == AdvanceKind::CAdvanceAODV) {
    out.aodv.gateway = f.gateway;
    out.aodv.gratuitous = f.gratuitous;
    out.aodv.destOnly = f.destOnly;
    out.aodv.rrepAck = f.rrepAck;
    // An empty signal box means 0, which switches the threshold off; any other value must lie in
    // -100 to 0.
    const long signal = f.signal.empty() ? 0 : readNumber(f.signal);
    if (signal < -100 || signal > 0) return Msg::SignalRange;
    out.aodv.signal = static_cast<int>(signal);
  }
  if (workTypeDialog) {
    // Disabled controls leave their fields as they were.
    if (workType == 2) out.ssidBroadcast = f.ssidBroadcast ? 1 : 0;
    // The AP dialog carries neither power save nor port mode; port mode is sent only when the page
    // reports firmware that supports it.
    if (dialog != AdvanceKind::CAdvanceAP) {
      if (workType == 0) out.powerSave = f.powerSave != 0 ? 1 : 0;
      if (portModeFirmware) out.portMode = f.portMode;
    }
  }
  return std::nullopt;
}

std::optional<Msg> checkPage(PageKind page, const ModuleConfig& values, ModuleConfig& confirmed) {
  // Shows the record in a page form and collects it back, using the record's own advanced part.
  return collectPage(page, pageFormFrom(page, values), values.m_advance, confirmed);
}

std::optional<Msg> checkAdvance(AdvanceKind dialog, int workType, bool portModeFirmware, const AdvanceConfig& values,
                                AdvanceConfig& confirmed) {
  // Seeding `confirmed` with the input lets fields the dialog does not carry come back unchanged.
  confirmed = values;
  return collectAdvance(dialog, workType, portModeFirmware, advanceFormFrom(dialog, values), confirmed);
}

}  // namespace torvix::config
