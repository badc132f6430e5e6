/*
 * Writes a module record into a profile's keys and reads them back. The static table lists the
 * keys in the order of a new file; each fromRow entry is replaced by the key derived from that
 * verb's parameter row, and row keys the table does not place are appended. Writing walks that
 * list and writes each named key whose written set holds the model type. Reading clears the
 * record, then walks the keys sorted by rank, skipping those not read for the type or whose
 * condition fails on what was read so far. ProfileReader applies the ';' rule, checks values and
 * collects messages.
 */
#include "ProfileKeys.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "ParamTable.h"
#include "PrivateProfile.h"

namespace torvix::config {

// ------------------------------------------------------------------ reading

namespace {

// A value as the reader sees it: the text before the first ';', and
// whether it is missing (empty with no ';' at all).
struct Value {
  // The text before the first ';', with any CR, LF or NUL and what follows cut off.
  std::string text;
  // True only for a key that is absent or empty and has no ';'; a value written as ";" reads as
  // empty but present.
  bool missing = true;
};

// The leading integer of a text the way the C library's strtol reads it on
// the platform the files come from (32-bit long): optional blanks and sign,
// then digits; out-of-range values saturate; anything else gives 0.
int leadingInteger(const std::string& text, int base) {
  // strtoll covers the 64-bit range, so the clamps below give the saturation: "4294967296" reads
  // as INT_MAX, "-5x" as -5, "abc" as 0, and in base 16 "ff" as 255.
  const long long value = std::strtoll(text.c_str(), nullptr, base);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// A real number cut toward zero, kept inside the int range.
int truncatedReal(const std::string& text) {
  // The NaN test comes first because converting NaN to int is undefined; "8080.9" gives 8080,
  // "1e20" gives INT_MAX, text without a number gives 0.
  const double value = std::strtod(text.c_str(), nullptr);
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

// Upper bounds compare unsigned, so a negative number fails every range.
bool inRange(int value, unsigned long low, unsigned long high) {
  // Where unsigned is 32 bits, -1 becomes 4294967295 here, so inRange(-1, 0, 10000000) is false.
  const unsigned u = static_cast<unsigned>(value);
  return u >= low && u <= high;
}

// Exact spelling only: "9600" passes the baud list, while "09600" and a missing value fail.
bool inList(const Value& v, std::initializer_list<const char*> allowed) {
  if (v.missing) return false;
  for (const char* a : allowed)
    if (v.text == a) return true;
  return false;
}

// "low" ... "high" spelled exactly, as a list check.
bool inNumberList(const Value& v, long low, long high) {
  // Each number is spelled out and compared, so "07" or "+7" fails the list 0..14 although they
  // read as 7.
  if (v.missing) return false;
  for (long i = low; i <= high; ++i)
    if (v.text == std::to_string(i)) return true;
  return false;
}

// Only Hex keys read base 16; Decimal keys, and Text keys when they reach here, read base 10.
int baseOf(const ProfileKey& key) { return key.form == KeyForm::Hex ? 16 : 10; }

// The key's offset comes from offsetof over ModuleConfig, so the pointer stays inside the record;
// number keys must name an int field, text keys a char array of at least capacity bytes.
unsigned char* fieldOf(const ProfileKey& key, ModuleConfig& record) {
  return reinterpret_cast<unsigned char*>(&record) + key.offset;
}
const unsigned char* fieldOf(const ProfileKey& key, const ModuleConfig& record) {
  return reinterpret_cast<const unsigned char*>(&record) + key.offset;
}
int intOf(const ProfileKey& key, const ModuleConfig& record) {
  int value;
  // memcpy reads sizeof(int) bytes without relying on the field's alignment.
  std::memcpy(&value, fieldOf(key, record), sizeof value);
  return value;
}
void setInt(const ProfileKey& key, ModuleConfig& record, int value) {
  std::memcpy(fieldOf(key, record), &value, sizeof value);
}
std::string textOf(const ProfileKey& key, const ModuleConfig& record) {
  const char* text = reinterpret_cast<const char*>(fieldOf(key, record));
  // strnlen stops at capacity, so a field without a terminator still gives at most capacity
  // characters.
  return std::string(text, strnlen(text, key.capacity));
}

}  // namespace

// What the reading functions see of the file: values with the comment rule
// applied, and the messages of faulty keys.
class ProfileReader {
 public:
  // Holds references to the file and the fault list; it lives only inside one readProfileKeys
  // call.
  ProfileReader(const ini::PrivateProfile& file, Language language, std::vector<ProfileFault>& faults)
      : file_(file), language_(language), faults_(faults) {}

  Value value(const ProfileKey& key) const {
    Value v;
    bool broken = false;
    // An absent key reads as empty text.
    std::string text = file_.get(key.section, key.key, broken).value_or(std::string());
    // Example: "abc;def" gives "abc" and present; ";" gives "" and present; "" or an absent key
    // gives "" and missing.
    const std::size_t semicolon = text.find(';');
    if (semicolon != std::string::npos) text.resize(semicolon);
    v.missing = text.empty() && semicolon == std::string::npos;
    // A CR, LF or NUL cannot reach the module inside a value: the value is
    // refused with its key's message rather than cut without a word. A
    // line break inside a value shows as the value's line broken off.
    if (const std::size_t stop = text.find_first_of(std::string_view("\r\n\0", 3)); stop != std::string::npos) {
      text.resize(stop);
      fault(key);
    } else if (semicolon == std::string::npos && broken) {
      fault(key);
    }
    v.text = std::move(text);
    return v;
  }

  // The key's message, once in a row for the same key. Keys without a
  // message of their own (taken as they read) get none.
  void fault(const ProfileKey& key) const {
    // Keys whose message has no Chinese text are taken as read and never listed.
    if (key.message.zh == nullptr) return;
    // Keeps one message when the same key faults twice in a row, e.g. a value with a CR that is
    // then also too long for its field in text().
    if (!faults_.empty() && faults_.back().section == key.section && faults_.back().key == key.key) return;
    report(key, key.message.in(language_));
  }
  // Adds a message without the repeat and null checks; checkPeriodBelowEscape uses it for a text
  // that is not the key's own.
  void report(const ProfileKey& key, const char* message) const {
    faults_.push_back(ProfileFault{key.section, key.key, message});
  }

  // A text into its field: the message when required and missing, or when
  // it does not fit (it is then cut).
  Value text(const ProfileKey& key, ModuleConfig& record, bool required) const {
    // Capacity includes the terminator, so a field of capacity 33 takes at most 32 characters; the
    // text is copied (cut) even when faulty, and a missing one clears the field.
    const Value v = value(key);
    if ((required && v.missing) || v.text.size() > key.capacity - 1) fault(key);
    copyText(reinterpret_cast<char*>(fieldOf(key, record)), key.capacity, v.text.c_str());
    return v;
  }

  // A key read by its check; false refuses the file.
  bool read(const ProfileKey& key, ModuleConfig& record, ModelType type) {
    // Only the special functions can return false, which stops reading the file.
    if (key.check == KeyCheck::Special) return key.readSpecial(*this, key, record, type);
    if (key.check == KeyCheck::Text) {
      // No required condition means the text is always required; "Key" uses never, so an empty key
      // passes, and the DDNS user is required only when the DDNS flag, read earlier at rank 80, is
      // on.
      text(key, record, key.required == nullptr || key.required(record));
      return true;
    }
    const Value v = value(key);
    // Computed for every check and stored below whatever the check says.
    const int n = leadingInteger(v.text, baseOf(key));
    bool good = true;
    switch (key.check) {
      // Only presence counts: any number, or even text that reads as 0, passes.
      case KeyCheck::Present: good = !v.missing; break;
      case KeyCheck::List: good = inNumberList(v, key.low, key.high); break;
      // A missing value fails here although its number would be 0 and inside most ranges.
      case KeyCheck::Range:
        good = !v.missing && inRange(n, static_cast<unsigned long>(key.low), static_cast<unsigned long>(key.high));
        break;
      // KeyCheck::None: nothing checked, a missing value stores 0.
      default: break;
    }
    if (!good) fault(key);
    // The field takes the leading integer even when faulty: "12abc" fails the list 0..14 but
    // stores 12.
    setInt(key, record, n);
    return true;
  }

  Language language() const { return language_; }

 private:
  const ini::PrivateProfile& file_;
  Language language_;
  std::vector<ProfileFault>& faults_;
};

namespace {

using namespace section;

// Declared ahead because the reading functions below look up keys of the table defined after them.
const ProfileKey& keyNamed(const char* section, const char* name);

// ------------------------------------------------- values written on condition

std::string decimal(long long value) { return std::to_string(value); }

// Used with "%02x" and "%x"; a 32-bit unsigned needs at most 8 hex digits, well within the buffer.
std::string hex(unsigned value, const char* format) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

// Stops at the terminator or at N characters, whichever comes first.
template <std::size_t N>
std::string fieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// The model type the file is written for; readVersion refuses any other type.
std::string versionValue(const ModuleConfig&, ModelType type) { return decimal(type); }
// An open module writes "0" rather than a stale format from its record.
std::string keyFormatValue(const ModuleConfig& r, ModelType) { return decimal(r.encry != 0 ? r.KeyType.format : 0); }
// The index is written only for security modes 1 and 2; every other mode writes "0".
std::string keyIndexValue(const ModuleConfig& r, ModelType) {
  return decimal(r.encry == 1 || r.encry == 2 ? r.KeyType.KeyId : 0);
}
// Empty when security is off, so an open module exports no leftover key.
std::string keyTextValue(const ModuleConfig& r, ModelType) {
  return r.encry != 0 ? fieldText(r.KeyType.key) : std::string();
}
// Written only for role 0; another role writes an empty host.
std::string hostValue(const ModuleConfig& r, ModelType) {
  return r.autoLink.role == 0 ? fieldText(r.autoLink.host) : std::string();
}
// Written only for role 1, any other role writes "0"; on reading, autoServer takes it for every
// nonzero role.
std::string passTimeValue(const ModuleConfig& r, ModelType) {
  return decimal(r.autoLink.role == 1 ? autoLinkTimeout(r.autoLink) : 0);
}
// "0" stands for an unfixed channel; readChannel turns "0" back into fixed 0, number 0.
std::string channelValue(const ModuleConfig& r, ModelType) {
  return decimal(r.m_advance.channel.fixed == 1 ? r.m_advance.channel.number : 0);
}
// "0" when netType is 0, whatever the flag holds.
std::string adhocValue(const ModuleConfig& r, ModelType) {
  return decimal(r.m_advance.netType != 0 ? r.m_advance.adhocAutoCreate : 0);
}
// "0" when not fixed, else two lowercase hex digits per byte: bytes 00 1a 2b 3c 4d 5e give
// "001a2b3c4d5e".
std::string bssidValue(const ModuleConfig& r, ModelType) {
  const BssidSetting& bssid = r.m_advance.bssid;
  if (bssid.fixed == 0) return "0";
  std::string text;
  for (unsigned char byte : bssid.mac) text += hex(byte, "%02x");
  return text;
}
// At least two lowercase hex digits: 43 gives "2b"; readEscape faults on more than two.
std::string escapeValue(const ModuleConfig& r, ModelType) {
  return hex(static_cast<unsigned>(r.m_advance.escapeChar), "%02x");
}
std::string systemPasswordValue(const ModuleConfig& r, ModelType) { return fieldText(r.m_advance.systemPassword); }
// "0" while the web server is off, whatever port the record holds.
std::string webPortValue(const ModuleConfig& r, ModelType) {
  return decimal(r.m_advance.web.enable != 0 ? r.m_advance.web.port : 0);
}

// ----------------------------------------------- conditions of the reading

bool secured(const ModuleConfig& r) { return r.encry != 0; }
// Each condition tests the record as read so far, so it works only when the keys it looks at have
// a lower rank than the keys it guards.
bool wepKey(const ModuleConfig& r) { return r.encry == 1 || r.encry == 2; }
bool staticAddress(const ModuleConfig& r) { return r.netAddress.mode == 1; }
bool pppoe(const ModuleConfig& r) { return r.netAddress.mode == 2; }
bool ddnsOn(const ModuleConfig& r) { return r.m_advance.ddns.enable != 0; }
bool upnpOn(const ModuleConfig& r) { return r.m_advance.upnp != 0; }
bool wpsPin(const ModuleConfig& r) { return r.m_advance.wps.mode == 1; }
bool alwaysOnline(const ModuleConfig& r) { return r.m_advance.alwaysOnline.enable == 1; }
// The always-on-line key needs both the enable flag (rank 88) and the encrypt flag (rank 90), both
// read before the key at rank 91.
bool alwaysOnlineKey(const ModuleConfig& r) { return alwaysOnline(r) && r.m_advance.alwaysOnline.encrypt == 1; }
// Used as a required condition: the key may be empty, though it is still faulted when too long.
bool never(const ModuleConfig&) { return false; }
bool autoMode(const ModuleConfig& r) { return r.autoMode == 0; }
bool autoClient(const ModuleConfig& r) { return autoMode(r) && r.autoLink.role == 0; }
bool autoServer(const ModuleConfig& r) { return autoMode(r) && r.autoLink.role != 0; }
bool adhoc(const ModuleConfig& r) { return r.m_advance.netType == 1; }
bool webOn(const ModuleConfig& r) { return r.m_advance.web.enable != 0; }

// --------------------------------------------------- keys read their own way

bool readVersion(ProfileReader& in, const ProfileKey& key, ModuleConfig&, ModelType type) {
  // A file without a type (or no file at all) is refused whatever the
  // module's type, also before any module gave one (type 0).
  const Value version = in.value(key);
  // Compares the leading integer, so "8x" matches type 8; a file with Version=7 read for type 8
  // gets the message and stops at once, since Version has rank 0 and the record stays cleared.
  if (version.missing || leadingInteger(version.text, 10) != type) {
    in.fault(key);
    return false;
  }
  return true;
}

// The security modes of the standard list, and those the pages of the
// work-type models store themselves: the mixed-cipher position 8 of their
// station list, and "not known" on a station of models 7 and 10, which
// finds the mode itself. Their own exports read back without a message.
bool readSecurity(ProfileReader& in, const ProfileKey& key, ModuleConfig& r, ModelType type) {
  const Value v = in.value(key);
  // Type 7, 8 or 10 also takes "8"; only a station (work type 0) of type 7 or 10 also takes the
  // decimal text of kUnknown.
  const bool mixedList = type == 7 || type == 8 || type == 10;
  const bool stationFindsIt = (type == 7 || type == 10) && r.workType == 0;
  const bool good = inNumberList(v, 0, 7) || (mixedList && v.text == "8") ||
                    (stationFindsIt && v.text == std::to_string(kUnknown));
  if (!good) in.fault(key);
  // Stored even when faulty, so later conditions such as secured see what the file said.
  r.encry = leadingInteger(v.text, 10);
  return true;
}

// The addresses of the models with a work type. False: a station's static
// address without its mask, which refuses the file.
bool readWorkTypeAddress(ProfileReader& in, const ProfileKey&, ModuleConfig& r, ModelType) {
  // The ordinary address keys are read only below type 6; this entry reads them from type 6 on, so
  // no key is read twice.
  NetAddressSetting& n = r.netAddress;
  const ProfileKey& ip = keyNamed(kNet, "IpAddr");
  const ProfileKey& mask = keyNamed(kNet, "Mask");
  // Work type 2: the address is optional and also becomes the gateway and DNS; the mask is
  // required.
  if (r.workType == 2) {
    in.text(ip, r, false);
    // The address just read, possibly empty or cut to its field.
    copyText(n.gateway, n.ip);
    copyText(n.dns, n.ip);
    in.text(mask, r, true);
  } else if (n.mode == 1) {
    in.text(ip, r, true);
    // Only a missing mask refuses the file; a missing address, gateway or DNS gets its message and
    // reading goes on.
    if (in.text(mask, r, true).missing) return false;
    in.text(keyNamed(kNet, "NetGate"), r, true);
    in.text(keyNamed(kNet, "Dns"), r, true);
  }
  return true;
}

bool readPassTime(ProfileReader& in, const ProfileKey& key, ModuleConfig& r, ModelType) {
  const Value v = in.value(key);
  // The range check is unsigned, so "-1" faults; the value is stored even when faulted.
  const int n = leadingInteger(v.text, 10);
  if (v.missing || !inRange(n, 0, 10000000)) in.fault(key);
  setAutoLinkTimeout(r.autoLink, n);
  return true;
}

bool readPort(ProfileReader& in, const ProfileKey& key, ModuleConfig& r, ModelType) {
  const Value port = in.value(key);
  if (port.missing) in.fault(key);
  // No range check: "8080.7" stores 8080, a missing port stores 0 with the message.
  r.autoLink.port = truncatedReal(port.text);
  return true;
}

bool readBaud(ProfileReader& in, const ProfileKey& key, ModuleConfig& r, ModelType) {
  const Value v = in.value(key);
  // The baud is stored even when it is not one of the listed rates, e.g. "14400" stores 14400 with
  // the message.
  if (!inList(v, {"115200", "57600", "38400", "19200", "9600", "4800", "2400", "1200"})) in.fault(key);
  r.m_advance.UartType.baud = leadingInteger(v.text, 10);
  return true;
}

bool readChannel(ProfileReader& in, const ProfileKey& key, ModuleConfig& r, ModelType) {
  const Value v = in.value(key);
  if (!inNumberList(v, 0, 14)) in.fault(key);
  // "6" gives fixed 1, number 6; "0" or a missing value gives unfixed with number 0; "99" faults
  // yet stores fixed with number 99.
  const int channel = leadingInteger(v.text, 10);
  r.m_advance.channel.fixed = channel != 0 ? 1 : 0;
  r.m_advance.channel.number = channel != 0 ? channel : 0;
  return true;
}

// Anything but exactly "0" (also a missing or faulty value) is ad hoc.
bool readNetType(ProfileReader& in, const ProfileKey& key, ModuleConfig& r, ModelType) {
  const Value v = in.value(key);
  if (!inList(v, {"0", "1"})) in.fault(key);
  r.m_advance.netType = v.text == "0" ? 0 : 1;
  return true;
}

bool readBssid(ProfileReader& in, const ProfileKey& key, ModuleConfig& r, ModelType) {
  BssidSetting& bssid = r.m_advance.bssid;
  const Value v = in.value(key);
  // Only exactly "0" leaves the BSSID unfixed, the address keeping what clearConfig left.
  if (v.text == "0") {
    bssid.fixed = 0;
    return true;
  }
  // A missing value is not "0": it becomes fixed with every byte 0 and the message, its length
  // being 0.
  bssid.fixed = 1;
  if (v.text.size() != 12) in.fault(key);
  for (std::size_t i = 0; i < 6; ++i) {
    // Pairs past the end read as empty and give 0: "0011" gives 00 11 00 00 00 00 with the
    // message; a non-hex pair such as "zz" also gives 0.
    const std::string pair = 2 * i < v.text.size() ? v.text.substr(2 * i, 2) : std::string();
    bssid.mac[i] = static_cast<unsigned char>(leadingInteger(pair, 16));
  }
  return true;
}

bool readEscape(ProfileReader& in, const ProfileKey& key, ModuleConfig& r, ModelType) {
  const Value escape = in.value(key);
  // Two hex digits at most: "2b" stores 43, "1ff" gets the message and stores 511.
  if (escape.missing || escape.text.size() > 2) in.fault(key);
  r.m_advance.escapeChar = leadingInteger(escape.text, 16);
  return true;
}

// Whatever the two messages before: the period must stay below the escape
// time.
bool checkPeriodBelowEscape(ProfileReader& in, const ProfileKey&, ModuleConfig& r, ModelType) {
  static constexpr Bilingual kNotBelow = {"EscapePeriod大小要小于EscapeTime，导入失败！",
                                          "The EscapePeriod is less than EcapeTime，import failed！"};
  // Compares the two fields as read by the keys of lower rank, e.g. period 5 and escape time 5 get
  // the message; the name looked up must exist in the table or keyNamed aborts.
  if (r.m_advance.framePeriod >= r.m_advance.escapeTime)
    in.report(keyNamed(kAdvSystem, "EscapePeriod"), kNotBelow.in(in.language()));
  return true;
}

// Exactly six characters; a longer one is also cut to the field.
bool readSystemPassword(ProfileReader& in, const ProfileKey& key, ModuleConfig& r, ModelType) {
  const Value password = in.value(key);
  // "abc" gets the message and is still copied as it stands.
  if (password.missing || password.text.size() != 6) in.fault(key);
  // The two-argument copy cuts a longer password to the field.
  copyText(r.m_advance.systemPassword, password.text.c_str());
  return true;
}

// ------------------------------------------------------------------- rows

constexpr ModelTypes kAll = kAllModelTypes;
// The empty set: keys with it are never written or never read.
constexpr ModelTypes kNone = kNoModelTypes;
// e.g. from(8) covers types 8 and above, below(6) types up to 5, only(4) type 4 alone.
constexpr ModelTypes from(int low) { return {low, INT_MAX}; }
constexpr ModelTypes below(int high) { return {INT_MIN, high - 1}; }
constexpr ModelTypes only(int type) { return {type, type}; }

// Byte offsets of nested members for fieldOf; the macros are undefined right after the table.
#define FIELD(member) offsetof(ModuleConfig, member)
#define ADV(member) offsetof(ModuleConfig, m_advance) + offsetof(AdvanceConfig, member)
#define NET(member) offsetof(ModuleConfig, netAddress) + offsetof(NetAddressSetting, member)
#define TEXT_SIZE(type, member) sizeof(type::member)

using ReadFn = bool (*)(ProfileReader&, const ProfileKey&, ModuleConfig&, ModelType);
using WriteFn = std::string (*)(const ModuleConfig&, ModelType);
using When = bool (*)(const ModuleConfig&);

constexpr Bilingual message(const char* zh, const char* en) { return {zh, en}; }
// Shared by all four always-on-line keys; each still gets its own entry, since repeats are
// compared by key, not text.
constexpr Bilingual kAlwaysOnlineMessage = {"配置文件中Always on-line设置出错，导入失败！",
                                            "The Always on-line Property in profile error，import failed！"};
// Keys with this never add a message of their own.
constexpr Bilingual kNoMessage = {nullptr, nullptr};

// A number field with a check.
constexpr ProfileKey number(const char* section, const char* key, Verb verb, std::size_t offset, ModelTypes written,
                            ModelTypes read, int rank, KeyCheck check, long low, long high, Bilingual text,
                            When applies = nullptr, KeyForm form = KeyForm::Decimal, WriteFn write = nullptr) {
  // The braces follow ProfileKey's member order: section, key, verb, offset, capacity, form,
  // written, read, rank, check, low, high, applies, required, write function, read function,
  // message.
  return {section, key,   verb, offset,  0,       form,  written, read, rank,
          check,   low,   high, applies, nullptr, write, nullptr, text};
}

// A text field.
constexpr ProfileKey text(const char* section, const char* key, Verb verb, std::size_t offset, std::size_t capacity,
                          ModelTypes written, ModelTypes read, int rank, Bilingual message, When applies = nullptr,
                          When required = nullptr, WriteFn write = nullptr) {
  return {section, key, verb, offset,   capacity, KeyForm::Text, written, read,   rank,
          KeyCheck::Text, 0, 0, applies, required, write,          nullptr, message};
}

// A key read (and maybe written) by its own functions.
constexpr ProfileKey special(const char* section, const char* key, Verb verb, ModelTypes written, ModelTypes read,
                             int rank, ReadFn readFn, WriteFn write, Bilingual text, When applies = nullptr,
                             std::size_t offset = 0) {
  // The read function does all the reading; a null key name means the entry is read but never
  // written, since writeProfileKeys skips unnamed keys.
  return {section, key,     verb, offset,  0,       KeyForm::Decimal, written, read, rank,
          KeyCheck::Special, 0, 0, applies, nullptr, write,           readFn,  text};
}

// The place of a parameter row's key (its profile part) in the table.
constexpr ProfileKey fromRow(Verb verb) {
  // Only its verb is used: allKeys replaces the entry by the key of that verb's row.
  return {nullptr, nullptr, verb, 0, 0, KeyForm::Decimal, kNone, kNone, 0,
          KeyCheck::None, 0, 0, nullptr, nullptr, nullptr, nullptr, kNoMessage};
}
constexpr bool isRowPlace(const ProfileKey& key) { return key.section == nullptr; }

// In the order of a new file. Ranks: the reading order (see the header).
const ProfileKey kKeys[] = {
    special(kBase, "Version", Verb::Count, kAll, kAll, 0, readVersion, versionValue,
            message("配置文件和当前硬件的固件版本不匹配,无法正确载入!",
                    "The config profile\t and device's  fireware version is not mach, It can't be load completly!")),
    fromRow(Verb::WorkType),
    fromRow(Verb::SSID),
    special(kWireless, "Encry", Verb::ENCRY, kAll, kAll, 30, readSecurity, nullptr,
            message("配置文件中Encry出错，导入失败！", "The Encry in profile error，import failed！"), nullptr,
            FIELD(encry)),
    number(kWireless, "KeyType", Verb::KEY, FIELD(KeyType) + offsetof(KeySetting, format), kAll, kAll, 40,
           KeyCheck::List, 0, 1, message("配置文件中KeyType出错，导入失败!", "The KeyType in profile error，import failed！"),
           secured, KeyForm::Decimal, keyFormatValue),
    number(kWireless, "KeyId", Verb::KEY, FIELD(KeyType) + offsetof(KeySetting, KeyId), kAll, kAll, 41,
           KeyCheck::List, 1, 4, message("配置文件中KeyId出错，导入失败！", "The KeyId in profile error，import failed！"),
           wepKey, KeyForm::Decimal, keyIndexValue),
    text(kWireless, "Key", Verb::KEY, FIELD(KeyType) + offsetof(KeySetting, key), TEXT_SIZE(KeySetting, key), kAll,
         kAll, 42, message("配置文件中Key出错，导入失败！", "The Key in profile error，import failed！"), secured, never,
         keyTextValue),
    number(kNet, "Net Type", Verb::NIP, NET(mode), kAll, kAll, 50, KeyCheck::List, 0, 2,
           message("配置文件中Net Type出错，导入失败！", "The Net Type in profile error，import failed！")),
    text(kNet, "IpAddr", Verb::NIP, NET(ip), TEXT_SIZE(NetAddressSetting, ip), kAll, below(6), 60,
         message("配置文件中IpAddr出错，导入失败！", "The IpAddr in profile error，import failed！"), staticAddress),
    text(kNet, "Mask", Verb::NIP, NET(mask), TEXT_SIZE(NetAddressSetting, mask), kAll, below(6), 60,
         message("配置文件中Mask出错，导入失败！", "The Mask in profile error，import failed！"), staticAddress),
    text(kNet, "NetGate", Verb::NIP, NET(gateway), TEXT_SIZE(NetAddressSetting, gateway), kAll, below(6), 60,
         message("配置文件中NetGate出错，导入失败！", "The NetGate in profile error，import failed！"), staticAddress),
    text(kNet, "Dns", Verb::NIP, NET(dns), TEXT_SIZE(NetAddressSetting, dns), kAll, below(6), 60,
         message("配置文件中Dns出错，导入失败！", "The DNS in profile error，import failed！"), staticAddress),
    text(kNet, "PPP User", Verb::PPPUSER, NET(pppUser), TEXT_SIZE(NetAddressSetting, pppUser), only(2), only(2), 70,
         message("配置文件中PPPOE User Name出错，导入失败！", "The PPPOE User Name in profile error，import failed！"),
         pppoe),
    text(kNet, "PPP PW", Verb::PPPPASS, NET(pppPassword), TEXT_SIZE(NetAddressSetting, pppPassword), only(2),
         only(2), 70,
         message("配置文件中PPPOE Password出错，导入失败！", "The PPPOE Password in profile error，import failed！"),
         pppoe),
    // The work-type models read their addresses by their own rules, after
    // the extended services.
    special(kNet, nullptr, Verb::NIP, kNone, from(6), 95, readWorkTypeAddress, nullptr, kNoMessage),
    // "Dns Name" has no message of its own in older tools; it gets one in
    // the same pattern for a name too long for its field.
    text(kNet, "Dns Name", Verb::DNS, FIELD(localDomainName), TEXT_SIZE(ModuleConfig, localDomainName), from(6),
         from(6), 96, message("配置文件中Dns Name出错，导入失败！", "The Dns Name in profile error，import failed！"),
         nullptr, never),
    fromRow(Verb::ATM),
    number(kAuto, "Protocol", Verb::ATRM, FIELD(autoLink) + offsetof(AutoLinkSetting, protocol), kAll, kAll, 100,
           KeyCheck::List, 0, 1, message("配置文件中Protocol出错，导入失败！", "The Protocol in profile error，import failed！"),
           autoMode),
    number(kAuto, "CsMode", Verb::ATRM, FIELD(autoLink) + offsetof(AutoLinkSetting, role), kAll, kAll, 100,
           KeyCheck::List, 0, 1, message("配置文件中CsMode出错，导入失败！", "The CsMode in profile error，import failed！"),
           autoMode),
    text(kAuto, "Host", Verb::ATRM, FIELD(autoLink) + offsetof(AutoLinkSetting, host), TEXT_SIZE(AutoLinkSetting, host),
         kAll, kAll, 100, message("配置文件中Host出错，导入失败！", "The Host in profile error，import failed！"),
         autoClient, nullptr, hostValue),
    special(kAuto, "PassTime", Verb::ATRM, kAll, kAll, 100, readPassTime, passTimeValue,
            message("配置文件中PassTime出错，导入失败！", "The Passtime in profile error，import failed！"), autoServer),
    special(kAuto, "Port", Verb::ATRM, kAll, kAll, 100, readPort, nullptr,
            message("配置文件中Port出错，导入失败！", "The Port in profile error，import failed！"), autoMode,
            FIELD(autoLink) + offsetof(AutoLinkSetting, port)),
    special(kUart, "BaudRate", Verb::UART, kAll, kAll, 110, readBaud, nullptr,
            message("配置文件中BaudRate出错，导入失败！", "The BaudRate in profile error，import failed！"), nullptr,
            ADV(UartType) + offsetof(UartSetting, baud)),
    number(kUart, "DataBit", Verb::UART, ADV(UartType) + offsetof(UartSetting, ByteSize), kAll, kAll, 110,
           KeyCheck::List, 0, 1, message("配置文件中DataBit出错，导入失败！", "The DataBit in profile error，import failed！")),
    number(kUart, "StopBit", Verb::UART, ADV(UartType) + offsetof(UartSetting, stopBits), kAll, kAll, 110,
           KeyCheck::List, 0, 2, message("配置文件中StopBit出错，导入失败！", "The StopBit in profile error，import failed！")),
    number(kUart, "Parity", Verb::UART, ADV(UartType) + offsetof(UartSetting, parity), kAll, kAll, 110,
           KeyCheck::List, 0, 2, message("配置文件中Parity出错，导入失败！", "The Parity in profile error，import failed！")),
    fromRow(Verb::CHLL),
    special(kAdvWireless, "ChSet", Verb::CHL, kAll, kAll, 120, readChannel, channelValue,
            message("配置文件中ChSet出错，导入失败！", "The ChSet in profile error，import failed！")),
    special(kAdvWireless, "NetType", Verb::WPRT, kAll, kAll, 120, readNetType, nullptr,
            message("配置文件中NetType出错，导入失败！", "The NetType in profile error，import failed！"), nullptr,
            ADV(netType)),
    number(kAdvWireless, "AdhocAutoBuild", Verb::WATC, ADV(adhocAutoCreate), kAll, kAll, 120, KeyCheck::List, 0, 1,
           message("配置文件中AdhocAutoBuild出错，导入失败！", "The AdhocAutoBuild in profile error，import failed！"),
           adhoc, KeyForm::Decimal, adhocValue),
    number(kAdvWireless, "BgMode", Verb::WBGR, ADV(rate) + offsetof(RateSetting, bgMode), kAll, kAll, 120,
           KeyCheck::List, 0, 2, message("配置文件中BgMode出错，导入失败！", "The BgMode in profile error，import failed！")),
    number(kAdvWireless, "MaxRate", Verb::WBGR, ADV(rate) + offsetof(RateSetting, maxRate), kAll, kAll, 120,
           KeyCheck::List, 0, 28, message("配置文件中MaxRate出错，导入失败！", "The MaxRate in profile error，import failed！")),
    special(kAdvWireless, "Bssid", Verb::BSSID, kAll, kAll, 120, readBssid, bssidValue,
            message("配置文件中Bssid出错，导入失败！", "The Bssid in profile error，import failed！")),
    fromRow(Verb::WARC),
    fromRow(Verb::WARM),
    fromRow(Verb::WPSM),
    fromRow(Verb::BRDSSID),
    number(kAodv, "Gateway", Verb::AODCFG, ADV(aodv) + offsetof(AodvSetting, gateway), only(4), only(4), 150,
           KeyCheck::None, 0, 0, kNoMessage),
    number(kAodv, "Gratuitous", Verb::AODCFG, ADV(aodv) + offsetof(AodvSetting, gratuitous), only(4), only(4), 150,
           KeyCheck::None, 0, 0, kNoMessage),
    number(kAodv, "Dest Only", Verb::AODCFG, ADV(aodv) + offsetof(AodvSetting, destOnly), only(4), only(4), 150,
           KeyCheck::None, 0, 0, kNoMessage),
    number(kAodv, "Rrepack", Verb::AODCFG, ADV(aodv) + offsetof(AodvSetting, rrepAck), only(4), only(4), 150,
           KeyCheck::None, 0, 0, kNoMessage),
    number(kAodv, "Signal", Verb::AODCFG, ADV(aodv) + offsetof(AodvSetting, signal), only(4), only(4), 150,
           KeyCheck::None, 0, 0, kNoMessage),
    fromRow(Verb::ATPT),
    fromRow(Verb::ESPT),
    special(kAdvSystem, "Escape", Verb::ESPC, below(8), below(8), 130, readEscape, escapeValue,
            message("配置文件中Escape出错，导入失败！", "The Escape in profile error，import failed！")),
    special(kAdvSystem, nullptr, Verb::ATPT, kNone, below(8), 133, checkPeriodBelowEscape, nullptr, kNoMessage),
    fromRow(Verb::ATLT),
    number(kAdvSystem, "WebsEn", Verb::WEBS, ADV(web) + offsetof(WebSetting, enable), kAll, kAll, 140,
           KeyCheck::List, 0, 1, message("配置文件中WebsEn出错，导入失败！", "The WebsEn in profile error，import failed！")),
    number(kAdvSystem, "WebsPort", Verb::WEBS, ADV(web) + offsetof(WebSetting, port), kAll, kAll, 140,
           KeyCheck::None, 0, 0, kNoMessage, webOn, KeyForm::Decimal, webPortValue),
    fromRow(Verb::IOM),
    fromRow(Verb::CMDM),
    special(kAdvSystem, "Key", Verb::PASS, kAll, kAll, 140, readSystemPassword, systemPasswordValue,
            message("配置文件中Key出错，导入失败！", "The Key in profile error，import failed！")),
    // The extended services: written from model 8 on, read before the
    // work-type addresses. The account is needed only while dynamic DNS is
    // on, the name only while UPnP announces it: a module without them
    // exports them empty.
    number(kAdvSystem, "Aolm Enable", Verb::AOLM, ADV(alwaysOnline) + offsetof(AlwaysOnlineSetting, enable), from(8),
           from(8), 88, KeyCheck::Present, 0, 0, kAlwaysOnlineMessage),
    text(kAdvSystem, "Aolm SSID", Verb::AOLM, ADV(alwaysOnline) + offsetof(AlwaysOnlineSetting, ssid),
         TEXT_SIZE(AlwaysOnlineSetting, ssid), from(8), from(8), 89, kAlwaysOnlineMessage, alwaysOnline),
    number(kAdvSystem, "Aolm Encry", Verb::AOLM, ADV(alwaysOnline) + offsetof(AlwaysOnlineSetting, encrypt), from(8),
           from(8), 90, KeyCheck::Present, 0, 0, kAlwaysOnlineMessage, alwaysOnline),
    text(kAdvSystem, "Aolm Key", Verb::AOLM, ADV(alwaysOnline) + offsetof(AlwaysOnlineSetting, key),
         TEXT_SIZE(AlwaysOnlineSetting, key), from(8), from(8), 91, kAlwaysOnlineMessage, alwaysOnlineKey),
    number(kAdvSystem, "DDNS", Verb::DDNS, ADV(ddns) + offsetof(DdnsSetting, enable), from(8), from(8), 80,
           KeyCheck::Present, 0, 0, message("配置文件中DDNS出错，导入失败！", "The DDNS in profile error，import failed！")),
    text(kAdvSystem, "DDNS User Name", Verb::DDNS, ADV(ddns) + offsetof(DdnsSetting, user),
         TEXT_SIZE(DdnsSetting, user), from(8), from(8), 81,
         message("配置文件中DDNS USER NAME出错，导入失败！", "The DDNS USER NAME in profile error，import failed！"),
         nullptr, ddnsOn),
    text(kAdvSystem, "DDNS Password", Verb::DDNS, ADV(ddns) + offsetof(DdnsSetting, password),
         TEXT_SIZE(DdnsSetting, password), from(8), from(8), 82,
         message("配置文件中DDNS\tPassword出错，导入失败！", "The DDNS Password in profile error，import failed！"),
         nullptr, ddnsOn),
    fromRow(Verb::UPNP),
    text(kAdvSystem, "Device Name", Verb::DNAME, ADV(deviceName), TEXT_SIZE(AdvanceConfig, deviceName), from(8),
         from(8), 84, message("配置文件中Device Name出错，导入失败！", "The Device Name in profile error，import failed！"),
         nullptr, upnpOn),
    fromRow(Verb::WREG),
    number(kWireless, "WPS", Verb::WWPS, ADV(wps) + offsetof(WpsSetting, mode), from(8), from(8), 86,
           KeyCheck::Present, 0, 0, message("配置文件中WPS出错，导入失败！", "The WPS in profile error，import failed！")),
    text(kWireless, "PIN", Verb::WWPS, ADV(wps) + offsetof(WpsSetting, pin), TEXT_SIZE(WpsSetting, pin), from(8),
         from(8), 87, message("配置文件中WPS PIN出错，导入失败！", "The WPS PIN in profile error，import failed！"), wpsPin),
    fromRow(Verb::PORTM),
};

#undef FIELD
#undef ADV
#undef NET
#undef TEXT_SIZE

// The key a plain parameter row gives: its whole field, in the row's form.
ProfileKey keyOfRow(const ParamRow& row) {
  const ProfileSpec& spec = row.profile;
  // Checked on the first allKeys call: a fromRow naming a row without a plain profile key ends the
  // program.
  if (spec.key == nullptr || !isPlain(row)) std::abort();  // the table names only rows with a key
  const bool isText = row.kind == ValueKind::Text;
  // For an int row, any wire text other than Decimal is written and read as Hex; text rows are
  // Text whatever their wire.
  const bool inDecimal = row.intRule.wire.text == link::IntText::Decimal;
  const KeyForm form = isText ? KeyForm::Text : inDecimal ? KeyForm::Decimal : KeyForm::Hex;
  const std::size_t capacity = isText ? row.textRule.capacity : 0;
  // Row keys have no conditions or functions of their own: read whenever the type matches, written
  // as the field stands.
  return {spec.section, spec.key, row.verb, row.offset, capacity, form, spec.written, spec.read, spec.readRank,
          spec.check, spec.low, spec.high, nullptr, nullptr, nullptr, nullptr, spec.message};
}

// The table with each row's key in its place, then the keys of rows the
// table does not place, in the order of Verb.
const std::vector<ProfileKey>& allKeys() {
  // Built once on first use (a local static, so the build runs once even across threads);
  // readingOrder and keyNamed keep pointers and references into it, which stay valid because it
  // never changes after.
  static const std::vector<ProfileKey> keys = [] {
    std::vector<ProfileKey> out;
    // Marks the verbs whose keys the table places, so their rows are not appended a second time.
    bool placed[static_cast<std::size_t>(Verb::Count)] = {};
    for (const ProfileKey& key : kKeys) {
      if (!isRowPlace(key)) {
        out.push_back(key);
        continue;
      }
      out.push_back(keyOfRow(paramRow(key.verb)));
      placed[static_cast<std::size_t>(key.verb)] = true;
    }
    // Rows with a profile key and no fromRow place follow the table, in the order paramRows gives
    // them.
    for (const ParamRow& row : paramRows())
      if (row.profile.key != nullptr && !placed[static_cast<std::size_t>(row.verb)]) out.push_back(keyOfRow(row));
    return out;
  }();
  return keys;
}

const ProfileKey& keyNamed(const char* section, const char* name) {
  // Linear search by section and name; unnamed entries are skipped.
  for (const ProfileKey& key : allKeys())
    if (key.key && std::strcmp(key.section, section) == 0 && std::strcmp(key.key, name) == 0) return key;
  std::abort();  // every name asked for is a row of the table
}

// The rows in reading order: by rank, ties in row order.
const std::vector<const ProfileKey*>& readingOrder() {
  // Holds pointers into allKeys' vector.
  static const std::vector<const ProfileKey*> order = [] {
    std::vector<const ProfileKey*> rows;
    for (const ProfileKey& key : allKeys()) rows.push_back(&key);
    // The stable sort keeps table order among equal ranks: IpAddr, Mask, NetGate and Dns (all rank
    // 60) read in that order, and the extended services (80 to 91) come before the work-type
    // addresses (95).
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ProfileKey* a, const ProfileKey* b) { return a->readRank < b->readRank; });
    return rows;
  }();
  return order;
}

// The value a row writes: its own function's, or the field as it stands.
std::string writtenValue(const ProfileKey& key, const ModuleConfig& record, ModelType type) {
  // A key's own function wins, e.g. KeyType writes "0" for an open module instead of the stored
  // format.
  if (key.writeValue) return key.writeValue(record, type);
  switch (key.form) {
    case KeyForm::Text: return textOf(key, record);
    // Lowercase without leading zeros; a negative field writes its two's-complement bits, e.g. -1
    // as "ffffffff" where int is 32 bits.
    case KeyForm::Hex: return hex(static_cast<unsigned>(intOf(key, record)), "%x");
    case KeyForm::Decimal: break;
  }
  return decimal(intOf(key, record));
}

}  // namespace

// A view of the static vector, valid for the rest of the program.
std::span<const ProfileKey> profileKeys() { return allKeys(); }

bool writeProfileKeys(ini::PrivateProfile& file, const ModuleConfig& record, ModelType type,
                      std::vector<std::string>& cut) {
  bool ok = true;
  for (const ProfileKey& key : allKeys()) {
    // Keys are written in table order, the order of a new file.
    if (!key.key || !key.written.has(type)) continue;
    const std::string value = writtenValue(key, record, type);
    // A failed set does not stop the others; the false result makes ProfileFile leave the file
    // unsaved.
    if (!file.set(key.section, key.key, value)) ok = false;
    // Reading takes only the text before a ';', so these keys are listed for the caller to warn
    // about.
    if (value.find(';') != std::string::npos) cut.push_back(key.key);
  }
  return ok;
}

bool readProfileKeys(const ini::PrivateProfile& file, ModuleConfig& record, ModelType type, Language language,
                     std::vector<ProfileFault>& faults) {
  // Cleared first, so every key skipped for its type or condition leaves its field cleared.
  clearConfig(record);
  ProfileReader in(file, language, faults);
  for (const ProfileKey* key : readingOrder()) {
    // applies tests fields already read, which is why ranks matter: KeyType (rank 40, secured) is
    // read only after Encry (rank 30) has set the mode.
    if (!key->read.has(type) || (key->applies && !key->applies(record))) continue;
    // False only from a special key, a version mismatch or a missing static mask; the record keeps
    // what was read up to that key.
    if (!in.read(*key, record, type)) return false;
  }
  return true;
}

}  // namespace torvix::config
