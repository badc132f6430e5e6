/*
 * Holds the parameter catalogue's logic. A model type picks its page, dialog templates and sheet.
 * That sheet picks a hand-ordered verb list, which modelVerbs extends with the table rows flagged
 * for the model. Field operations reach into a ModuleConfig through the offset and size of the
 * verb's row in the parameter table. The choice lists keep shared prefixes, so a position such as
 * a Security value means the same entry in each list that holds it. The key-length, baud and
 * stop-bit helpers turn list positions into stored values and back.
 */
#include "Catalogue.h"
#include "ValueText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstring>

#include "staActions.h"

namespace torvix::config {

// Zeroes the whole record, padding included, so a cleared record always has the same bytes.
void clearConfig(ModuleConfig& config) { std::memset(&config, 0, sizeof config); }
void clearAdvance(AdvanceConfig& advance) { std::memset(&advance, 0, sizeof advance); }

// Marks the four choice fields as kUnknown instead of leaving them at zero, which is a real list
// position (for example kOpen), so the record does not read as having that choice selected.
void setUnknown(ModuleConfig& config) {
  clearConfig(config);
  config.encry = kUnknown;
  config.KeyType.format = kUnknown;
  config.netAddress.mode = kUnknown;
  config.autoLink.role = kUnknown;
}

// The timeout lives in the first sizeof(int) bytes of the host field; memcpy reads it without
// alignment or aliasing trouble.
int autoLinkTimeout(const AutoLinkSetting& link) {
  int timeout;
  std::memcpy(&timeout, link.host, sizeof timeout);
  return timeout;
}

// Clears the whole host field first, so no text from an earlier host remains after the timeout's
// bytes.
void setAutoLinkTimeout(AutoLinkSetting& link, int timeout) {
  std::memset(link.host, 0, sizeof link.host);
  std::memcpy(link.host, &timeout, sizeof timeout);
}

// The field is always zero-filled and at most capacity-1 bytes are copied, so it stays terminated:
// capacity 4 with "ABCDE" holds "ABC\0". A null text leaves the field all zeros, and capacity 0
// writes nothing.
void copyText(char* field, std::size_t capacity, const char* text) {
  std::memset(field, 0, capacity);
  if (capacity == 0 || text == nullptr) return;
  std::size_t n = std::strlen(text);
  if (n > capacity - 1) n = capacity - 1;
  std::memcpy(field, text, n);
}

// ---------------------------------------------------------------- models

ModelType modelTypeForVersion(std::string_view version) {
  return link::ModelTypeForFirmware(link::FirmwarePart(version));
}

// An exact comparison: only the firmware part "F6.20" counts, and no other part of the version
// matters.
bool isPortModeFirmware(std::string_view version) { return link::FirmwarePart(version) == "F6.20"; }

// Types 3 and 9 have no page (PageKind::None, null caption) yet still name the plain advanced
// dialog 130. Types 7 and 10 share the Morv page and differ only in their advanced dialog.
ModelEntry modelEntry(ModelType type) {
  switch (type) {
    case 2: return {PageKind::CBaseConPPPOE, 186, "PPPOE", AdvanceKind::CAdvance, 130};
    case 3: return {PageKind::None, 0, nullptr, AdvanceKind::CAdvance, 130};
    case 4: return {PageKind::BaseConfigAODV, 187, "AODV", AdvanceKind::CAdvanceAODV, 190};
    case 5: return {PageKind::CBaseConWIFI, 188, "WIFI", AdvanceKind::CAdvance, 130};
    case 6: return {PageKind::BaseConfigAP, 189, " ", AdvanceKind::CAdvanceAP, 191};
    case 7: return {PageKind::CBaseConfigMorv, 193, "Morv", AdvanceKind::CAdvanceMorv, 192};
    case 8: return {PageKind::CBaseConTesk, 196, "Tesk", AdvanceKind::CAdvanceTesk, 195};
    case 9: return {PageKind::None, 0, nullptr, AdvanceKind::CAdvance, 130};
    case 10: return {PageKind::CBaseConfigMorv, 193, "Morv", AdvanceKind::CAdvanceMorvB, 197};
    default: return {PageKind::BaseConfig, 185, "NORMAL", AdvanceKind::CAdvance, 130};
  }
}

// Types 7 and 10 share sheet 5. Type 3 falls to sheet 0 even though it has no page, and
// orderedVerbs gives it no verbs.
int sheetIndex(ModelType type) {
  switch (type) {
    case 2: return 1;
    case 4: return 2;
    case 5: return 3;
    case 6: return 4;
    case 7:
    case 10: return 5;
    case 8: return 6;
    case 9: return -1;
    default: return 0;
  }
}

const char* pageClassName(PageKind page) {
  switch (page) {
    case PageKind::BaseConfig: return "BaseConfig";
    case PageKind::CBaseConPPPOE: return "CBaseConPPPOE";
    case PageKind::BaseConfigAODV: return "BaseConfigAODV";
    case PageKind::CBaseConWIFI: return "CBaseConWIFI";
    case PageKind::BaseConfigAP: return "BaseConfigAP";
    case PageKind::CBaseConfigMorv: return "CBaseConfigMorv";
    case PageKind::CBaseConTesk: return "CBaseConTesk";
    case PageKind::None: break;
  }
  return "";
}

const char* advanceClassName(AdvanceKind advance) {
  switch (advance) {
    case AdvanceKind::CAdvance: return "CAdvance";
    case AdvanceKind::CAdvanceAODV: return "CAdvanceAODV";
    case AdvanceKind::CAdvanceAP: return "CAdvanceAP";
    case AdvanceKind::CAdvanceMorv: return "CAdvanceMorv";
    case AdvanceKind::CAdvanceMorvB: return "CAdvanceMorvB";
    case AdvanceKind::CAdvanceTesk: return "CAdvanceTesk";
  }
  return "";
}

// ---------------------------------------------------------------- verbs

namespace {

// The length check comes first. Characters are passed to toupper as unsigned char, so bytes above
// 127 are not negative arguments.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

const VerbInfo& verbInfo(Verb verb) { return paramRow(verb); }

// WorkType is skipped, so its text never matches. Within a row, the normal text is tried before
// the access-point text, and the first matching row in table order wins.
bool findVerb(std::string_view text, Verb& verb, bool* accessPoint) {
  for (const VerbInfo& info : paramRows()) {
    if (info.verb == Verb::WorkType) continue;
    if (equalsIgnoringCase(text, info.text)) {
      verb = info.verb;
      if (accessPoint) *accessPoint = false;
      return true;
    }
    if (info.apText && equalsIgnoringCase(text, info.apText)) {
      verb = info.verb;
      if (accessPoint) *accessPoint = true;
      return true;
    }
  }
  return false;
}

// Two records differ in a verb's field when the module would be sent
// different values. Comparing the bytes instead would also compare structure
// padding and the bytes after a text's terminator, which record assignments
// leave undefined, and so resend unchanged values.
bool fieldDiffers(Verb verb, const ModuleConfig& a, const ModuleConfig& b) {
  return formatValue(verb, a) != formatValue(verb, b);
}

// Copies only the raw bytes at the verb's offset and size from its table row; the rest of `to` is
// untouched.
void copyField(Verb verb, const ModuleConfig& from, ModuleConfig& to) {
  const VerbInfo& info = verbInfo(verb);
  std::memcpy(reinterpret_cast<unsigned char*>(&to) + info.offset,
              reinterpret_cast<const unsigned char*>(&from) + info.offset, info.size);
}

void clearField(Verb verb, ModuleConfig& config) {
  const VerbInfo& info = verbInfo(verb);
  std::memset(reinterpret_cast<unsigned char*>(&config) + info.offset, 0, info.size);
}

// Takes the first row with this identifier that has a Chinese name and returns that name in the
// chosen language. Returns an empty string when there is none.
std::string paramName(int paramId, Language language) {
  for (const ParamRow& row : paramRows())
    if (row.paramId == paramId && row.name.zh) return row.name.in(language);
  return {};
}

std::string displayName(Verb verb, Language language) {
  const VerbInfo& info = verbInfo(verb);
  std::string name = paramName(info.paramId, language);
  return name.empty() ? info.text : name;
}

namespace {

// The hand-ordered passes: the orders the models' pages have always used,
// with their conditions.
std::vector<Verb> orderedVerbs(ModelType type, bool portModeFirmware) {
  using V = Verb;
  // The base pass shared by most sheets; the other sheets are built from it by removing or
  // appending verbs.
  const std::vector<Verb> plain{V::SSID, V::ENCRY, V::KEY,  V::NIP,  V::ATLT, V::ATPT, V::BSSID, V::CHL,
                                V::CHLL, V::WPRT,  V::WATC, V::WBGR, V::WARM, V::WARC, V::ATM,   V::ATRM,
                                V::ESPC, V::ESPT,  V::WEBS, V::IOM,  V::CMDM, V::UART, V::PASS};
  // Sheet 3 (type 5) has no case and takes the default plain list. On sheet 5, type 7 keeps ATLT,
  // ATPT, ESPC and ESPT, while type 10 (>= 9 and >= 8) drops all four. PORTM is appended only for
  // port-mode firmware.
  switch (sheetIndex(type)) {
    case -1: return {};
    case 1: {
      auto v = plain;
      v.insert(v.end(), {V::PPPUSER, V::PPPPASS, V::IGMPIP});
      return v;
    }
    case 2: {
      auto v = plain;
      v.push_back(V::AODCFG);
      return v;
    }
    case 4: {
      std::vector<Verb> v{V::WorkType};
      for (Verb x : plain)
        if (x != V::WPRT) v.push_back(x);
      v.insert(v.end(), {V::BRDSSID, V::DNS});
      return v;
    }
    case 5: {
      std::vector<Verb> v{V::WorkType};
      for (Verb x : plain) {
        if (x == V::WPRT) continue;
        if (x == V::ATLT && type >= 9) continue;
        if ((x == V::ATPT || x == V::ESPC || x == V::ESPT) && type >= 8) continue;
        v.push_back(x);
      }
      v.insert(v.end(), {V::BRDSSID, V::DNS, V::WPSM});
      if (portModeFirmware) v.push_back(V::PORTM);
      return v;
    }
    case 6:
      return {V::WorkType, V::SSID, V::ENCRY, V::KEY,  V::NIP,     V::ATLT, V::BSSID, V::CHL,  V::WATC,
              V::WBGR,     V::WARM, V::ATM,   V::ATRM, V::WEBS,    V::UART, V::PASS,  V::BRDSSID, V::DNS,
              V::WPSM,     V::DDNS, V::AOLM,  V::UPNP, V::DNAME,   V::WREG, V::PORTM, V::WWPS};
    default:
      // Type 3 reaches the default through sheet index 0 but has no page, so it gets no pass.
      if (type == 3) return {};
      return plain;
  }
}

}  // namespace

// An empty order (types 3 and 9) means the model has no pass, so no table rows are added.
// Otherwise each row whose passModels has the model's bit is appended once, in table order, after
// the hand-ordered verbs. A verb already in the list is not repeated.
std::vector<Verb> modelVerbs(ModelType type, bool portModeFirmware) {
  std::vector<Verb> verbs = orderedVerbs(type, portModeFirmware);
  if (verbs.empty()) return verbs;  // a model without a page has no pass
  for (const ParamRow& row : paramRows()) {
    if ((row.passModels & modelBit(type)) == 0) continue;
    if (std::find(verbs.begin(), verbs.end(), row.verb) == verbs.end()) verbs.push_back(row.verb);
  }
  return verbs;
}

// ---------------------------------------------------------------- lists

namespace {

std::vector<std::string> pick(Language language, std::initializer_list<Bilingual> entries) {
  std::vector<std::string> out;
  for (const Bilingual& entry : entries) out.push_back(entry.in(language));
  return out;
}

const std::vector<std::string> kStandardSecurity{"OPEN", "WEP64", "WEP128", "WPA-PSK(TKIP)", "WPA-PSK(CCMP)",
                                                 "WPA2-PSK(TKIP)", "WPA2-PSK(CCMP)"};
const std::vector<std::string> kBgRates{"1M", "2M", "5.5M", "11M", "6M", "9M", "12M", "18M", "24M", "36M", "48M", "54M"};

}  // namespace

// Every security list starts with the seven standard entries, so positions 0-6 match kOpen through
// kWpa2Ccmp. The mixed entries sit at 7 and 8, matching kWpaMixed and kWpa2Mixed.
std::vector<std::string> choices(ChoiceList list, Language language) {
  switch (list) {
    case ChoiceList::SecurityStandard: return kStandardSecurity;
    case ChoiceList::SecurityMixed: {
      auto v = kStandardSecurity;
      v.insert(v.end(), {"WPA-PSK(CCMP|TKIP)", "WPA2-PSK(CCMP|TKIP)"});
      return v;
    }
    case ChoiceList::SecurityWepOnly: return {"OPEN", "WEP64", "WEP128"};
    case ChoiceList::SecurityWifiTemplate: {
      auto v = kStandardSecurity;
      v.insert(v.end(), {"WPA-Mixed", "WPA2-Mixed"});
      return v;
    }
    case ChoiceList::KeyFormat: return {"HEX", "ASCII"};
    case ChoiceList::AddressModePppoe: return pick(language, {{"自动IP", "DHCP"}, {"静态IP", "No DHCP"}, {"PPPOE", "PPPOE"}});
    case ChoiceList::Protocol: return {"TCP", "UDP"};
    case ChoiceList::Role: return pick(language, {{"客户端", "Client"}, {"服务器", "Server"}});
    case ChoiceList::NetworkType: return pick(language, {{"基础网络", "BSS"}, {"自组网络", "Adhoc"}});
    case ChoiceList::WorkType:
      return pick(language, {{"基础网络-STA", "BSS-STA"}, {"对等网络", "Adhoc"}, {"基础网络-AP", "BSS-AP"}});
    case ChoiceList::BgMode: return pick(language, {{"BG混合", "BG Mixed"}, {"仅B", "Only B"}});
    case ChoiceList::BgModeWithN: return pick(language, {{"BG混合", "BG Mixed"}, {"仅B", "Only B"}, {"BGN混合", "BGN"}});
    case ChoiceList::RateOnlyB: return {"1M", "2M", "5.5M", "11M"};
    case ChoiceList::RateBgMixed: return kBgRates;
    case ChoiceList::RateBgnMixed: {
      auto v = kBgRates;
      // Appends MCS0-MCS15 and then MCS32 after the 12 BG rates, giving 29 entries.
      for (int i = 0; i <= 15; ++i) v.push_back("MCS" + std::to_string(i));
      v.push_back("MCS32");
      return v;
    }
    case ChoiceList::AutoFixed: return pick(language, {{"自动", "Auto"}, {"指定", "Fix"}});
    case ChoiceList::Channel: {
      std::vector<std::string> v;
      // Channel ch is 2407+5*ch MHz: 1 gives 2412M, 13 gives 2472M. Channel 14 is added by hand
      // because 2484 is off that step.
      for (int ch = 1; ch <= 13; ++ch) v.push_back(std::to_string(ch) + " / " + std::to_string(2407 + 5 * ch) + "M");
      v.push_back("14 / 2484M");
      return v;
    }
    case ChoiceList::BaudRate: return {"115200", "57600", "38400", "19200", "9600", "4800", "2400", "1200"};
    case ChoiceList::DataBits: return {"8"};
    case ChoiceList::DataBitsTesk: return {"8", "7"};
    case ChoiceList::Parity: return pick(language, {{"无校验", "None"}, {"奇校验", "Odd"}, {"偶校验", "Even"}});
    case ChoiceList::StopBits: return {"1", "2"};
    case ChoiceList::AutoRetry: return pick(language, {{"从不", "Never"}, {"永远", "Forever"}, {"指定", "Fix"}});
    case ChoiceList::OnOff: return pick(language, {{"关闭", "Close"}, {"使能", "Enable"}});
    case ChoiceList::CommandMode:
      return pick(language, {{"AT+指令模式", "AT+Cmd Mode"}, {"兼容协议模式", "Compatible Mode"}});
    case ChoiceList::Gpio1Mode: return pick(language, {{"系统功能", "System Function"}, {"输入", "Input"}, {"输出", "Output"}});
    case ChoiceList::InterfaceMode: return {"L-UART", "H-UART", "H-SPI"};
    case ChoiceList::Wps: return {"Button", "PIN"};
  }
  return {};
}

// The AP, Morv and Tesk pages choose by work type. Every other page chooses only by network type,
// where any nonzero value gives the WEP-only list.
ChoiceList securityList(PageKind page, int workType, int netType) {
  switch (page) {
    case PageKind::BaseConfigAP:
      return workType == 0 ? ChoiceList::SecurityStandard : ChoiceList::SecurityWepOnly;
    case PageKind::CBaseConfigMorv:
      if (workType == 0) return ChoiceList::SecurityMixed;
      return workType == 1 ? ChoiceList::SecurityWepOnly : ChoiceList::SecurityStandard;
    case PageKind::CBaseConTesk:
      return workType == 0 ? ChoiceList::SecurityMixed : ChoiceList::SecurityWepOnly;
    default:
      return netType != 0 ? ChoiceList::SecurityWepOnly : ChoiceList::SecurityStandard;
  }
}

// A worked example: WEP128 allows 26 HEX digits or 13 ASCII characters, and any WPA mode allows 64
// HEX or 63 ASCII.
int keyLengthLimit(int security, int format) {
  switch (security) {
    case kOpen: return 0;
    case kWep64: return format == kHex ? 10 : 5;
    case kWep128: return format == kHex ? 26 : 13;
    case kWpaTkip:
    case kWpaCcmp:
    case kWpa2Tkip:
    case kWpa2Ccmp:
    case kWpaMixed:
    case kWpa2Mixed: return format == kHex ? 64 : 63;
    default: return 64;
  }
}

// substr clamps to the key's length, so short keys stay whole, and OPEN (limit 0) gives an empty
// key.
std::string limitKey(std::string_view key, int security, int format) {
  const auto limit = static_cast<std::size_t>(keyLengthLimit(security, format));
  return std::string(key.substr(0, limit));
}

// A '\0' is rejected explicitly because strchr would match the string's terminator. An empty key
// returns true.
bool isHexKey(std::string_view key) {
  for (char c : key)
    if (c == '\0' || !std::strchr("0123456789ABCDEF", std::toupper(static_cast<unsigned char>(c)))) return false;
  return true;
}

namespace {
constexpr std::array<int, 8> kBauds{115200, 57600, 38400, 19200, 9600, 4800, 2400, 1200};
}

// Any rate not in the list maps to position 0, which is 115200.
int baudPosition(int baud) {
  for (std::size_t i = 0; i < kBauds.size(); ++i)
    if (kBauds[i] == baud) return static_cast<int>(i);
  return 0;
}

// Out-of-range positions, negative ones included, give 115200.
int baudAt(int position) {
  if (position < 0 || position >= static_cast<int>(kBauds.size())) return kBauds[0];
  return kBauds[static_cast<std::size_t>(position)];
}

// Position 1 stores 2 and every other position stores 0 (not 1). Going back, any nonzero stored
// value maps to position 1.
int stopBitsAt(int position) { return position == 1 ? 2 : 0; }
int stopBitsPosition(int stopBits) { return stopBits != 0 ? 1 : 0; }

}  // namespace torvix::config
