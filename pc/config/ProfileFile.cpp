#include "ProfileFile.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <initializer_list>

#include "PrivateProfile.h"

namespace torvix::config {
namespace {

constexpr const char* kBase = "Base Set";
constexpr const char* kWireless = "Wireless Set";
constexpr const char* kNet = "Net Set";
constexpr const char* kAuto = "Auto Mode";
constexpr const char* kUart = "Uart Set";
constexpr const char* kAdvWireless = "Advance Wireless Set";
constexpr const char* kAodv = "AODV Set";
constexpr const char* kAdvSystem = "Advance System Set";

struct KeyMessage {
  const char* key;
  Bilingual text;
};

// One message per key; "Key" serves both the network key and the system
// password. "Dns Name" has no message of its own in older tools; it gets
// one in the same pattern for a name too long for its field.
constexpr KeyMessage kKeyMessages[] = {
    {"Version",
     {"配置文件和当前硬件的固件版本不匹配,无法正确载入!",
      "The config profile\t and device's  fireware version is not mach, It can't be load completly!"}},
    {"Work Type", {"配置文件中工作类型出错，导入失败！", "The Work Type in profile error,import failed！"}},
    {"Ssid", {"配置文件中Ssid出错，导入失败！", "The SSID in profile error,import failed！"}},
    {"Encry", {"配置文件中Encry出错，导入失败！", "The Encry in profile error，import failed！"}},
    {"KeyType", {"配置文件中KeyType出错，导入失败!", "The KeyType in profile error，import failed！"}},
    {"KeyId", {"配置文件中KeyId出错，导入失败！", "The KeyId in profile error，import failed！"}},
    {"Net Type", {"配置文件中Net Type出错，导入失败！", "The Net Type in profile error，import failed！"}},
    {"IpAddr", {"配置文件中IpAddr出错，导入失败！", "The IpAddr in profile error，import failed！"}},
    {"Mask", {"配置文件中Mask出错，导入失败！", "The Mask in profile error，import failed！"}},
    {"NetGate", {"配置文件中NetGate出错，导入失败！", "The NetGate in profile error，import failed！"}},
    {"Dns", {"配置文件中Dns出错，导入失败！", "The DNS in profile error，import failed！"}},
    {"Dns Name", {"配置文件中Dns Name出错，导入失败！", "The Dns Name in profile error，import failed！"}},
    {"PPP User",
     {"配置文件中PPPOE User Name出错，导入失败！", "The PPPOE User Name in profile error，import failed！"}},
    {"PPP PW", {"配置文件中PPPOE Password出错，导入失败！", "The PPPOE Password in profile error，import failed！"}},
    {"DDNS", {"配置文件中DDNS出错，导入失败！", "The DDNS in profile error，import failed！"}},
    {"DDNS User Name",
     {"配置文件中DDNS USER NAME出错，导入失败！", "The DDNS USER NAME in profile error，import failed！"}},
    {"DDNS Password",
     {"配置文件中DDNS\tPassword出错，导入失败！", "The DDNS Password in profile error，import failed！"}},
    {"UPNP", {"配置文件中UPNP出错，导入失败！", "The UPNP in profile error，import failed！"}},
    {"Device Name", {"配置文件中Device Name出错，导入失败！", "The Device Name in profile error，import failed！"}},
    {"Country", {"配置文件中Country 国家和地区出错，导入失败！", "The Country in profile error，import failed！"}},
    {"WPS", {"配置文件中WPS出错，导入失败！", "The WPS in profile error，import failed！"}},
    {"PIN", {"配置文件中WPS PIN出错，导入失败！", "The WPS PIN in profile error，import failed！"}},
    {"Aolm Enable",
     {"配置文件中Always on-line设置出错，导入失败！", "The Always on-line Property in profile error，import failed！"}},
    {"Aolm SSID",
     {"配置文件中Always on-line设置出错，导入失败！", "The Always on-line Property in profile error，import failed！"}},
    {"Aolm Encry",
     {"配置文件中Always on-line设置出错，导入失败！", "The Always on-line Property in profile error，import failed！"}},
    {"Aolm Key",
     {"配置文件中Always on-line设置出错，导入失败！", "The Always on-line Property in profile error，import failed！"}},
    {"Portm", {"配置文件中端口设置出错，导入失败！", "The Portm Property in profile error，import failed！"}},
    {"ModeEn", {"配置文件中ModeEn出错，导入失败！", "The ModeEn in profile error，import failed！"}},
    {"Protocol", {"配置文件中Protocol出错，导入失败！", "The Protocol in profile error，import failed！"}},
    {"CsMode", {"配置文件中CsMode出错，导入失败！", "The CsMode in profile error，import failed！"}},
    {"Host", {"配置文件中Host出错，导入失败！", "The Host in profile error，import failed！"}},
    {"PassTime", {"配置文件中PassTime出错，导入失败！", "The Passtime in profile error，import failed！"}},
    {"Port", {"配置文件中Port出错，导入失败！", "The Port in profile error，import failed！"}},
    {"BaudRate", {"配置文件中BaudRate出错，导入失败！", "The BaudRate in profile error，import failed！"}},
    {"DataBit", {"配置文件中DataBit出错，导入失败！", "The DataBit in profile error，import failed！"}},
    {"StopBit", {"配置文件中StopBit出错，导入失败！", "The StopBit in profile error，import failed！"}},
    {"Parity", {"配置文件中Parity出错，导入失败！", "The Parity in profile error，import failed！"}},
    {"ChList", {"配置文件中ChList出错，导入失败！", "The ChList in profile error，import failed！"}},
    {"ChSet", {"配置文件中ChSet出错，导入失败！", "The ChSet in profile error，import failed！"}},
    {"NetType", {"配置文件中NetType出错，导入失败！", "The NetType in profile error，import failed！"}},
    {"AdhocAutoBuild",
     {"配置文件中AdhocAutoBuild出错，导入失败！", "The AdhocAutoBuild in profile error，import failed！"}},
    {"BgMode", {"配置文件中BgMode出错，导入失败！", "The BgMode in profile error，import failed！"}},
    {"MaxRate", {"配置文件中MaxRate出错，导入失败！", "The MaxRate in profile error，import failed！"}},
    {"Bssid", {"配置文件中Bssid出错，导入失败！", "The Bssid in profile error，import failed！"}},
    {"ReConNum", {"配置文件中ReConNum出错，导入失败！", "The ReConNum in profile error，import failed！"}},
    {"RoamEn", {"配置文件中RoamEn出错，导入失败！", "The RoamEn in profile error，import failed！"}},
    {"WPSM", {"配置文件中WPSM出错，导入失败！", "The WPSM in profile error，import failed！"}},
    {"Enable SSID Broadcast",
     {"配置文件中Enable SSID Broadcast出错，导入失败！",
      "The Enable SSID Broadcast in profile error，import failed！"}},
    {"Escape", {"配置文件中Escape出错，导入失败！", "The Escape in profile error，import failed！"}},
    {"EscapeTime", {"配置文件中EscapeTime出错，导入失败！", "The EscapeTime in profile error，import failed！"}},
    {"EscapePeriod", {"配置文件中EscapePeriod出错，导入失败！", "The EscapePeriod in profile error，import failed！"}},
    {"EscapeLength", {"配置文件中EscapeLength出错，导入失败！", "The EscapeLength in profile error，import failed！"}},
    {"WebsEn", {"配置文件中WebsEn出错，导入失败！", "The WebsEn in profile error，import failed！"}},
    {"Gpio1Mode", {"配置文件中Gpio1Mode出错，导入失败！", "The Gpio1Mode in profile error，import failed！"}},
    {"ComMode", {"配置文件中ComMode出错，导入失败！", "The ComMode in profile error，import failed！"}},
    {"Key", {"配置文件中Key出错，导入失败！", "The Key in profile error，import failed！"}},
};

constexpr KeyMessage kPeriodNotBelowEscape = {
    "EscapePeriod",
    {"EscapePeriod大小要小于EscapeTime，导入失败！", "The EscapePeriod is less than EcapeTime，import failed！"}};

// ------------------------------------------------------------------ writing

std::string decimal(long long value) { return std::to_string(value); }

std::string hex(unsigned value, const char* format) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

// A text field as stored: up to its terminator, never past the field.
template <std::size_t N>
std::string fieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

std::string bssidText(const BssidSetting& bssid) {
  if (bssid.fixed == 0) return "0";
  std::string text;
  for (unsigned char byte : bssid.mac) text += hex(byte, "%02x");
  return text;
}

class Writer {
 public:
  Writer(ini::PrivateProfile& file, std::vector<std::string>& cut) : file_(file), cut_(cut) {}
  void put(const char* section, const char* key, const std::string& value) {
    if (!file_.set(section, key, value)) ok_ = false;
    if (value.find(';') != std::string::npos) cut_.push_back(key);
  }
  void put(const char* section, const char* key, long long value) { put(section, key, decimal(value)); }
  bool ok() const { return ok_; }

 private:
  ini::PrivateProfile& file_;
  std::vector<std::string>& cut_;
  bool ok_ = true;
};

void writeKeys(const ModuleConfig& r, ModelType type, Writer& w) {
  const AdvanceConfig& a = r.m_advance;
  w.put(kBase, "Version", type);
  if (type >= 6) w.put(kWireless, "Work Type", r.workType);
  w.put(kWireless, "Ssid", fieldText(r.ssid));
  w.put(kWireless, "Encry", r.encry);
  w.put(kWireless, "KeyType", r.encry != 0 ? r.KeyType.format : 0);
  w.put(kWireless, "KeyId", r.encry == 1 || r.encry == 2 ? r.KeyType.KeyId : 0);
  w.put(kWireless, "Key", r.encry != 0 ? fieldText(r.KeyType.key) : std::string());
  w.put(kNet, "Net Type", r.netAddress.mode);
  w.put(kNet, "IpAddr", fieldText(r.netAddress.ip));
  w.put(kNet, "Mask", fieldText(r.netAddress.mask));
  w.put(kNet, "NetGate", fieldText(r.netAddress.gateway));
  w.put(kNet, "Dns", fieldText(r.netAddress.dns));
  if (type == 2) {
    w.put(kNet, "PPP User", fieldText(r.netAddress.pppUser));
    w.put(kNet, "PPP PW", fieldText(r.netAddress.pppPassword));
  }
  if (type >= 6) w.put(kNet, "Dns Name", fieldText(r.localDomainName));
  w.put(kAuto, "ModeEn", r.autoMode);
  w.put(kAuto, "Protocol", r.autoLink.protocol);
  w.put(kAuto, "CsMode", r.autoLink.role);
  w.put(kAuto, "Host", r.autoLink.role == 0 ? fieldText(r.autoLink.host) : std::string());
  w.put(kAuto, "PassTime", r.autoLink.role == 1 ? autoLinkTimeout(r.autoLink) : 0);
  w.put(kAuto, "Port", r.autoLink.port);
  w.put(kUart, "BaudRate", a.UartType.baud);
  w.put(kUart, "DataBit", a.UartType.ByteSize);
  w.put(kUart, "StopBit", a.UartType.stopBits);
  w.put(kUart, "Parity", a.UartType.parity);
  w.put(kAdvWireless, "ChList", hex(static_cast<unsigned>(a.channelList), "%x"));
  w.put(kAdvWireless, "ChSet", a.channel.fixed == 1 ? a.channel.number : 0);
  w.put(kAdvWireless, "NetType", a.netType);
  w.put(kAdvWireless, "AdhocAutoBuild", a.netType != 0 ? a.adhocAutoCreate : 0);
  w.put(kAdvWireless, "BgMode", a.rate.bgMode);
  w.put(kAdvWireless, "MaxRate", a.rate.maxRate);
  w.put(kAdvWireless, "Bssid", bssidText(a.bssid));
  w.put(kAdvWireless, "ReConNum", a.retry);
  w.put(kAdvWireless, "RoamEn", a.roaming);
  if (type >= 9) w.put(kAdvWireless, "WPSM", a.powerSave);
  if (type >= 6) w.put(kAdvWireless, "Enable SSID Broadcast", a.ssidBroadcast);
  if (type == 4) {
    w.put(kAodv, "Gateway", a.aodv.gateway);
    w.put(kAodv, "Gratuitous", a.aodv.gratuitous);
    w.put(kAodv, "Dest Only", a.aodv.destOnly);
    w.put(kAodv, "Rrepack", a.aodv.rrepAck);
    w.put(kAodv, "Signal", a.aodv.signal);
  }
  if (type < 8) {
    w.put(kAdvSystem, "EscapePeriod", a.framePeriod);
    w.put(kAdvSystem, "EscapeTime", a.escapeTime);
    w.put(kAdvSystem, "Escape", hex(static_cast<unsigned>(a.escapeChar), "%02x"));
  }
  if (type < 9) w.put(kAdvSystem, "EscapeLength", a.frameLength);
  w.put(kAdvSystem, "WebsEn", a.web.enable);
  w.put(kAdvSystem, "WebsPort", a.web.enable != 0 ? a.web.port : 0);
  w.put(kAdvSystem, "Gpio1Mode", a.gpio1Mode);
  w.put(kAdvSystem, "ComMode", a.commandMode);
  w.put(kAdvSystem, "Key", fieldText(a.systemPassword));
  if (type >= 8) {
    w.put(kAdvSystem, "Aolm Enable", a.alwaysOnline.enable);
    w.put(kAdvSystem, "Aolm SSID", fieldText(a.alwaysOnline.ssid));
    w.put(kAdvSystem, "Aolm Encry", a.alwaysOnline.encrypt);
    w.put(kAdvSystem, "Aolm Key", fieldText(a.alwaysOnline.key));
    w.put(kAdvSystem, "DDNS", a.ddns.enable);
    w.put(kAdvSystem, "DDNS User Name", fieldText(a.ddns.user));
    w.put(kAdvSystem, "DDNS Password", fieldText(a.ddns.password));
    w.put(kAdvSystem, "UPNP", a.upnp);
    w.put(kAdvSystem, "Device Name", fieldText(a.deviceName));
    w.put(kAdvSystem, "Country", a.countryCode);
    w.put(kWireless, "WPS", a.wps.mode);
    w.put(kWireless, "PIN", fieldText(a.wps.pin));
    w.put(kAdvSystem, "Portm", a.portMode);
  }
}

// ------------------------------------------------------------------ reading

// A value as the reader sees it: the text before the first ';', and
// whether it is missing (empty with no ';' at all).
struct Value {
  std::string text;
  bool missing = true;
};

// The leading integer of a text the way the C library's strtol reads it on
// the platform the files come from (32-bit long): optional blanks and sign,
// then digits; out-of-range values saturate; anything else gives 0.
int leadingInteger(const std::string& text, int base) {
  const long long value = std::strtoll(text.c_str(), nullptr, base);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// A real number cut toward zero, kept inside the int range.
int truncatedReal(const std::string& text) {
  const double value = std::strtod(text.c_str(), nullptr);
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

// Upper bounds compare unsigned, so a negative number fails every range.
bool inRange(int value, unsigned low, unsigned high) {
  const unsigned u = static_cast<unsigned>(value);
  return u >= low && u <= high;
}

bool inList(const Value& v, std::initializer_list<const char*> allowed) {
  if (v.missing) return false;
  for (const char* a : allowed)
    if (v.text == a) return true;
  return false;
}

// "0" ... "n" as a list check.
bool inNumberList(const Value& v, int last) {
  if (v.missing) return false;
  for (int i = 0; i <= last; ++i)
    if (v.text == std::to_string(i)) return true;
  return false;
}

class Reader {
 public:
  Reader(const ini::PrivateProfile& file, Language language, std::vector<ProfileFault>& faults)
      : file_(file), language_(language), faults_(faults) {}

  Value value(const char* section, const char* key) const {
    Value v;
    std::string text = file_.get(section, key).value_or(std::string());
    const std::size_t semicolon = text.find(';');
    if (semicolon != std::string::npos) text.resize(semicolon);
    v.missing = text.empty() && semicolon == std::string::npos;
    // A CR, LF or NUL cannot reach the module inside a value: the value is
    // refused with its key's message rather than cut without a word. A
    // line break inside a value shows as the value's line broken off.
    if (const std::size_t stop = text.find_first_of(std::string_view("\r\n\0", 3)); stop != std::string::npos) {
      text.resize(stop);
      faultOnce(section, key);
    } else if (semicolon == std::string::npos && file_.valueBrokenAcrossLines(section, key)) {
      faultOnce(section, key);
    }
    v.text = std::move(text);
    return v;
  }

  Language language() const { return language_; }

  void fault(const char* section, const char* key) const { faultOnce(section, key); }
  void faultOnce(const char* section, const char* key) const {
    if (!faults_.empty() && faults_.back().section == section && faults_.back().key == key) return;
    for (const KeyMessage& m : kKeyMessages) {
      if (std::strcmp(m.key, key) == 0) {
        report(section, key, m.text.in(language_));
        return;
      }
    }
  }
  void report(const char* section, const char* key, const char* message) const {
    faults_.push_back(ProfileFault{section, key, message});
  }

  // A number with a list check.
  int listed(const char* section, const char* key, std::initializer_list<const char*> allowed, int base = 10) {
    const Value v = value(section, key);
    if (!inList(v, allowed)) fault(section, key);
    return leadingInteger(v.text, base);
  }
  int numberListed(const char* section, const char* key, int last) {
    const Value v = value(section, key);
    if (!inNumberList(v, last)) fault(section, key);
    return leadingInteger(v.text, 10);
  }
  // A number with a range check.
  int ranged(const char* section, const char* key, unsigned low, unsigned high, int base = 10) {
    const Value v = value(section, key);
    const int n = leadingInteger(v.text, base);
    if (v.missing || !inRange(n, low, high)) fault(section, key);
    return n;
  }
  // A number whose only check is that it is there.
  int present(const char* section, const char* key) {
    const Value v = value(section, key);
    if (v.missing) fault(section, key);
    return leadingInteger(v.text, 10);
  }
  // A number with no check at all.
  int plain(const char* section, const char* key) { return leadingInteger(value(section, key).text, 10); }

  // A text into a field of N bytes: the key's message when `required` and
  // missing, or when the text does not fit (it is then cut).
  template <std::size_t N>
  Value text(const char* section, const char* key, char (&field)[N], bool required) {
    const Value v = value(section, key);
    if ((required && v.missing) || v.text.size() > N - 1) fault(section, key);
    copyText(field, v.text.c_str());
    return v;
  }

 private:
  const ini::PrivateProfile& file_;
  Language language_;
  std::vector<ProfileFault>& faults_;
};

// The security modes of the standard list, and those the pages of the
// work-type models store themselves: the mixed-cipher position 8 of their
// station list, and "not known" on a station of models 7 and 10, which
// finds the mode itself. Their own exports read back without a message.
int readSecurity(Reader& in, ModelType type, int workType) {
  const Value v = in.value(kWireless, "Encry");
  const bool mixedList = type == 7 || type == 8 || type == 10;
  const bool stationFindsIt = (type == 7 || type == 10) && workType == 0;
  const bool good = inNumberList(v, 7) || (mixedList && v.text == "8") ||
                    (stationFindsIt && v.text == std::to_string(kUnknown));
  if (!good) in.fault(kWireless, "Encry");
  return leadingInteger(v.text, 10);
}

void readKey(Reader& in, ModuleConfig& r) {
  KeySetting& k = r.KeyType;
  k.format = in.listed(kWireless, "KeyType", {"0", "1"});
  if (r.encry == 1 || r.encry == 2) k.KeyId = in.listed(kWireless, "KeyId", {"1", "2", "3", "4"});
  in.text(kWireless, "Key", k.key, false);
}

void readStaticAddress(Reader& in, NetAddressSetting& n) {
  in.text(kNet, "IpAddr", n.ip, true);
  in.text(kNet, "Mask", n.mask, true);
  in.text(kNet, "NetGate", n.gateway, true);
  in.text(kNet, "Dns", n.dns, true);
}

void readServices(Reader& in, AdvanceConfig& a) {
  // The account is needed only while dynamic DNS is on, the name only while
  // UPnP announces it: a module without them exports them empty.
  a.ddns.enable = in.present(kAdvSystem, "DDNS");
  in.text(kAdvSystem, "DDNS User Name", a.ddns.user, a.ddns.enable != 0);
  in.text(kAdvSystem, "DDNS Password", a.ddns.password, a.ddns.enable != 0);
  a.upnp = in.present(kAdvSystem, "UPNP");
  in.text(kAdvSystem, "Device Name", a.deviceName, a.upnp != 0);
  a.countryCode = in.present(kAdvSystem, "Country");
  a.wps.mode = in.present(kWireless, "WPS");
  if (a.wps.mode == 1) in.text(kWireless, "PIN", a.wps.pin, true);
  a.alwaysOnline.enable = in.present(kAdvSystem, "Aolm Enable");
  if (a.alwaysOnline.enable == 1) {
    in.text(kAdvSystem, "Aolm SSID", a.alwaysOnline.ssid, true);
    a.alwaysOnline.encrypt = in.present(kAdvSystem, "Aolm Encry");
    if (a.alwaysOnline.encrypt == 1) in.text(kAdvSystem, "Aolm Key", a.alwaysOnline.key, true);
  }
  a.portMode = in.present(kAdvSystem, "Portm");
}

// The addresses of the models with a work type. False: a station's static
// address without its mask, which refuses the file.
bool readWorkTypeAddress(Reader& in, ModuleConfig& r) {
  NetAddressSetting& n = r.netAddress;
  if (r.workType == 2) {
    in.text(kNet, "IpAddr", n.ip, false);
    copyText(n.gateway, n.ip);
    copyText(n.dns, n.ip);
    in.text(kNet, "Mask", n.mask, true);
  } else if (n.mode == 1) {
    in.text(kNet, "IpAddr", n.ip, true);
    if (in.text(kNet, "Mask", n.mask, true).missing) return false;
    in.text(kNet, "NetGate", n.gateway, true);
    in.text(kNet, "Dns", n.dns, true);
  }
  in.text(kNet, "Dns Name", r.localDomainName, false);
  return true;
}

void readAutoMode(Reader& in, ModuleConfig& r) {
  r.autoMode = in.listed(kAuto, "ModeEn", {"0", "1"});
  if (r.autoMode != 0) return;
  AutoLinkSetting& link = r.autoLink;
  link.protocol = in.listed(kAuto, "Protocol", {"0", "1"});
  link.role = in.listed(kAuto, "CsMode", {"0", "1"});
  if (link.role == 0)
    in.text(kAuto, "Host", link.host, true);
  else
    setAutoLinkTimeout(link, in.ranged(kAuto, "PassTime", 0, 10000000));
  const Value port = in.value(kAuto, "Port");
  if (port.missing) in.fault(kAuto, "Port");
  link.port = truncatedReal(port.text);
}

void readBssid(Reader& in, BssidSetting& bssid) {
  const Value v = in.value(kAdvWireless, "Bssid");
  if (v.text == "0") {
    bssid.fixed = 0;
    return;
  }
  bssid.fixed = 1;
  if (v.text.size() != 12) in.fault(kAdvWireless, "Bssid");
  for (std::size_t i = 0; i < 6; ++i) {
    const std::string pair = 2 * i < v.text.size() ? v.text.substr(2 * i, 2) : std::string();
    bssid.mac[i] = static_cast<unsigned char>(leadingInteger(pair, 16));
  }
}

void readAdvanceWireless(Reader& in, AdvanceConfig& a, ModelType type) {
  a.channelList = in.ranged(kAdvWireless, "ChList", 0, 0x3FFF, 16);
  const int channel = in.numberListed(kAdvWireless, "ChSet", 14);
  a.channel.fixed = channel != 0 ? 1 : 0;
  a.channel.number = channel != 0 ? channel : 0;
  const Value netType = in.value(kAdvWireless, "NetType");
  if (!inList(netType, {"0", "1"})) in.fault(kAdvWireless, "NetType");
  a.netType = netType.text == "0" ? 0 : 1;
  if (a.netType == 1) a.adhocAutoCreate = in.listed(kAdvWireless, "AdhocAutoBuild", {"0", "1"});
  a.rate.bgMode = in.listed(kAdvWireless, "BgMode", {"0", "1", "2"});
  a.rate.maxRate = in.numberListed(kAdvWireless, "MaxRate", 28);
  readBssid(in, a.bssid);
  a.retry = in.ranged(kAdvWireless, "ReConNum", 0, 255);
  a.roaming = in.listed(kAdvWireless, "RoamEn", {"0", "1"});
  if (type >= 9) a.powerSave = in.listed(kAdvWireless, "WPSM", {"0", "1"});
  if (type >= 6) a.ssidBroadcast = in.listed(kAdvWireless, "Enable SSID Broadcast", {"0", "1"});
}

void readAdvanceSystem(Reader& in, AdvanceConfig& a, ModelType type) {
  if (type < 8) {
    const Value escape = in.value(kAdvSystem, "Escape");
    if (escape.missing || escape.text.size() > 2) in.fault(kAdvSystem, "Escape");
    a.escapeChar = leadingInteger(escape.text, 16);
    a.escapeTime = in.ranged(kAdvSystem, "EscapeTime", 100, 10000);
    a.framePeriod = in.ranged(kAdvSystem, "EscapePeriod", 0, 10000);
    if (a.framePeriod >= a.escapeTime)
      in.report(kAdvSystem, "EscapePeriod", kPeriodNotBelowEscape.text.in(in.language()));
  }
  if (type < 9) a.frameLength = in.ranged(kAdvSystem, "EscapeLength", 32, 1024);
  a.web.enable = in.listed(kAdvSystem, "WebsEn", {"0", "1"});
  if (a.web.enable != 0) a.web.port = in.plain(kAdvSystem, "WebsPort");
  a.gpio1Mode = in.listed(kAdvSystem, "Gpio1Mode", {"0", "1", "2"});
  a.commandMode = in.listed(kAdvSystem, "ComMode", {"0", "1"});
  // Exactly six characters; a longer one is also cut to the field.
  const Value password = in.value(kAdvSystem, "Key");
  if (password.missing || password.text.size() != 6) in.fault(kAdvSystem, "Key");
  copyText(a.systemPassword, password.text.c_str());
  if (type == 4) {
    a.aodv.gateway = in.plain(kAodv, "Gateway");
    a.aodv.gratuitous = in.plain(kAodv, "Gratuitous");
    a.aodv.destOnly = in.plain(kAodv, "Dest Only");
    a.aodv.rrepAck = in.plain(kAodv, "Rrepack");
    a.aodv.signal = in.plain(kAodv, "Signal");
  }
}

bool readKeys(Reader& in, ModuleConfig& r, ModelType type) {
  AdvanceConfig& a = r.m_advance;
  if (type >= 6) r.workType = in.present(kWireless, "Work Type");
  in.text(kWireless, "Ssid", r.ssid, true);
  r.encry = readSecurity(in, type, r.workType);
  if (r.encry != 0) readKey(in, r);
  r.netAddress.mode = in.listed(kNet, "Net Type", {"0", "1", "2"});
  if (type < 6 && r.netAddress.mode == 1) readStaticAddress(in, r.netAddress);
  if (type == 2 && r.netAddress.mode == 2) {
    in.text(kNet, "PPP User", r.netAddress.pppUser, true);
    in.text(kNet, "PPP PW", r.netAddress.pppPassword, true);
  }
  if (type >= 8) readServices(in, a);
  if (type >= 6 && !readWorkTypeAddress(in, r)) return false;
  readAutoMode(in, r);
  a.UartType.baud = in.listed(kUart, "BaudRate", {"115200", "57600", "38400", "19200", "9600", "4800", "2400", "1200"});
  a.UartType.ByteSize = in.listed(kUart, "DataBit", {"0", "1"});
  a.UartType.stopBits = in.listed(kUart, "StopBit", {"0", "1", "2"});
  a.UartType.parity = in.listed(kUart, "Parity", {"0", "1", "2"});
  readAdvanceWireless(in, a, type);
  readAdvanceSystem(in, a, type);
  return true;
}

// Loads a profile; false when `path` is not a regular file or cannot be
// read (a directory, a device, a read error).
bool loadRegularFile(ini::PrivateProfile& file, const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  try {
    return file.load(path);
  } catch (const std::exception&) {
    file = ini::PrivateProfile();
    return false;
  }
}

}  // namespace

bool ProfileFile::WriteProfile(ModuleConfig record, ModelType type, Language /*language*/, const std::string& path) {
  writePath_ = path;
  ini::PrivateProfile file;
  std::error_code error;
  // An existing file keeps its other lines; one that cannot be read is not
  // overwritten with what would be a file of the written keys alone.
  if (std::filesystem::exists(path, error) && !loadRegularFile(file, path)) return false;
  cutOnReading_.clear();
  Writer writer(file, cutOnReading_);
  writeKeys(record, type, writer);
  // A value the file cannot hold leaves the file as it was.
  return writer.ok() && file.save(path);
}

bool ProfileFile::WriteProfileText(const ModuleConfig& record, ModelType type, std::string& text) {
  ini::PrivateProfile file;
  cutOnReading_.clear();
  Writer writer(file, cutOnReading_);
  writeKeys(record, type, writer);
  if (!writer.ok()) return false;
  text = file.text();
  return true;
}

bool ProfileFile::ReadProfile(ModuleConfig& record, ModelType type, Language language, const std::string& path) {
  readPath_ = path;
  ini::PrivateProfile file;
  loadRegularFile(file, path);  // a file that cannot be read reads as empty
  return readFrom(file, record, type, language);
}

bool ProfileFile::ReadProfileText(ModuleConfig& record, ModelType type, Language language, std::string_view text) {
  readPath_.clear();
  return readFrom(ini::PrivateProfile(text), record, type, language);
}

bool ProfileFile::readFrom(const ini::PrivateProfile& file, ModuleConfig& record, ModelType type, Language language) {
  faults_.clear();
  clearConfig(record);
  Reader in(file, language, faults_);
  // A file without a type (or no file at all) is refused whatever the
  // module's type, also before any module gave one (type 0).
  const Value version = in.value(kBase, "Version");
  if (version.missing || leadingInteger(version.text, 10) != type) {
    in.fault(kBase, "Version");
    return false;
  }
  return readKeys(in, record, type);
}

void keepSettingsNotInProfile(ModelType type, const AdvanceConfig& current, AdvanceConfig& imported) {
  imported.multicast = current.multicast;
  if (type != 4) imported.aodv = current.aodv;
  if (type < 6) imported.ssidBroadcast = current.ssidBroadcast;
  if (type < 9) imported.powerSave = current.powerSave;
  if (type >= 8) {
    imported.framePeriod = current.framePeriod;
    imported.escapeChar = current.escapeChar;
    imported.escapeTime = current.escapeTime;
  }
  if (type >= 9) imported.frameLength = current.frameLength;
  if (type < 8) {
    imported.wps = current.wps;
    imported.alwaysOnline = current.alwaysOnline;
    imported.ddns = current.ddns;
    imported.upnp = current.upnp;
    std::memcpy(imported.deviceName, current.deviceName, sizeof imported.deviceName);
    imported.countryCode = current.countryCode;
    imported.portMode = current.portMode;
  }
}

const char* profileText(ProfileText text, Language language) {
  static constexpr Bilingual kTexts[] = {
      {"确定从文件%s导入参数？", "Are you sure to import the parameters from the file %s？"},
      {"导入参数完成!", "Import parameters complete!"},
      {"导出参数完成,导出文件为%s!", "Export parameters is completed ,export file is %s!"},
      {"导出参数失败，无法写入文件%s！", "Export parameters failed, the file %s can't be written!"},
      {"以下参数含有';'，导入时只取';'之前的部分：%s",
       "These parameters contain ';', only the text before it will be imported: %s"},
      {"配置文件含有错误的参数，未导入任何参数！", "The profile holds faulty parameters, nothing was imported!"},
  };
  const auto index = static_cast<std::size_t>(text);
  return index < std::size(kTexts) ? kTexts[index].in(language) : "";
}

}  // namespace torvix::config
