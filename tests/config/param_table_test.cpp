// The parameter table against the other parties that know the verbs: the AT
// codec's verb table (identifiers and texts), the command client (which
// values it refuses to send) and the simulated module (its verbs and the
// values it holds from the factory).
#include <gtest/gtest.h>

#include <modsim/ParamStore.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "AtProtocol.h"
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
    if (row.kind != ValueKind::Special) EXPECT_EQ(row.special, nullptr);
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

// Every verb of the table is a parameter of the simulated module, and what
// each model holds from the factory reads as a value of the verb.
TEST(ParamTable, SimulatedModulesHoldValuesOfEveryVerb) {
  for (const ParamRow& row : paramRows()) {
    EXPECT_TRUE(modsim::isParameterVerb(row.text)) << row.text;
    if (row.apText) EXPECT_TRUE(modsim::isParameterVerb(row.apText)) << row.apText;
  }
  for (const char* version : {"H1.00.00.0001,F1.01.00", "H1.00.00.0001,F1.03.00", "H1.00.00.0001,F1.03.d1",
                              "H1.00.00.0001,F1.05.00", "H1.00.00.0001,F6.20", "H1.00.00.0001,F6.30.00"}) {
    const modsim::ParamStore store(version);
    for (const ParamRow& row : paramRows()) {
      for (const char* verb : {row.text, row.apText}) {
        if (!verb || !store.supports(verb)) continue;
        ModuleConfig config;
        clearConfig(config);
        EXPECT_TRUE(parseValue(row.verb, store.get(verb), config)) << version << " " << verb << "=" << store.get(verb);
      }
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
      if (key.written.has(type)) EXPECT_TRUE(key.read.has(type) || stepReadsIt) << type;
    }
  }
}

}  // namespace
}  // namespace torvix::config
