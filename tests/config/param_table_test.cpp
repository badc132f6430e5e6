// The parameter table against the other parties that know the verbs: the AT
// codec's verb table (identifiers and texts), the command client (which
// values it refuses to send), the protocol's definition of the plain verbs
// (which the simulated module builds from the table), and the table's
// other readers.
#include <gtest/gtest.h>

#include <modsim/ParamStore.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "AtProtocol.h"
#include "Catalogue.h"
#include "Forms.h"
#include "ParamTable.h"
#include "ProfileKeys.h"
#include "StaComClient.h"
#include "ValueText.h"
#include "staCom.h"

namespace torvix::config {
namespace {

TEST(ParamTable, IdentifiersNameTheVerbsTheCodecSends) {
  for (const ParamRow& row : paramRows()) {
    SCOPED_TRACE(row.text);
    ASSERT_NE(link::VerbText(link::VerbIndex(row.paramId)), nullptr);
    EXPECT_STREQ(link::VerbText(link::VerbIndex(row.paramId)), row.text);
    if (row.apText) {
      ASSERT_NE(link::VerbText(link::VerbIndex(row.apParamId)), nullptr);
      EXPECT_STREQ(link::VerbText(link::VerbIndex(row.apParamId)), row.apText);
    } else {
      EXPECT_EQ(row.apParamId, 0);
    }
    if (row.kind != ValueKind::Special) {
      EXPECT_EQ(row.special, nullptr);
    }
  }
}

// What the row's check says of a value is what the command client does
// with it: it refuses exactly the values the check refuses (result 4), and
// tries to send the others (an unopened link then gives 204).
TEST(ParamTable, CheckPredictsWhatTheClientRefusesToSend) {
  struct Case {
    const char* name;
    Verb verb;
    void (*set)(ModuleConfig&);
    int expected;
  };
  const Case cases[] = {
      {"ssid", Verb::SSID, [](ModuleConfig& c) { copyText(c.ssid, "net"); }, kAtOk},
      {"ssid quote", Verb::SSID, [](ModuleConfig& c) { copyText(c.ssid, "a\"b"); }, kAtInvalidParameters},
      {"ssid line feed", Verb::SSID, [](ModuleConfig& c) { copyText(c.ssid, "a\nb"); }, kAtInvalidParameters},
      {"bare name quote", Verb::DNS, [](ModuleConfig& c) { copyText(c.localDomainName, "a\"b"); },
       kAtInvalidParameters},
      {"bare name in quotes", Verb::DNS, [](ModuleConfig& c) { copyText(c.localDomainName, "\"ab\""); }, kAtOk},
      {"bare name comma", Verb::DNAME, [](ModuleConfig& c) { copyText(c.m_advance.deviceName, "a,b"); }, kAtOk},
      {"bare name return", Verb::DNS, [](ModuleConfig& c) { copyText(c.localDomainName, "a\rb"); },
       kAtInvalidParameters},
      {"password", Verb::PASS, [](ModuleConfig& c) { copyText(c.m_advance.systemPassword, "12\"456"); },
       kAtInvalidParameters},
      {"key quote", Verb::KEY, [](ModuleConfig& c) { copyText(c.KeyType.key, "k\"ey"); }, kAtInvalidParameters},
      {"key", Verb::KEY, [](ModuleConfig& c) { copyText(c.KeyType.key, "k,ey"); }, kAtOk},
      {"static address quote", Verb::NIP,
       [](ModuleConfig& c) {
         c.netAddress.mode = 1;
         copyText(c.netAddress.mask, "255\"");
       },
       kAtInvalidParameters},
      {"dhcp keeps addresses", Verb::NIP,
       [](ModuleConfig& c) {
         c.netAddress.mode = 0;
         copyText(c.netAddress.mask, "255\"");
       },
       kAtOk},
      {"client host quote", Verb::ATRM, [](ModuleConfig& c) { copyText(c.autoLink.host, "h\""); },
       kAtInvalidParameters},
      {"server time-out", Verb::ATRM,
       [](ModuleConfig& c) {
         c.autoLink.role = 1;
         setAutoLinkTimeout(c.autoLink, 34);
       },
       kAtOk},
      {"pin comma", Verb::WWPS,
       [](ModuleConfig& c) {
         c.m_advance.wps.mode = 1;
         copyText(c.m_advance.wps.pin, "12,4");
       },
       kAtInvalidParameters},
      {"pin quote", Verb::WWPS,
       [](ModuleConfig& c) {
         c.m_advance.wps.mode = 1;
         copyText(c.m_advance.wps.pin, "12\"4");
       },
       kAtInvalidParameters},
      {"push button", Verb::WWPS, [](ModuleConfig& c) { copyText(c.m_advance.wps.pin, "12,4"); }, kAtOk},
      {"ddns password comma", Verb::DDNS,
       [](ModuleConfig& c) {
         c.m_advance.ddns.enable = 1;
         copyText(c.m_advance.ddns.password, "p,w");
       },
       kAtInvalidParameters},
      {"always online key comma", Verb::AOLM,
       [](ModuleConfig& c) {
         c.m_advance.alwaysOnline.enable = 1;
         copyText(c.m_advance.alwaysOnline.key, "1234,678");
       },
       kAtInvalidParameters},
      {"multicast address comma", Verb::IGMPIP,
       [](ModuleConfig& c) {
         c.m_advance.multicast.enabled = 1;
         copyText(c.m_advance.multicast.address, "224,0");
       },
       kAtInvalidParameters},
      {"number", Verb::ENCRY, [](ModuleConfig& c) { c.encry = 4; }, kAtOk},
  };
  link::staCom com;
  StaComClient client(com);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleConfig config;
    clearConfig(config);
    c.set(config);
    EXPECT_EQ(checkValue(c.verb, config), c.expected);
    const int sent = client.param(c.verb, false, kParamSet, config, 0);
    EXPECT_EQ(sent, c.expected == kAtOk ? kAtSendFailed : kAtInvalidParameters);
  }
}

// The verbs of one number or one text as the protocol defines them and a
// module holds them: AT name, command identifier, the models carrying the
// verb, the values it takes and its factory value. Written out here, not
// taken from the table, so the simulated module (which builds these verbs
// from the table) is checked against the protocol.
struct ProtocolVerb {
  const char* name;
  int identifier;
  std::vector<int> models;
  const char* low;         // smallest value taken (numbers), or nullptr
  const char* high;        // largest value taken, or the longest text
  const char* beyond;      // a value refused: past the bounds or too long
  const char* factory;
};

const std::vector<int> kAllTypes{1, 2, 4, 5, 6, 7, 8, 9, 10};
const std::string k32(32, 'x');
const std::string k31(31, 'x');

std::vector<ProtocolVerb> protocolVerbs() {
  const std::string q32 = "\"" + k32 + "\"";
  static const std::string quoted32 = q32, quoted33 = "\"" + k32 + "x\"", bare32 = k32, bare33 = k32 + "x",
                           bare31 = k31;
  return {
      {"SSID", 0x80, kAllTypes, nullptr, quoted32.c_str(), quoted33.c_str(), "\"module\""},
      {"APSSID", 0x46, {7, 10}, nullptr, quoted32.c_str(), quoted33.c_str(), "\"module-ap\""},
      {"CHLL", 0x83, {1, 2, 4, 5, 6, 7, 9, 10}, "0000", "3fff", "4000", "1fff"},
      {"ENCRY", 0x84, kAllTypes, "0", "8", "9", "0"},
      {"APENCRY", 0x48, {7, 10}, "0", "8", "9", "0"},
      {"WPRT", 0x86, kAllTypes, "0", "2", "3", "0"},
      {"ATM", 0x8A, kAllTypes, "0", "1", "2", "1"},
      {"WATC", 0x8C, kAllTypes, "0", "1", "2", "0"},
      {"ATPT", 0x8D, {1, 2, 4, 5, 6, 7, 9}, "0", "10000", "10001", "100"},
      {"ATLT", 0x8E, {1, 2, 4, 5, 6, 7, 8, 9}, "32", "1024", "31", "1024"},
      {"ESPC", 0x8F, {1, 2, 4, 5, 6, 7, 9}, "00", "FF", "100", "2B"},
      {"ESPT", 0x90, {1, 2, 4, 5, 6, 7, 9}, "100", "10000", "99", "1000"},
      {"IOM", 0x92, {1, 2, 4, 5, 6, 7, 9, 10}, "0", "2", "3", "0"},
      {"CMDM", 0x93, {1, 2, 4, 5, 6, 7, 9, 10}, "0", "1", "2", "0"},
      {"WARM", 0x94, kAllTypes, "0", "1", "2", "0"},
      {"WARC", 0x95, {1, 2, 4, 5, 6, 7, 9, 10}, "0", "255", "256", "0"},
      {"PPPUSER", 0x9A, {2}, nullptr, quoted32.c_str(), quoted33.c_str(), "\"\""},
      {"PPPPASS", 0x9B, {2}, nullptr, quoted32.c_str(), quoted33.c_str(), "\"\""},
      {"BRDSSID", 0x9E, {6, 7, 8, 10}, "0", "1", "2", "1"},
      {"DNS", 0x9F, {6, 7, 8, 10}, nullptr, bare31.c_str(), bare32.c_str(), "module"},
      {"WPSM", 0xA0, {7, 8, 10}, "0", "1", "2", "0"},
      {"WREG", 0xA1, {8}, "0", "7", "8", "0"},
      {"UPNP", 0xA4, {8}, "0", "1", "2", "0"},
      {"DNAME", 0xA5, {8}, nullptr, bare32.c_str(), bare33.c_str(), "module"},
      {"PORTM", 0xA7, {8}, "0", "2", "3", "0"},
  };
}

// A version the simulated module reads as each model type.
const char* versionOf(int type) {
  switch (type) {
    case 2: return "H1.00.00.0001,F1.03.00";
    case 4: return "H1.00.00.0001,F1.03.d1";
    case 5: return "H1.00.00.0001,F1.03.e3";
    case 6: return "H1.00.00.0001,F1.05.00";
    case 7: return "H1.00.00.0001,F6.10";
    case 8: return "H1.00.00.0001,F6.30.00";
    case 9: return "H1.00.00.0001,G1.01";
    case 10: return "H1.00.00.0001,G1.02";
    default: return "H1.00.00.0001,F1.01.00";
  }
}

TEST(ProtocolGolden, SimulatedModulesHoldThePlainVerbsAsTheProtocolDefinesThem) {
  for (const ProtocolVerb& verb : protocolVerbs()) {
    SCOPED_TRACE(verb.name);
    bool found = false;
    for (const ParamRow& row : paramRows()) {
      if (row.text == std::string(verb.name)) {
        EXPECT_EQ(row.paramId, verb.identifier);
        found = true;
      }
      if (row.apText && row.apText == std::string(verb.name)) {
        EXPECT_EQ(row.apParamId, verb.identifier);
        found = true;
      }
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(modsim::isParameterVerb(verb.name));
    for (int type : kAllTypes) {
      SCOPED_TRACE(type);
      modsim::ParamStore store(versionOf(type));
      ASSERT_EQ(store.modelType(), type);
      const bool carried = std::find(verb.models.begin(), verb.models.end(), type) != verb.models.end();
      ASSERT_EQ(store.supports(verb.name), carried);
      if (!carried) continue;
      EXPECT_EQ(store.get(verb.name), verb.factory);
      if (verb.low) {
        EXPECT_EQ(store.set(verb.name, verb.low, false), 0);
        EXPECT_EQ(store.get(verb.name), verb.low);
      }
      EXPECT_EQ(store.set(verb.name, verb.high, true), 0);
      EXPECT_EQ(store.flashValue(verb.name), verb.high);
      EXPECT_EQ(store.set(verb.name, verb.beyond, false), modsim::kErrBadArgument);
      EXPECT_EQ(store.get(verb.name), verb.high);
    }
  }
  // The interface mode also on the firmware of models 7 and 10 that carries it.
  for (const char* version : {"H1.00.00.0001,F6.20", "H1.00.00.0001,F6.20.ab"})
    EXPECT_EQ(modsim::ParamStore(version).get("PORTM"), "0") << version;
  // Numbers come back in the verb's form: the channel list in four
  // lower-case digits, the escape character in two upper-case ones.
  modsim::ParamStore store(versionOf(1));
  EXPECT_EQ(store.set("CHLL", "A", false), 0);
  EXPECT_EQ(store.get("CHLL"), "000a");
  EXPECT_EQ(store.set("ESPC", "1b", false), 0);
  EXPECT_EQ(store.get("ESPC"), "1B");
  EXPECT_EQ(store.set("SSID", "bare", false), 0);
  EXPECT_EQ(store.get("SSID"), "\"bare\"");
  EXPECT_EQ(store.set("WPRT", "-1", false), modsim::kErrBadArgument);
}

// Every plain row reaches each reader that its parts name: its profile key
// is among the keys, written and read for the types it names; its pass
// models walk it; the simulated module answers its AT name with its factory
// value; its control is generated on the pages and dialogs it names.
TEST(ParamTable, EveryPlainRowReachesTheReadersItsPartsName) {
  for (const ParamRow& row : paramRows()) {
    SCOPED_TRACE(row.text);
    if (!isPlain(row)) {
      EXPECT_EQ(row.profile.key, nullptr);
      EXPECT_EQ(row.module.models, 0u);
      EXPECT_EQ(row.widget.kind, WidgetKind::None);
      continue;
    }
    if (row.profile.key) {
      int count = 0;
      for (const ProfileKey& key : profileKeys()) {
        if (!key.key || std::string(key.key) != row.profile.key || std::string(key.section) != row.profile.section)
          continue;
        ++count;
        EXPECT_EQ(key.verb, row.verb);
        EXPECT_EQ(key.offset, row.offset);
        EXPECT_EQ(key.check, row.profile.check);
      }
      EXPECT_EQ(count, 1);
    }
    for (int type = 1; type <= 10; ++type) {
      if ((row.passModels & modelBit(type)) == 0 || modelVerbs(type, false).empty()) continue;
      const auto verbs = modelVerbs(type, false);
      EXPECT_NE(std::find(verbs.begin(), verbs.end(), row.verb), verbs.end()) << type;
    }
    for (int type = 1; type <= 10; ++type) {
      if (type == 3) continue;  // no firmware of the simulated module reports it
      const modsim::ParamStore store(versionOf(type));
      if (row.module.models & modelBit(type)) {
        EXPECT_EQ(store.get(row.text), row.module.factory) << type;
      }
      if (row.module.apModels & modelBit(type)) {
        EXPECT_EQ(store.get(row.apText), row.module.apFactory) << type;
      }
      if (row.module.models & modelBit(type)) {
        ModuleConfig config;
        clearConfig(config);
        EXPECT_TRUE(parseValue(row.verb, store.get(row.text), config)) << type;
      }
    }
    if (row.widget.kind == WidgetKind::None) continue;
    for (int kind = 0; kind <= static_cast<int>(AdvanceKind::CAdvanceTesk); ++kind) {
      const bool named = row.widget.place == WidgetPlace::AdvanceDialog && (row.widget.forms & (1u << kind));
      const auto rows = generatedControls(static_cast<AdvanceKind>(kind));
      EXPECT_EQ(std::find(rows.begin(), rows.end(), &row) != rows.end(), named) << kind;
    }
    for (int kind = 0; kind < static_cast<int>(PageKind::None); ++kind) {
      const bool named = row.widget.place == WidgetPlace::BasicPage && (row.widget.forms & (1u << kind));
      const auto rows = generatedControls(static_cast<PageKind>(kind));
      EXPECT_EQ(std::find(rows.begin(), rows.end(), &row) != rows.end(), named) << kind;
    }
  }
}

// Each profile key's field lies inside the field of the verb its row names,
// so a key and its parameter cannot drift apart; only the model type has no
// verb; every key is read for the types it is written for (the work-type
// models read their addresses in a step of their own).
TEST(ProfileKeyTable, KeysLieInsideTheirVerbsFieldsAndAreReadWhereWritten) {
  for (const ProfileKey& key : profileKeys()) {
    if (key.key == nullptr) continue;
    SCOPED_TRACE(key.key);
    EXPECT_EQ(key.verb == Verb::Count, std::string(key.key) == "Version");
    const bool hasField = key.check != KeyCheck::Special || key.offset != 0;
    if (key.verb != Verb::Count && hasField) {
      const ParamRow& row = paramRow(key.verb);
      const std::size_t width = key.form == KeyForm::Text ? key.capacity : sizeof(int);
      EXPECT_GE(key.offset, row.offset);
      // A text verb may compare fewer bytes than its field holds.
      const std::size_t fieldSize = row.kind == ValueKind::Text ? std::max(row.size, row.textRule.capacity) : row.size;
      EXPECT_LE(key.offset + width, row.offset + fieldSize);
    }
    for (ModelType type = 1; type <= 10; ++type) {
      const bool stepReadsIt = type >= 6 && std::strcmp(key.section, "Net Set") == 0;
      if (key.written.has(type)) {
        EXPECT_TRUE(key.read.has(type) || stepReadsIt) << type;
      }
    }
  }
}

}  // namespace
}  // namespace torvix::config
