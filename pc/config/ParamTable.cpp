/*
 * Holds one parameter row per Verb and the functions that read, write, format, parse and check a
 * row's value inside a ModuleConfig through the row's byte offset. Rows are built by intRow,
 * textRow or specialRow and may gain a profile key, the simulated module's view and a generated
 * control through the chained with-calls. Int and text rows go to staCom's staParamInt and
 * staParamText with the row's wire (or its access-point wire), while special rows hand every step
 * to their SpecialOps. The static_assert keeps each row at its verb's index, which lets paramRow
 * find a row by direct indexing. parseRowValue works on a copy, so a value that fails to parse
 * leaves the record as it was.
 */
#include "ParamTable.h"

#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>

#include "AtArguments.h"
#include "AtProtocol.h"
#include "Numbers.h"
#include "SpecialParams.h"
#include "staCom.h"

namespace torvix::config {
namespace {

using namespace link::wire;
using link::IntText;

// Expands to two constructor arguments, the member's byte offset in ModuleConfig and its size, so
// a row names its field once.
#define FIELD(member) offsetof(ModuleConfig, member), sizeof(ModuleConfig::member)
// Adds the offset of m_advance to the member's offset inside AdvanceConfig, so advanced fields are
// addressed within the same ModuleConfig as basic ones.
#define ADV(member) offsetof(ModuleConfig, m_advance) + offsetof(AdvanceConfig, member), sizeof(AdvanceConfig::member)
// Yields only an offset; the rows using it pass their compared size and capacity themselves, since
// the PPP texts compare fewer bytes than their fields hold.
#define NET(member) offsetof(ModuleConfig, netAddress) + offsetof(NetAddressSetting, member)

// The address verb carries mode and the four addresses, not the PPP account
// that follows them in the same sub-record.
constexpr std::size_t kNipSize = offsetof(NetAddressSetting, pppUser);
// The PPP account texts compare 32 characters.
constexpr std::size_t kPppTextSize = 32;

// An identifier of 0 marks a wire as absent: exchangeInt and exchangeText use the access-point
// wire only when its identifier is nonzero.
constexpr Bilingual kNoName{nullptr, nullptr};
constexpr link::IntWire kNoIntWire{0, IntText::Decimal, 0};
constexpr link::TextWire kNoTextWire{0, 0, false, link::TextBinary::None, 0};

// The row's identifiers are copied from the wires, so a row without an access-point wire gets
// identifier 0 there; the text rule and the special ops stay empty.
constexpr ParamRow intRow(Verb verb, const char* text, std::size_t offset, std::size_t size, Bilingual name,
                          Bilingual failureLine, long low, long high, link::IntWire wire, const char* apText = nullptr,
                          link::IntWire apWire = kNoIntWire) {
  return {verb,   text, apText,      wire.identifier, apWire.identifier,         offset,
          size,   name, failureLine, ValueKind::Int,  {low, high, wire, apWire}, {0, kNoTextWire, kNoTextWire},
          nullptr};
}

// size is the part of the field the row covers and capacity bounds the text when it is read,
// parsed or stored; for PPPUSER these are 32 and the full field size.
constexpr ParamRow textRow(Verb verb, const char* text, std::size_t offset, std::size_t size, std::size_t capacity,
                           Bilingual name, Bilingual failureLine, link::TextWire wire, const char* apText = nullptr,
                           link::TextWire apWire = kNoTextWire) {
  return {verb,
          text,
          apText,
          wire.identifier,
          apWire.identifier,
          offset,
          size,
          name,
          failureLine,
          ValueKind::Text,
          {0, 0, kNoIntWire, kNoIntWire},
          {capacity, wire, apWire},
          nullptr};
}

// The value handling lives entirely in ops, which the row keeps by address, so ops must be objects
// that outlive the table.
constexpr ParamRow specialRow(Verb verb, const char* text, int id, std::size_t offset, std::size_t size, Bilingual name,
                              Bilingual failureLine, const SpecialOps& ops, const char* apText = nullptr,
                              int apId = 0) {
  return {verb,
          text,
          apText,
          id,
          apId,
          offset,
          size,
          name,
          failureLine,
          ValueKind::Special,
          {0, 0, kNoIntWire, kNoIntWire},
          {0, kNoTextWire, kNoTextWire},
          &ops};
}


// ---------------------------------------------------------- optional parts

constexpr ModelTypes kAllTypes = kAllModelTypes;
// Covers every type from low upward; typesFrom(8) holds types 8, 9, 10 and beyond.
constexpr ModelTypes typesFrom(int low) { return {low, INT_MAX}; }
// The bound is exclusive: typesBelow(8) ends at type 7 (and starts at INT_MIN).
constexpr ModelTypes typesBelow(int high) { return {INT_MIN, high - 1}; }

// The same types are used for writing and for reading the key.
constexpr ProfileSpec key(const char* section, const char* name, KeyCheck check, long low, long high,
                          ModelTypes types, int rank, Bilingual message) {
  return {section, name, check, low, high, types, types, rank, message};
}

constexpr unsigned kAllModels = kEveryModel;
// Example: allBut(modelBit(8)) is 0x7FE & ~0x100 = 0x6FE, types 1 to 7, 9 and 10.
constexpr unsigned allBut(unsigned excluded) { return kEveryModel & ~excluded; }
// Bits 6, 7, 8 and 10 give 0x5C0.
constexpr unsigned kWorkTypeModels = modelBit(6) | modelBit(7) | modelBit(8) | modelBit(10);
constexpr unsigned kAccessPointModels = modelBit(7) | modelBit(10);

// The simulated module's int verbs and text verbs.
constexpr ModuleSpec holdsNumber(unsigned models, long low, long high, const char* factory) {
  // A number held by the module, with no firmware or access-point extension.
  return {models, 0, low, high, 0, factory, 0, nullptr};
}
// A text held by the module; low and high stay 0 because texts are bounded by maxLength.
constexpr ModuleSpec holdsText(unsigned models, std::size_t maxLength, const char* factory) {
  return {models, 0, 0, 0, maxLength, factory, 0, nullptr};
}
// Returns a changed copy so the call can wrap holdsNumber or holdsText inside a constexpr row
// expression.
constexpr ModuleSpec withAccessPoint(ModuleSpec spec, unsigned models, const char* factory) {
  spec.apModels = models;
  spec.apFactory = factory;
  return spec;
}
// The models given here carry the verb only on the firmware named in ModuleSpec, beyond
// spec.models.
constexpr ModuleSpec withF620(ModuleSpec spec, unsigned models) {
  spec.modelsWithF620 = models;
  return spec;
}

// Each advanced dialog bit except CAdvanceTesk.
constexpr unsigned kAllButTesk = dialogBit(AdvanceKind::CAdvance) | dialogBit(AdvanceKind::CAdvanceAODV) |
                                 dialogBit(AdvanceKind::CAdvanceAP) | dialogBit(AdvanceKind::CAdvanceMorv) |
                                 dialogBit(AdvanceKind::CAdvanceMorvB);

// The control goes into the advanced dialogs given by their dialogBit values; its list position is
// the value sent.
constexpr WidgetSpec advancedList(ChoiceList list, AdvanceGroup group, unsigned dialogs, Bilingual label) {
  return {WidgetKind::ChoiceList, WidgetPlace::AdvanceDialog, dialogs, group, list, label};
}

// The Chinese text comes first, as in every Bilingual in the table.
constexpr Bilingual msg(const char* zh, const char* en) { return {zh, en}; }

using namespace section;

// In the order of Verb. Bounds are what a value text may hold; the module
// and the forms may narrow them further.
constexpr std::array<ParamRow, static_cast<std::size_t>(Verb::Count)> kRows{{
    textRow(Verb::SSID, "SSID", FIELD(ssid), sizeof(ModuleConfig::ssid), {"网络名称", "SSID"}, {"SSID\r\n", "SSID\r\n"},
            kSsid, "APSSID", kApSsid)
        .withProfile(key(kWireless, "Ssid", KeyCheck::Text, 0, 0, kAllTypes, 20,
                         msg("配置文件中Ssid出错，导入失败！", "The SSID in profile error,import failed！")))
        .withModule(withAccessPoint(holdsText(kAllModels, 32, "\"module\""), kAccessPointModels, "\"module-ap\"")),
    specialRow(Verb::BSSID, "BSSID", link::kIdBssid, ADV(bssid), {"BSSID地址", "BSSID"},
               {"(高级)BSSID\r\n", "(Advance)BSSID\r\n"}, kBssidOps),
    specialRow(Verb::CHL, "CHL", link::kIdChl, ADV(channel), {"信道方式", "CHL"},
               {"(高级)信道\r\n", "(Advance)Channel\r\n"}, kChannelOps, "APCHL", link::kIdApChl),
    intRow(Verb::CHLL, "CHLL", ADV(channelList), {"CHLL", "CHLL"}, kNoName, 0, 0x3FFF, kChll)
        .withProfile(key(kAdvWireless, "ChList", KeyCheck::Range, 0, 0x3FFF, kAllTypes, 120,
                         msg("配置文件中ChList出错，导入失败！", "The ChList in profile error，import failed！")))
        .withModule(holdsNumber(allBut(modelBit(8)), 0, 0x3FFF, "1fff")),
    intRow(Verb::ENCRY, "ENCRY", FIELD(encry), {"安全模式", "ENCRY"}, {"安全模式\r\n", "ency mode\r\n"}, 0, 8, kEncry,
           "APENCRY", kApEncry)
        .withModule(withAccessPoint(holdsNumber(kAllModels, 0, 8, "0"), kAccessPointModels, "0")),
    specialRow(Verb::KEY, "KEY", link::kIdKey, FIELD(KeyType), {"网络密钥", "KEY"}, {"密钥类型\r\n", "key type\r\n"},
               kKeyOps, "APKEY", link::kIdApKey),
    // The module takes the work types too (see WorkType).
    intRow(Verb::WPRT, "WPRT", ADV(netType), {"网络类型", "WPRT"}, kNoName, 0, 1, kWprt)
        .withModule(holdsNumber(kAllModels, 0, 2, "0")),
    specialRow(Verb::WBGR, "WBGR", link::kIdWbgr, ADV(rate), {"BG模式和最大发射速率", "WBGR"},
               {"(高级)BG模式、速率\r\n", "(Advance)BG mode,Max Rate\r\n"}, kRateOps, "APWBGR", link::kIdApWbgr),
    specialRow(Verb::NIP, "NIP", link::kIdNip, offsetof(ModuleConfig, netAddress), kNipSize, {"IP地址", "NIP"},
               {"网络设置\r\n", "network settings\r\n"}, kNetAddressOps, "APNIP", link::kIdApNip),
    specialRow(Verb::UART, "UART", link::kIdUart, ADV(UartType), {"串口数据格", "UART"},
               {"(高级)串口设置\r\n", "(Advance)Serial Setting\r\n"}, kUartOps),
    intRow(Verb::ATM, "ATM", FIELD(autoMode), {"自动运行模式", "ATM"}, {"启用自动工作模式\r\n", "Auto Workmode\r\n"}, 0,
           1, kAtm)
        .withProfile(key(kAuto, "ModeEn", KeyCheck::List, 0, 1, kAllTypes, 100,
                         msg("配置文件中ModeEn出错，导入失败！", "The ModeEn in profile error，import failed！")))
        .withModule(holdsNumber(kAllModels, 0, 1, "1")),
    specialRow(Verb::ATRM, "ATRM", link::kIdAtrm, FIELD(autoLink), {"默认socket连接信息", "ATRM"},
               {"(高级)协议类型、CS模式\r\n", "(Advance)ProtocolType,CS mode\r\n"}, kAutoLinkOps),
    intRow(Verb::WATC, "WATC", ADV(adhocAutoCreate), {"使能自动创建adhoc网络功能", "WATC"},
           {"(高级)网络不存在时自动创建\r\n", "(Advance)Created when Net doesn't exist\r\n"}, 0, 1, kWatc)
        .withModule(holdsNumber(kAllModels, 0, 1, "0")),
    intRow(Verb::ATPT, "ATPT", ADV(framePeriod), {"ATPT", "ATPT"}, kNoName, 0, 10000, kAtpt)
        .withProfile(key(kAdvSystem, "EscapePeriod", KeyCheck::Range, 0, 10000, typesBelow(8), 132,
                         msg("配置文件中EscapePeriod出错，导入失败！", "The EscapePeriod in profile error，import failed！")))
        .withModule(holdsNumber(allBut(modelBit(8) | modelBit(10)), 0, 10000, "100")),
    intRow(Verb::ATLT, "ATLT", ADV(frameLength), {"自动组帧数据长度", "ATLT"},
           {"(高级)自动组帧长度\r\n", "(Advance)Automatic group frame length\r\n"}, 0, 10000, kAtlt)
        .withProfile(key(kAdvSystem, "EscapeLength", KeyCheck::Range, 32, 1024, typesBelow(9), 134,
                         msg("配置文件中EscapeLength出错，导入失败！", "The EscapeLength in profile error，import failed！")))
        .withModule(holdsNumber(allBut(modelBit(10)), 32, 1024, "1024")),
    intRow(Verb::ESPC, "ESPC", ADV(escapeChar), {"ESPC", "ESPC"}, kNoName, 0, 255, kEspc)
        .withModule(holdsNumber(allBut(modelBit(8) | modelBit(10)), 0, 255, "2B")),
    intRow(Verb::ESPT, "ESPT", ADV(escapeTime), {"ESPT", "ESPT"}, kNoName, 0, 100000, kEspt)
        .withProfile(key(kAdvSystem, "EscapeTime", KeyCheck::Range, 100, 10000, typesBelow(8), 131,
                         msg("配置文件中EscapeTime出错，导入失败！", "The EscapeTime in profile error，import failed！")))
        .withModule(holdsNumber(allBut(modelBit(8) | modelBit(10)), 100, 10000, "1000")),
    specialRow(Verb::WEBS, "WEBS", link::kIdWebs, ADV(web), {"WEBS", "WEBS"},
               {"(高级)内部WEB服务器\r\n", "(Advance)Internal WEB server\r\n"}, kWebServerOps),
    intRow(Verb::IOM, "IOM", ADV(gpio1Mode), {"IOM", "IOM"}, kNoName, 0, 2, kIom)
        .withProfile(key(kAdvSystem, "Gpio1Mode", KeyCheck::List, 0, 2, kAllTypes, 140,
                         msg("配置文件中Gpio1Mode出错，导入失败！", "The Gpio1Mode in profile error，import failed！")))
        .withModule(holdsNumber(allBut(modelBit(8)), 0, 2, "0"))
        .withWidget(advancedList(ChoiceList::Gpio1Mode, AdvanceGroup::Other, kAllButTesk, {"GPIO1:", "GPIO1:"})),
    intRow(Verb::CMDM, "CMDM", ADV(commandMode), {"CMDM", "CMDM"}, kNoName, 0, 1, kCmdm)
        .withProfile(key(kAdvSystem, "ComMode", KeyCheck::List, 0, 1, kAllTypes, 140,
                         msg("配置文件中ComMode出错，导入失败！", "The ComMode in profile error，import failed！")))
        .withModule(holdsNumber(allBut(modelBit(8)), 0, 1, "0")),
    intRow(Verb::WARM, "WARM", ADV(roaming), {"STA无线漫游", "WARM"}, {"(高级)无线漫游\r\n", "(Advance)Roaming\r\n"}, 0,
           1, kWarm)
        .withProfile(key(kAdvWireless, "RoamEn", KeyCheck::List, 0, 1, kAllTypes, 120,
                         msg("配置文件中RoamEn出错，导入失败！", "The RoamEn in profile error，import failed！")))
        .withModule(holdsNumber(kAllModels, 0, 1, "0")),
    intRow(Verb::WARC, "WARC", ADV(retry), {"WARC", "WARC"}, kNoName, 0, 255, kWarc)
        .withProfile(key(kAdvWireless, "ReConNum", KeyCheck::Range, 0, 255, kAllTypes, 120,
                         msg("配置文件中ReConNum出错，导入失败！", "The ReConNum in profile error，import failed！")))
        .withModule(holdsNumber(allBut(modelBit(8)), 0, 255, "0")),
    textRow(Verb::PASS, "PASS", ADV(systemPassword), sizeof(AdvanceConfig::systemPassword), {"系统密码", "PASS"},
            {"(高级)系统密码\r\n", "(Advance)System Password\r\n"}, kPass),
    textRow(Verb::PPPUSER, "PPPUSER", NET(pppUser), kPppTextSize, sizeof(NetAddressSetting::pppUser), kNoName, kNoName,
            kPppUser)
        .withModule(holdsText(modelBit(2), 32, "\"\"")),
    textRow(Verb::PPPPASS, "PPPPASS", NET(pppPassword), kPppTextSize, sizeof(NetAddressSetting::pppPassword), kNoName,
            kNoName, kPppPass)
        .withModule(holdsText(modelBit(2), 32, "\"\"")),
    specialRow(Verb::IGMPIP, "IGMPIP", link::kIdIgmpIp, ADV(multicast), kNoName, kNoName, kMulticastOps),
    specialRow(Verb::AODCFG, "AODCFG", link::kIdAodCfg, ADV(aodv), kNoName, kNoName, kAodvOps),
    intRow(Verb::BRDSSID, "BRDSSID", ADV(ssidBroadcast), {"SSID广播", "BRDSSID"},
           {"(高级)启用SSID广播\r\n", "(Advance)Enable SSID broadcast\r\n"}, 0, 1, kBrdSsid)
        .withProfile(key(kAdvWireless, "Enable SSID Broadcast", KeyCheck::List, 0, 1, typesFrom(6), 120,
                         msg("配置文件中Enable SSID Broadcast出错，导入失败！",
                             "The Enable SSID Broadcast in profile error，import failed！")))
        .withModule(holdsNumber(kWorkTypeModels, 0, 1, "1")),
    textRow(Verb::DNS, "DNS", FIELD(localDomainName), sizeof(ModuleConfig::localDomainName), {"本机域名", "DNS"},
            {"本机域名\r\n", "Dns Name\r\n"}, kDns)
        .withModule(holdsText(kWorkTypeModels, 31, "module")),
    intRow(Verb::WPSM, "WPSM", ADV(powerSave), {"STA节能模式", "WPSM"},
           {"(高级)节能模式\r\n", "(Advance)Save Mode\r\n"}, 0, 1, kWpsm)
        .withProfile(key(kAdvWireless, "WPSM", KeyCheck::List, 0, 1, typesFrom(9), 120,
                         msg("配置文件中WPSM出错，导入失败！", "The WPSM in profile error，import failed！")))
        .withModule(holdsNumber(modelBit(7) | modelBit(8) | modelBit(10), 0, 1, "0")),
    intRow(Verb::WREG, "WREG", ADV(countryCode), kNoName, {"(高级)国家地区\r\n", "(Advance)Country\r\n"}, 0, 7, kWreg)
        .withProfile(key(kAdvSystem, "Country", KeyCheck::Present, 0, 0, typesFrom(8), 85,
                         msg("配置文件中Country 国家和地区出错，导入失败！", "The Country in profile error，import failed！")))
        .withModule(holdsNumber(modelBit(8), 0, 7, "0")),
    specialRow(Verb::WWPS, "WWPS", link::kIdWwps, ADV(wps), kNoName, {"(高级)WWPS\r\n", "(Advance)WWPS\r\n"}, kWpsOps),
    specialRow(Verb::DDNS, "DDNS", link::kIdDdns, ADV(ddns), kNoName, {"(高级)DDNS\r\n", "(Advance)DDNS\r\n"},
               kDdnsOps),
    intRow(Verb::UPNP, "UPNP", ADV(upnp), kNoName, {"(高级)UPNP\r\n", "(Advance)UPNP\r\n"}, 0, 1, kUpnp)
        .withProfile(key(kAdvSystem, "UPNP", KeyCheck::Present, 0, 0, typesFrom(8), 83,
                         msg("配置文件中UPNP出错，导入失败！", "The UPNP in profile error，import failed！")))
        .withModule(holdsNumber(modelBit(8), 0, 1, "0")),
    textRow(Verb::DNAME, "DNAME", ADV(deviceName), sizeof(AdvanceConfig::deviceName), kNoName,
            {"(高级)设备名称\r\n", "(Advance)Device Name\r\n"}, kDname)
        .withModule(holdsText(modelBit(8), 32, "module")),
    specialRow(Verb::AOLM, "AOLM", link::kIdAolm, ADV(alwaysOnline), kNoName,
               {"(高级)Always Online\r\n", "(Advance)Always Online\r\n"}, kAlwaysOnlineOps),
    intRow(Verb::PORTM, "PORTM", ADV(portMode), {"接口模式", "PORTM"}, {"(高级)接口模式\r\n", "(Advance)Port Mode\r\n"},
           0, 2, kPortm)
        .withProfile(key(kAdvSystem, "Portm", KeyCheck::Present, 0, 0, typesFrom(8), 92,
                         msg("配置文件中端口设置出错，导入失败！", "The Portm Property in profile error，import failed！")))
        .withModule(withF620(holdsNumber(modelBit(8), 0, 2, "0"), kAccessPointModels)),
    // The work type travels as WPRT too, but in its own field; the module
    // holds it under WPRT's row.
    intRow(Verb::WorkType, "WPRT", FIELD(workType), {"网络类型", "WPRT"}, {"工作模式\r\n", "work mode\r\n"}, 0, 2,
           kWprt)
        .withProfile(key(kWireless, "Work Type", KeyCheck::Present, 0, 0, typesFrom(6), 10,
                         msg("配置文件中工作类型出错，导入失败！", "The Work Type in profile error,import failed！"))),
}};

#undef FIELD
#undef ADV
#undef NET

// Compares each row's verb with its index; any row out of place makes the static_assert below fail
// the build.
constexpr bool rowsInVerbOrder() {
  for (std::size_t i = 0; i < kRows.size(); ++i)
    if (static_cast<std::size_t>(kRows[i].verb) != i) return false;
  return true;
}
static_assert(rowsInVerbOrder(), "one row per verb, in the order of Verb");

// ---------------------------------------------------------------- plain values

unsigned char* fieldOf(const ParamRow& row, ModuleConfig& config) {
  // The row's offset counts from the start of the record, so basic fields, advanced fields and
  // address fields all resolve the same way.
  return reinterpret_cast<unsigned char*>(&config) + row.offset;
}
const unsigned char* fieldOf(const ParamRow& row, const ModuleConfig& config) {
  return reinterpret_cast<const unsigned char*>(&config) + row.offset;
}

// Copies sizeof(int) bytes out of the field rather than casting the pointer, so the field's
// alignment does not matter; int rows therefore need int-sized fields.
int intOf(const ParamRow& row, const ModuleConfig& config) {
  int value;
  std::memcpy(&value, fieldOf(row, config), sizeof value);
  return value;
}
// Writes the value back the same way, byte for byte.
void setInt(const ParamRow& row, ModuleConfig& config, int value) {
  std::memcpy(fieldOf(row, config), &value, sizeof value);
}

// The view stops at the first NUL or at capacity, whichever comes first, so a field filled without
// a terminator still yields at most capacity bytes.
std::string_view textOf(const ParamRow& row, const ModuleConfig& config) {
  const char* text = reinterpret_cast<const char*>(fieldOf(row, config));
  return {text, strnlen(text, row.textRule.capacity)};
}

// A write sends the field's current value; after a query the value read is stored only on code 0,
// so a failed read leaves the field unchanged.
int exchangeInt(const ParamRow& row, link::staCom& com, bool accessPoint, ParamMode mode, ModuleConfig& config) {
  const link::IntWire& wire = accessPoint && row.intRule.apWire.identifier ? row.intRule.apWire : row.intRule.wire;
  int value = intOf(row, config);
  const int code = com.staParamInt(wire, mode, &value);
  if (code == 0 && mode == link::kParamQuery) setInt(row, config, value);
  return code;
}

// The text is copied into a zeroed 260-byte buffer of at most 259 bytes and then cut at the wire's
// capacity; with a capacity of 33, at most 32 characters go out.
int exchangeText(const ParamRow& row, link::staCom& com, bool accessPoint, ParamMode mode, ModuleConfig& config) {
  const link::TextWire& wire = accessPoint && row.textRule.apWire.identifier ? row.textRule.apWire : row.textRule.wire;
  char buffer[260] = {};
  const std::string_view text = textOf(row, config);
  std::memcpy(buffer, text.data(), std::min(text.size(), sizeof buffer - 1));
  buffer[wire.capacity - 1] = '\0';
  const int code = com.staParamText(wire, mode, buffer);
  // The value read is copied back with the row's capacity as the bound, which may differ from the
  // wire's.
  if (code == 0 && mode == link::kParamQuery)
    copyText(reinterpret_cast<char*>(fieldOf(row, config)), row.textRule.capacity, buffer);
  return code;
}

// Hex forms mask before printing: 0x1FFF in Hex4Lower gives "1fff", and 43 in Hex2Upper gives "2B"
// (only the low byte is printed).
std::string formatInt(const ParamRow& row, const ModuleConfig& config) {
  const int value = intOf(row, config);
  char buf[16];
  switch (row.intRule.wire.text) {
    case IntText::Decimal:
      return std::to_string(value);
    case IntText::Hex4Lower:
      std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(value) & 0xFFFFu);
      break;
    case IntText::Hex2Upper:
      std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(value) & 0xFFu);
      break;
  }
  return buf;
}

// A hexadecimal value of two digits is written with exactly two.
bool parseInt(const ParamRow& row, std::string_view text, ModuleConfig& config) {
  // Texts over 12 characters fail before conversion, and a two-digit hex value needs exactly two
  // characters, so "2B" parses to 43 while "02B" fails.
  const IntText form = row.intRule.wire.text;
  if (text.size() > 12 || (form == IntText::Hex2Upper && text.size() != 2)) return false;
  // Decimal forms parse in base 10, the hex forms in base 16; a value outside the row's low ...
  // high fails, so CHLL accepts "1fff" (8191) but not "4000".
  const auto value = text::numberInRange(text, row.intRule.low, row.intRule.high, form == IntText::Decimal ? 10 : 16);
  if (!value) return false;
  setInt(row, config, static_cast<int>(*value));
  return true;
}

// A quoted wire gets quotes around the stored text, so module becomes "module"; an unquoted wire
// gives the text as stored.
std::string formatText(const ParamRow& row, const ModuleConfig& config) {
  const std::string text(textOf(row, config));
  return row.textRule.wire.quoted ? "\"" + text + "\"" : text;
}

// The text is checked and taken by parseTextField within the row's capacity; the field is written
// only after it succeeds.
bool parseText(const ParamRow& row, std::string_view text, ModuleConfig& config) {
  std::string value;
  if (!parseTextField(text, row.textRule.capacity, value)) return false;
  copyText(reinterpret_cast<char*>(fieldOf(row, config)), row.textRule.capacity, value.c_str());
  return true;
}

}  // namespace

// Direct indexing, valid because rowsInVerbOrder holds; Verb::Count itself has no row.
const ParamRow& paramRow(Verb verb) { return kRows[static_cast<std::size_t>(verb)]; }
// All rows, in Verb order.
std::span<const ParamRow> paramRows() { return kRows; }

int intValue(const ParamRow& row, const ModuleConfig& config) { return intOf(row, config); }
void setIntValue(const ParamRow& row, ModuleConfig& config, int value) { setInt(row, config, value); }

// A verb is basic when its field lies outside the AdvanceConfig sub-record; SSID, NIP, the PPP
// texts and WorkType are basic, while CHLL or UART, addressed through m_advance, are not.
bool isBasicVerb(Verb verb) {
  constexpr std::size_t advanceStart = offsetof(ModuleConfig, m_advance);
  constexpr std::size_t advanceEnd = advanceStart + sizeof(AdvanceConfig);
  const ParamRow& row = paramRow(verb);
  return row.offset < advanceStart || row.offset >= advanceEnd;
}

// Only special rows receive force; int and text rows ignore it. A kind matched by no case returns
// 1, a nonzero code callers treat as a failure.
int exchangeValue(const ParamRow& row, link::staCom& com, bool accessPoint, ParamMode mode, ModuleConfig& config,
                  int force) {
  switch (row.kind) {
    case ValueKind::Int:
      return exchangeInt(row, com, accessPoint, mode, config);
    case ValueKind::Text:
      return exchangeText(row, com, accessPoint, mode, config);
    case ValueKind::Special:
      return row.special->exchange(com, accessPoint, mode, config, force);
  }
  return 1;
}

// Gives the row's value as text; special rows format through their ops.
std::string formatRowValue(const ParamRow& row, const ModuleConfig& config) {
  switch (row.kind) {
    case ValueKind::Int:
      return formatInt(row, config);
    case ValueKind::Text:
      return formatText(row, config);
    case ValueKind::Special:
      return row.special->format(config);
  }
  return {};
}

// A special row's parse may set several fields, so working on the copy keeps a part-parsed value
// from reaching config.
bool parseRowValue(const ParamRow& row, std::string_view text, ModuleConfig& config) {
  ModuleConfig copy = config;  // changed only when the whole value parses
  bool ok = false;
  switch (row.kind) {
    case ValueKind::Int:
      ok = parseInt(row, text, copy);
      break;
    case ValueKind::Text:
      ok = parseText(row, text, copy);
      break;
    case ValueKind::Special:
      ok = row.special->parse(text, copy);
      break;
  }
  if (ok) config = copy;
  return ok;
}

// Int rows always pass here, since parsing already kept them within the row's bounds.
int checkValue(Verb verb, const ModuleConfig& config) {
  const ParamRow& row = paramRow(verb);
  switch (row.kind) {
    case ValueKind::Int:
      return kAtOk;
    case ValueKind::Text: {
      // A bare text is the whole argument list: its quotes must delimit it.
      const std::string_view text = textOf(row, config);
      // Rejects a text the wire could not carry, in quoted or unquoted form.
      if (link::CheckTextValue(text, row.textRule.wire.quoted) != kAtOk) return kAtInvalidParameters;
      // A quoted text passes at this point; an unquoted text must also have its quotes delimit its
      // fields.
      return row.textRule.wire.quoted || link::QuotesDelimitFields(text) ? kAtOk : kAtInvalidParameters;
    }
    case ValueKind::Special:
      // Special rows check the record through their own ops.
      return row.special->check(config);
  }
  return kAtOk;
}

}  // namespace torvix::config
