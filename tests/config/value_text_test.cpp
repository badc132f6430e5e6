// Parameter values as text: what the CLI prints reads back to the same
// record, and malformed values leave the record untouched.
#include <gtest/gtest.h>

#include <cstring>

#include "FakeClient.h"
#include "ValueText.h"
#include "SameConfig.h"

namespace torvix::config {
namespace {

// Checks the text form of parameter values, verb by verb. The first test walks every verb, formats
// a filled record with formatValue, parses that text into a cleared record with parseValue, and
// uses fieldDiffers to compare the two. The second test feeds malformed texts to parseValue and
// expects each one to be refused with the record left equal to a copy taken beforehand. The last
// test spot-checks which verbs isAdvancedVerb marks as advanced.
TEST(ValueText, EveryVerbReadsBackWhatItPrints) {
  ModuleConfig m = testing::sampleModule();
  m.m_advance.bssid = {1, {0x00, 0x11, 0x22, 0xaa, 0xbb, 0xcc}};
  m.m_advance.channel = {1, 6};
  m.autoMode = 0;
  m.autoLink.role = 1;
  setAutoLinkTimeout(m.autoLink, 600);
  m.autoLink.port = 8899;
  m.m_advance.multicast = {1, 2, "224.0.0.1", 3, 4};
  m.m_advance.aodv = {1, 0, 1, 0, -70};
  m.m_advance.wps.mode = 1;
  copyText(m.m_advance.wps.pin, "12345678");
  m.m_advance.ddns.enable = 1;
  copyText(m.m_advance.ddns.user, "user");
  copyText(m.m_advance.ddns.password, "pw");
  m.m_advance.alwaysOnline = {1, "spare", 1, "12345678"};
  copyText(m.netAddress.pppUser, "ppp");
  // Casting the indices 0 to Count-1 to Verb reaches every verb only if Verb's values run
  // contiguously from 0; SCOPED_TRACE labels any failure with the verb's name.
  for (int i = 0; i < static_cast<int>(Verb::Count); ++i) {
    const Verb verb = static_cast<Verb>(i);
    SCOPED_TRACE(verbInfo(verb).text);
    const std::string text = formatValue(verb, m);
    ModuleConfig back;
    // The target is cleared first, so a match has to come from what parseValue wrote and not from
    // values left in the record.
    clearConfig(back);
    // ASSERT ends the whole test at the first printed text that fails to parse, because comparing
    // fields after a failed parse would say nothing.
    ASSERT_TRUE(parseValue(verb, text, back)) << text;
    EXPECT_FALSE(fieldDiffers(verb, m, back)) << text;
  }
}

TEST(ValueText, MalformedValuesAreRefusedAndChangeNothing) {
  struct Row {
    Verb verb;
    const char* text;
  };
  // Each row pairs a verb with a text that must be refused; some verbs get several cases, such as
  // ENCRY with a digit, a letter and an empty string.
  const Row rows[] = {
      {Verb::SSID, "\"123456789012345678901234567890123\""},  // 33 characters
      {Verb::ENCRY, "9"},
      {Verb::ENCRY, "x"},
      {Verb::ENCRY, ""},
      {Verb::BSSID, "1,00112233445"},
      {Verb::BSSID, "1,00112233445g"},
      {Verb::BSSID, "2"},
      {Verb::CHL, "1,15"},
      {Verb::CHLL, "4000"},
      {Verb::KEY, "0,0"},
      {Verb::KEY, "2,0,\"k\""},
      {Verb::NIP, "1"},
      {Verb::NIP, "1,\"a\",\"b\""},
      {Verb::UART, "115200,0,0"},
      {Verb::ATRM, "0,1,abc,80"},
      {Verb::ATRM, "0,0,\"h\",65536"},
      {Verb::ESPC, "G0"},
      {Verb::ESPC, "1"},
      {Verb::WEBS, "1,0"},
      {Verb::PASS, "1234567"},
      {Verb::AODCFG, "1,1,1,1,-101"},
      {Verb::WREG, "8"},
      {Verb::AOLM, "1,ssid,1"},
      {Verb::DDNS, "1,only-user"},
      {Verb::WorkType, "3"},
  };
  for (const Row& r : rows) {
    ModuleConfig m = testing::sampleModule();
    // The copy taken before parsing lets sameConfig show that a refused text changed nothing, not
    // even part of the record.
    const ModuleConfig before = m;
    EXPECT_FALSE(parseValue(r.verb, r.text, m)) << verbInfo(r.verb).text << "=" << r.text;
    EXPECT_TRUE(testing::sameConfig(m, before)) << verbInfo(r.verb).text << "=" << r.text;
  }
}

TEST(ValueText, AdvancedVerbs) {
  EXPECT_TRUE(isAdvancedVerb(Verb::UART));
  EXPECT_TRUE(isAdvancedVerb(Verb::PORTM));
  EXPECT_FALSE(isAdvancedVerb(Verb::SSID));
  EXPECT_FALSE(isAdvancedVerb(Verb::DNS));
  EXPECT_FALSE(isAdvancedVerb(Verb::PPPUSER));
}

}  // namespace
}  // namespace torvix::config
