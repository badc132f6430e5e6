// get VERB / set VERB VALUE... [--save]: every parameter operation of the
// client, driven by one table. Each verb lists the fields of its value in
// the order the module gives them; `get` prints them separated by commas,
// `set` takes them as separate arguments (trailing ones may be left out and
// are then 0 or empty, e.g. "set CHL 0").
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Cli.h"
#include "Numbers.h"
#include "ParamTable.h"

namespace torvix::cli {

namespace {

using link::staCom;

// Decides how a field is parsed from an argument and how it is printed. Hex4 and Hex2 are both
// parsed in base 16; Hex4 prints four lowercase digits and Hex2 two uppercase ones. HostOrTimeout
// reads the record's role to choose between host text and timeout number.
enum class FieldKind { Decimal, Hex4, Hex2, Text, Mac, HostOrTimeout };

struct Field {
  FieldKind kind;
  // Byte offset of the field within the verb's value record.
  std::size_t offset;
  std::size_t size;  // text capacity, including the terminator
};

// valueSize is the size of the record the operation reads or writes. The operation receives the
// query, set or set-and-save mode and a pointer to that record. The fields are listed in the
// module's order.
struct ParamVerb {
  std::string verb;
  std::size_t valueSize;
  std::function<int(staCom& client, int mode, void* value)> operation;
  std::vector<Field> fields;
};

// Views the untyped record buffer as the verb's value type; the buffer comes from clearedValue,
// sized for that type.
template <class V>
V& as(void* value) {
  return *static_cast<V*>(value);
}

#define INT_FIELD(type, member) Field{FieldKind::Decimal, offsetof(type, member), 0}
// The field size is the member's array size, so storeField refuses text whose length reaches it,
// leaving room for the terminator.
#define TEXT_FIELD(type, member) Field{FieldKind::Text, offsetof(type, member), sizeof(type::member)}

// The verbs whose value has several fields (and the two update verbs,
// which are not module parameters), with their fields in the module's order.
const std::vector<ParamVerb>& specialVerbs() {
  using namespace link;
  // The whole record is one int at offset 0; the two update verbs use it.
  const Field anInt{FieldKind::Decimal, 0, 0};
  // Built once, on the first call. ATRM's HostOrTimeout field has offset 0 because storeField and
  // showField cast the whole record to AutoLinkValue instead of using an offset.
  static const std::vector<ParamVerb> verbs = {
      {"BSSID", sizeof(BssidValue), [](staCom& c, int m, void* v) { return c.staSetBssid(m, &as<BssidValue>(v)); },
       {INT_FIELD(BssidValue, enabled), {FieldKind::Mac, offsetof(BssidValue, mac), 6}}},
      {"CHL", sizeof(ChannelValue), [](staCom& c, int m, void* v) { return c.staSetChl(m, &as<ChannelValue>(v)); },
       {INT_FIELD(ChannelValue, enabled), INT_FIELD(ChannelValue, channel)}},
      {"APCHL", sizeof(ChannelValue), [](staCom& c, int m, void* v) { return c.staSetApChl(m, &as<ChannelValue>(v)); },
       {INT_FIELD(ChannelValue, enabled), INT_FIELD(ChannelValue, channel)}},
      {"KEY", sizeof(KeyValue), [](staCom& c, int m, void* v) { return c.staSetKey(m, &as<KeyValue>(v)); },
       {INT_FIELD(KeyValue, format), INT_FIELD(KeyValue, index), TEXT_FIELD(KeyValue, key)}},
      {"APKEY", sizeof(KeyValue), [](staCom& c, int m, void* v) { return c.staSetApKey(m, &as<KeyValue>(v)); },
       {INT_FIELD(KeyValue, format), INT_FIELD(KeyValue, index), TEXT_FIELD(KeyValue, key)}},
      {"WBGR", sizeof(RateValue), [](staCom& c, int m, void* v) { return c.staSetWbgr(m, &as<RateValue>(v)); },
       {INT_FIELD(RateValue, mode), INT_FIELD(RateValue, rate)}},
      {"APWBGR", sizeof(RateValue), [](staCom& c, int m, void* v) { return c.staSetApWbgr(m, &as<RateValue>(v)); },
       {INT_FIELD(RateValue, mode), INT_FIELD(RateValue, rate)}},
      {"NIP", sizeof(NetAddressValue), [](staCom& c, int m, void* v) { return c.staSetNip(m, &as<NetAddressValue>(v)); },
       {INT_FIELD(NetAddressValue, mode), TEXT_FIELD(NetAddressValue, address), TEXT_FIELD(NetAddressValue, mask),
        TEXT_FIELD(NetAddressValue, gateway), TEXT_FIELD(NetAddressValue, dns)}},
      {"APNIP", sizeof(NetAddressValue), [](staCom& c, int m, void* v) { return c.staSetApNip(m, &as<NetAddressValue>(v)); },
       {INT_FIELD(NetAddressValue, mode), TEXT_FIELD(NetAddressValue, address), TEXT_FIELD(NetAddressValue, mask),
        TEXT_FIELD(NetAddressValue, gateway), TEXT_FIELD(NetAddressValue, dns)}},
      {"UART", sizeof(UART_SQ), [](staCom& c, int m, void* v) { return c.staSetUart(m, &as<UART_SQ>(v)); },
       {INT_FIELD(UART_SQ, baud), INT_FIELD(UART_SQ, ByteSize), INT_FIELD(UART_SQ, stopBits), INT_FIELD(UART_SQ, parity)}},
      {"ATRM", sizeof(AutoLinkValue), [](staCom& c, int m, void* v) { return c.staSetAtrm(m, &as<AutoLinkValue>(v)); },
       {INT_FIELD(AutoLinkValue, protocol), INT_FIELD(AutoLinkValue, role), {FieldKind::HostOrTimeout, 0, 0},
        INT_FIELD(AutoLinkValue, port)}},
      {"WEBS", sizeof(WebServerValue), [](staCom& c, int m, void* v) { return c.staSetWebs(m, &as<WebServerValue>(v)); },
       {INT_FIELD(WebServerValue, enabled), INT_FIELD(WebServerValue, port)}},
      {"IGMPIP", sizeof(MulticastValue), [](staCom& c, int m, void* v) { return c.staSetIgmpIp(m, &as<MulticastValue>(v)); },
       {INT_FIELD(MulticastValue, enabled), INT_FIELD(MulticastValue, mode), TEXT_FIELD(MulticastValue, address),
        INT_FIELD(MulticastValue, first), INT_FIELD(MulticastValue, second)}},
      {"AODCFG", sizeof(AodvValue), [](staCom& c, int m, void* v) { return c.staSetAodCfg(m, &as<AodvValue>(v)); },
       {INT_FIELD(AodvValue, gateway), INT_FIELD(AodvValue, gratuitous), INT_FIELD(AodvValue, destOnly),
        INT_FIELD(AodvValue, rrepAck), INT_FIELD(AodvValue, signal)}},
      {"WWPS", sizeof(WpsValue), [](staCom& c, int m, void* v) { return c.staSetWwps(m, &as<WpsValue>(v)); },
       {INT_FIELD(WpsValue, enabled), TEXT_FIELD(WpsValue, pin)}},
      {"DDNS", sizeof(DdnsValue), [](staCom& c, int m, void* v) { return c.staSetDdns(m, &as<DdnsValue>(v)); },
       {INT_FIELD(DdnsValue, enabled), TEXT_FIELD(DdnsValue, user), TEXT_FIELD(DdnsValue, password)}},
      {"AOLM", sizeof(AlwaysOnlineValue), [](staCom& c, int m, void* v) { return c.staSetAolm(m, &as<AlwaysOnlineValue>(v)); },
       {INT_FIELD(AlwaysOnlineValue, enabled), TEXT_FIELD(AlwaysOnlineValue, ssid), INT_FIELD(AlwaysOnlineValue, encrypt),
        TEXT_FIELD(AlwaysOnlineValue, key)}},
      {"&UPDM", sizeof(int), [](staCom& c, int m, void* v) { return c.staUpdateMode(m, &as<int>(v)); }, {anInt}},
      {"&UPDP", sizeof(int), [](staCom& c, int m, void* v) { return c.staUpdateParams(m, &as<int>(v)); }, {anInt}},
  };
  return verbs;
}

// A verb of the parameter table whose value is one integer or one text.
ParamVerb plainVerb(const config::ParamRow& row, bool accessPoint) {
  // The access-point name is used only when paramVerbs has checked that the row has one.
  const char* name = accessPoint ? row.apText : row.text;
  if (row.kind == config::ValueKind::Text) {
    // The single text field spans the whole wire.capacity buffer, so at most capacity - 1
    // characters are accepted.
    const link::TextWire wire = accessPoint ? row.textRule.apWire : row.textRule.wire;
    return {name, wire.capacity,
            [wire](staCom& c, int m, void* v) { return c.staParamText(wire, m, static_cast<char*>(v)); },
            {{FieldKind::Text, 0, wire.capacity}}};
  }
  const link::IntWire wire = accessPoint ? row.intRule.apWire : row.intRule.wire;
  // Any integer format other than Decimal and Hex4Lower is treated as Hex2.
  const FieldKind kind = wire.text == link::IntText::Decimal     ? FieldKind::Decimal
                         : wire.text == link::IntText::Hex4Lower ? FieldKind::Hex4
                                                                 : FieldKind::Hex2;
  return {name, sizeof(int), [wire](staCom& c, int m, void* v) { return c.staParamInt(wire, m, static_cast<int*>(v)); },
          {{kind, 0, 0}}};
}

// Every verb of the parameter table in its order (each followed by its
// access-point variant), then the update verbs.
const std::vector<ParamVerb>& paramVerbs() {
  static const std::vector<ParamVerb> verbs = [] {
    std::vector<ParamVerb> all;
    // Copies the entry of specialVerbs with this name. A name with no entry adds nothing.
    auto special = [&all](const char* name) {
      for (const ParamVerb& v : specialVerbs())
        if (v.verb == name) all.push_back(v);
    };
    for (const config::ParamRow& row : config::paramRows()) {
      if (row.verb == config::Verb::WorkType) continue;  // WPRT again, in another field of the record
      for (bool accessPoint : {false, true}) {
        // A row without an access-point name yields only its station verb.
        if (accessPoint && !row.apText) continue;
        if (row.kind == config::ValueKind::Special)
          special(accessPoint ? row.apText : row.text);
        else
          all.push_back(plainVerb(row, accessPoint));
      }
    }
    // The update verbs are appended last, after every table verb, so they also come last in the
    // `verbs` listing.
    special("&UPDM");
    special("&UPDP");
    return all;
  }();
  return verbs;
}

// The name is taken by value so it can be upper-cased in place: "bssid" finds "BSSID". The
// returned pointer points into a static vector and stays valid.
const ParamVerb* findVerb(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const ParamVerb& v : paramVerbs()) {
    if (name == v.verb) return &v;
  }
  return nullptr;
}

// strtol allows leading whitespace and a sign, and in base 16 an optional "0x". Text that is
// empty, has trailing characters, sets errno (ERANGE) or falls outside 32 bits is refused. For
// example, "12a" in base 10 stops at 'a'; "ff" in base 16 gives 255.
bool parseInt(const std::string& text, int base, int& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, base);
  if (*end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

// Stores one command-line argument into a field; false when it does not fit.
// Numeric fields sit at int-aligned offsets of their record, but text fields
// do not: only numeric kinds are read or written as an int, through memcpy.
bool storeNumber(const Field& field, const std::string& text, int base, unsigned char* value) {
  int number = 0;
  if (!parseInt(text, base, number)) return false;
  std::memcpy(value + field.offset, &number, sizeof number);
  return true;
}

int loadNumber(const Field& field, const unsigned char* value) {
  int number = 0;
  std::memcpy(&number, value + field.offset, sizeof number);
  return number;
}

// Returns false on text that does not parse or does not fit. runSet turns that into
// kAtInvalidParameters before anything is sent.
bool storeField(const Field& field, const std::string& text, unsigned char* value) {
  switch (field.kind) {
    case FieldKind::Decimal: return storeNumber(field, text, 10, value);
    case FieldKind::Hex4:
    case FieldKind::Hex2: return storeNumber(field, text, 16, value);
    case FieldKind::Text:
      // With a field size of 33, at most 32 characters fit beside the copied terminator. An
      // embedded NUL is refused because it would silently cut the text short.
      if (text.size() >= field.size || text.find('\0') != std::string::npos) return false;
      std::memcpy(value + field.offset, text.c_str(), text.size() + 1);
      return true;
    case FieldKind::Mac:
      return text::hexBytes(text, value + field.offset, 6);
    case FieldKind::HostOrTimeout: {
      // This relies on role being stored before this field: it comes earlier in ATRM's field list.
      // So "set ATRM 0 1 30" stores role 1, then parses "30" as the timeout; with role 0 the text
      // is copied as the host.
      auto& link = *reinterpret_cast<link::AutoLinkValue*>(value);
      if (link.role != 0) return parseInt(text, 10, link.timeout);
      if (text.size() >= sizeof link.host) return false;
      std::memcpy(link.host, text.c_str(), text.size() + 1);
      return true;
    }
  }
  return false;
}

std::string showField(const Field& field, const unsigned char* value) {
  // Large enough for any of the hex formats below plus the terminator.
  char buffer[16];
  switch (field.kind) {
    case FieldKind::Decimal: return std::to_string(loadNumber(field, value));
    case FieldKind::Hex4: std::snprintf(buffer, sizeof buffer, "%04x", loadNumber(field, value)); return buffer;
    case FieldKind::Hex2: std::snprintf(buffer, sizeof buffer, "%02X", loadNumber(field, value)); return buffer;
    case FieldKind::Text: {
      const char* text = reinterpret_cast<const char*>(value + field.offset);
      // strnlen keeps the read inside the field when the module filled it with no terminator.
      return std::string(text, strnlen(text, field.size));
    }
    case FieldKind::Mac: {
      std::string mac;
      for (int i = 0; i < 6; ++i) {
        std::snprintf(buffer, sizeof buffer, "%02X", value[field.offset + i]);
        mac += buffer;
      }
      return mac;
    }
    case FieldKind::HostOrTimeout: {
      const auto& link = *reinterpret_cast<const link::AutoLinkValue*>(value);
      // The same role rule as in storeField decides which member is shown.
      return link.role != 0 ? std::to_string(link.timeout) : std::string(link.host, strnlen(link.host, sizeof link.host));
    }
  }
  return {};
}

// The record is zero-filled with eight bytes beyond valueSize, so every field left out of `set`
// stays 0 or empty text.
std::vector<unsigned char> clearedValue(const ParamVerb& verb) { return std::vector<unsigned char>(verb.valueSize + 8, 0); }

int runGet(CliContext& context) {
  if (context.args.size() != 1) {
    context.err << "torvix-cli: get takes one VERB\n";
    return kUsageError;
  }
  const ParamVerb* verb = findVerb(context.args[0]);
  if (!verb) {
    context.err << "torvix-cli: unknown parameter " << context.args[0] << "\n";
    return kUsageError;
  }
  std::vector<unsigned char> value = clearedValue(*verb);
  const int result = verb->operation(context.client, link::kParamQuery, value.data());
  // A failure code from the query is returned as it is, and nothing is printed.
  if (result != kAtOk) return result;
  std::string line;
  for (const Field& field : verb->fields) {
    // A comma goes before every field but the first, even when the first shows as empty text. For
    // example, CHL with enabled 1 and channel 6 prints "1,6"; an empty first text followed by 5
    // prints ",5".
    if (!line.empty() || &field != &verb->fields.front()) line += ",";
    line += showField(field, value.data());
  }
  context.out << line << "\n";
  return kAtOk;
}

int runSet(CliContext& context) {
  std::vector<std::string> values;
  bool save = false;
  // --save may appear anywhere among the arguments; every other argument is positional.
  for (const std::string& a : context.args) {
    if (a == "--save") {
      save = true;
    } else {
      values.push_back(a);
    }
  }
  if (values.size() < 2) {
    context.err << "torvix-cli: set takes a VERB and its VALUE...\n";
    return kUsageError;
  }
  const ParamVerb* verb = findVerb(values[0]);
  if (!verb) {
    context.err << "torvix-cli: unknown parameter " << values[0] << "\n";
    return kUsageError;
  }
  // Fewer values than fields is allowed and the rest stay zero, but one more than the fields is a
  // usage error.
  if (values.size() - 1 > verb->fields.size()) {
    context.err << "torvix-cli: " << verb->verb << " takes at most " << verb->fields.size() << " values\n";
    return kUsageError;
  }
  std::vector<unsigned char> value = clearedValue(*verb);
  for (std::size_t i = 1; i < values.size(); ++i) {
    // values[0] is the verb, so values[i] fills field i - 1. The first value that does not fit
    // stops the command before the module is contacted.
    if (!storeField(verb->fields[i - 1], values[i], value.data())) return kAtInvalidParameters;
  }
  return verb->operation(context.client, save ? link::kParamSetAndSave : link::kParamSet, value.data());
}

int runSave(CliContext& context) { return context.client.staSaveParams(); }
int runFactoryReset(CliContext& context) { return context.client.staFactoryReset(); }

}  // namespace

void registerParamCommands(Registry& registry) {
  std::string verbs;
  // Building the help text calls paramVerbs, so the verb table is built when the commands are
  // registered.
  for (const ParamVerb& v : paramVerbs()) verbs += (verbs.empty() ? "" : " ") + std::string(v.verb);
  registry.add({"get", "VERB", "print a parameter's value, fields separated by commas", true, runGet});
  registry.add({"set", "VERB VALUE... [--save]", "set a parameter (--save also stores it in flash)", true, runSet});
  registry.add({"save", "", "store the working parameters in the module's flash (PMTF)", true, runSave});
  registry.add({"factory-reset", "", "restore the module's factory parameters (RSTF)", true, runFactoryReset});
  registry.add({"verbs", "", "parameters: " + verbs, false, [](CliContext& c) {
                  for (const ParamVerb& v : paramVerbs()) c.out << v.verb << "\n";
                  return int{kAtOk};
                }});
}

}  // namespace torvix::cli
