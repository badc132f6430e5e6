#include "Catalogue.h"
#include "ValueText.h"

#include <array>
#include <cctype>
#include <cstddef>
#include <cstring>

#include "staActions.h"

namespace torvix::config {

void clearConfig(ModuleConfig& config) { std::memset(&config, 0, sizeof config); }
void clearAdvance(AdvanceConfig& advance) { std::memset(&advance, 0, sizeof advance); }

void setUnknown(ModuleConfig& config) {
  clearConfig(config);
  config.encry = kUnknown;
  config.KeyType.format = kUnknown;
  config.netAddress.mode = kUnknown;
  config.autoLink.role = kUnknown;
}

int autoLinkTimeout(const AutoLinkSetting& link) {
  int timeout;
  std::memcpy(&timeout, link.host, sizeof timeout);
  return timeout;
}

void setAutoLinkTimeout(AutoLinkSetting& link, int timeout) {
  std::memset(link.host, 0, sizeof link.host);
  std::memcpy(link.host, &timeout, sizeof timeout);
}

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

bool isPortModeFirmware(std::string_view version) { return link::FirmwarePart(version) == "F6.20"; }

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

#define FIELD(member) offsetof(ModuleConfig, member), sizeof(ModuleConfig::member)
#define ADV(member) offsetof(ModuleConfig, m_advance) + offsetof(AdvanceConfig, member), sizeof(AdvanceConfig::member)

// The address verb carries mode and the four addresses, not the PPP account
// that follows them in the same sub-record.
constexpr std::size_t kNipSize = offsetof(NetAddressSetting, pppUser);
// The PPP account texts compare 32 characters.
constexpr std::size_t kPppTextSize = 32;

const std::array<VerbInfo, static_cast<std::size_t>(Verb::Count)> kVerbs{{
    {Verb::SSID, "SSID", "APSSID", 128, 70, FIELD(ssid)},
    {Verb::BSSID, "BSSID", nullptr, 129, 0, ADV(bssid)},
    {Verb::CHL, "CHL", "APCHL", 130, 71, ADV(channel)},
    {Verb::CHLL, "CHLL", nullptr, 131, 0, ADV(channelList)},
    {Verb::ENCRY, "ENCRY", "APENCRY", 132, 72, FIELD(encry)},
    {Verb::KEY, "KEY", "APKEY", 133, 73, FIELD(KeyType)},
    {Verb::WPRT, "WPRT", nullptr, 134, 0, ADV(netType)},
    {Verb::WBGR, "WBGR", "APWBGR", 135, 74, ADV(rate)},
    {Verb::NIP, "NIP", "APNIP", 136, 75, offsetof(ModuleConfig, netAddress), kNipSize},
    {Verb::UART, "UART", nullptr, 137, 0, ADV(UartType)},
    {Verb::ATM, "ATM", nullptr, 138, 0, FIELD(autoMode)},
    {Verb::ATRM, "ATRM", nullptr, 139, 0, FIELD(autoLink)},
    {Verb::WATC, "WATC", nullptr, 140, 0, ADV(adhocAutoCreate)},
    {Verb::ATPT, "ATPT", nullptr, 141, 0, ADV(framePeriod)},
    {Verb::ATLT, "ATLT", nullptr, 142, 0, ADV(frameLength)},
    {Verb::ESPC, "ESPC", nullptr, 143, 0, ADV(escapeChar)},
    {Verb::ESPT, "ESPT", nullptr, 144, 0, ADV(escapeTime)},
    {Verb::WEBS, "WEBS", nullptr, 145, 0, ADV(web)},
    {Verb::IOM, "IOM", nullptr, 146, 0, ADV(gpio1Mode)},
    {Verb::CMDM, "CMDM", nullptr, 147, 0, ADV(commandMode)},
    {Verb::WARM, "WARM", nullptr, 148, 0, ADV(roaming)},
    {Verb::WARC, "WARC", nullptr, 149, 0, ADV(retry)},
    {Verb::PASS, "PASS", nullptr, 153, 0, ADV(systemPassword)},
    {Verb::PPPUSER, "PPPUSER", nullptr, 154, 0, offsetof(ModuleConfig, netAddress) + offsetof(NetAddressSetting, pppUser), kPppTextSize},
    {Verb::PPPPASS, "PPPPASS", nullptr, 155, 0, offsetof(ModuleConfig, netAddress) + offsetof(NetAddressSetting, pppPassword), kPppTextSize},
    {Verb::IGMPIP, "IGMPIP", nullptr, 156, 0, ADV(multicast)},
    {Verb::AODCFG, "AODCFG", nullptr, 157, 0, ADV(aodv)},
    {Verb::BRDSSID, "BRDSSID", nullptr, 158, 0, ADV(ssidBroadcast)},
    {Verb::DNS, "DNS", nullptr, 159, 0, FIELD(localDomainName)},
    {Verb::WPSM, "WPSM", nullptr, 160, 0, ADV(powerSave)},
    {Verb::WREG, "WREG", nullptr, 161, 0, ADV(countryCode)},
    {Verb::WWPS, "WWPS", nullptr, 162, 0, ADV(wps)},
    {Verb::DDNS, "DDNS", nullptr, 163, 0, ADV(ddns)},
    {Verb::UPNP, "UPNP", nullptr, 164, 0, ADV(upnp)},
    {Verb::DNAME, "DNAME", nullptr, 165, 0, ADV(deviceName)},
    {Verb::AOLM, "AOLM", nullptr, 166, 0, ADV(alwaysOnline)},
    {Verb::PORTM, "PORTM", nullptr, 167, 0, ADV(portMode)},
    {Verb::WorkType, "WPRT", nullptr, 134, 0, FIELD(workType)},
}};

#undef FIELD
#undef ADV

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

struct NameEntry {
  int id;
  const char* zh;
  const char* en;
};

const NameEntry kNames[] = {
    {128, "网络名称", "SSID"},
    {129, "BSSID地址", "BSSID"},
    {130, "信道方式", "CHL"},
    {131, "CHLL", "CHLL"},
    {132, "安全模式", "ENCRY"},
    {133, "网络密钥", "KEY"},
    {134, "网络类型", "WPRT"},
    {135, "BG模式和最大发射速率", "WBGR"},
    {136, "IP地址", "NIP"},
    {137, "串口数据格", "UART"},
    {138, "自动运行模式", "ATM"},
    {139, "默认socket连接信息", "ATRM"},
    {140, "使能自动创建adhoc网络功能", "WATC"},
    {141, "ATPT", "ATPT"},
    {142, "自动组帧数据长度", "ATLT"},
    {143, "ESPC", "ESPC"},
    {144, "ESPT", "ESPT"},
    {145, "WEBS", "WEBS"},
    {146, "IOM", "IOM"},
    {147, "CMDM", "CMDM"},
    {148, "STA无线漫游", "WARM"},
    {149, "WARC", "WARC"},
    {153, "系统密码", "PASS"},
    {158, "SSID广播", "BRDSSID"},
    {159, "本机域名", "DNS"},
    {160, "STA节能模式", "WPSM"},
    {167, "接口模式", "PORTM"},
};

}  // namespace

const VerbInfo& verbInfo(Verb verb) { return kVerbs[static_cast<std::size_t>(verb)]; }

bool findVerb(std::string_view text, Verb& verb, bool* accessPoint) {
  for (const VerbInfo& info : kVerbs) {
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

void copyField(Verb verb, const ModuleConfig& from, ModuleConfig& to) {
  const VerbInfo& info = verbInfo(verb);
  std::memcpy(reinterpret_cast<unsigned char*>(&to) + info.offset,
              reinterpret_cast<const unsigned char*>(&from) + info.offset, info.size);
}

void clearField(Verb verb, ModuleConfig& config) {
  const VerbInfo& info = verbInfo(verb);
  std::memset(reinterpret_cast<unsigned char*>(&config) + info.offset, 0, info.size);
}

std::string paramName(int paramId, Language language) {
  for (const NameEntry& e : kNames)
    if (e.id == paramId) return language == kEnglish ? e.en : e.zh;
  return {};
}

std::string displayName(Verb verb, Language language) {
  const VerbInfo& info = verbInfo(verb);
  std::string name = paramName(info.paramId, language);
  return name.empty() ? info.text : name;
}

std::vector<Verb> modelVerbs(ModelType type, bool portModeFirmware) {
  using V = Verb;
  const std::vector<Verb> plain{V::SSID, V::ENCRY, V::KEY,  V::NIP,  V::ATLT, V::ATPT, V::BSSID, V::CHL,
                                V::CHLL, V::WPRT,  V::WATC, V::WBGR, V::WARM, V::WARC, V::ATM,   V::ATRM,
                                V::ESPC, V::ESPT,  V::WEBS, V::IOM,  V::CMDM, V::UART, V::PASS};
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
      if (type == 3) return {};
      return plain;
  }
}

// ---------------------------------------------------------------- lists

namespace {

std::vector<std::string> pick(Language language, std::initializer_list<const char*> zh,
                              std::initializer_list<const char*> en) {
  const auto& src = language == kEnglish ? en : zh;
  return {src.begin(), src.end()};
}

const std::vector<std::string> kStandardSecurity{"OPEN", "WEP64", "WEP128", "WPA-PSK(TKIP)", "WPA-PSK(CCMP)",
                                                 "WPA2-PSK(TKIP)", "WPA2-PSK(CCMP)"};
const std::vector<std::string> kBgRates{"1M", "2M", "5.5M", "11M", "6M", "9M", "12M", "18M", "24M", "36M", "48M", "54M"};

}  // namespace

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
    case ChoiceList::AddressModePppoe: return pick(language, {"自动IP", "静态IP", "PPPOE"}, {"DHCP", "No DHCP", "PPPOE"});
    case ChoiceList::Protocol: return {"TCP", "UDP"};
    case ChoiceList::Role: return pick(language, {"客户端", "服务器"}, {"Client", "Server"});
    case ChoiceList::NetworkType: return pick(language, {"基础网络", "自组网络"}, {"BSS", "Adhoc"});
    case ChoiceList::WorkType:
      return pick(language, {"基础网络-STA", "对等网络", "基础网络-AP"}, {"BSS-STA", "Adhoc", "BSS-AP"});
    case ChoiceList::BgMode: return pick(language, {"BG混合", "仅B"}, {"BG Mixed", "Only B"});
    case ChoiceList::BgModeWithN: return pick(language, {"BG混合", "仅B", "BGN混合"}, {"BG Mixed", "Only B", "BGN"});
    case ChoiceList::RateOnlyB: return {"1M", "2M", "5.5M", "11M"};
    case ChoiceList::RateBgMixed: return kBgRates;
    case ChoiceList::RateBgnMixed: {
      auto v = kBgRates;
      for (int i = 0; i <= 15; ++i) v.push_back("MCS" + std::to_string(i));
      v.push_back("MCS32");
      return v;
    }
    case ChoiceList::AutoFixed: return pick(language, {"自动", "指定"}, {"Auto", "Fix"});
    case ChoiceList::Channel: {
      std::vector<std::string> v;
      for (int ch = 1; ch <= 13; ++ch) v.push_back(std::to_string(ch) + " / " + std::to_string(2407 + 5 * ch) + "M");
      v.push_back("14 / 2484M");
      return v;
    }
    case ChoiceList::BaudRate: return {"115200", "57600", "38400", "19200", "9600", "4800", "2400", "1200"};
    case ChoiceList::DataBits: return {"8"};
    case ChoiceList::DataBitsTesk: return {"8", "7"};
    case ChoiceList::Parity: return pick(language, {"无校验", "奇校验", "偶校验"}, {"None", "Odd", "Even"});
    case ChoiceList::StopBits: return {"1", "2"};
    case ChoiceList::AutoRetry: return pick(language, {"从不", "永远", "指定"}, {"Never", "Forever", "Fix"});
    case ChoiceList::OnOff: return pick(language, {"关闭", "使能"}, {"Close", "Enable"});
    case ChoiceList::CommandMode:
      return pick(language, {"AT+指令模式", "兼容协议模式"}, {"AT+Cmd Mode", "Compatible Mode"});
    case ChoiceList::Gpio1Mode: return pick(language, {"系统功能", "输入", "输出"}, {"System Function", "Input", "Output"});
    case ChoiceList::InterfaceMode: return {"L-UART", "H-UART", "H-SPI"};
    case ChoiceList::Wps: return {"Button", "PIN"};
  }
  return {};
}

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

std::string limitKey(std::string_view key, int security, int format) {
  const auto limit = static_cast<std::size_t>(keyLengthLimit(security, format));
  return std::string(key.substr(0, limit));
}

bool isHexKey(std::string_view key) {
  for (char c : key)
    if (c == '\0' || !std::strchr("0123456789ABCDEF", std::toupper(static_cast<unsigned char>(c)))) return false;
  return true;
}

namespace {
constexpr std::array<int, 8> kBauds{115200, 57600, 38400, 19200, 9600, 4800, 2400, 1200};
}

int baudPosition(int baud) {
  for (std::size_t i = 0; i < kBauds.size(); ++i)
    if (kBauds[i] == baud) return static_cast<int>(i);
  return 0;
}

int baudAt(int position) {
  if (position < 0 || position >= static_cast<int>(kBauds.size())) return kBauds[0];
  return kBauds[static_cast<std::size_t>(position)];
}

int stopBitsAt(int position) { return position == 1 ? 2 : 0; }
int stopBitsPosition(int stopBits) { return stopBits != 0 ? 1 : 0; }

}  // namespace torvix::config
