// The parameter passes of the model pages: order, skip rules, what a write
// sends, and how failures end or continue a pass.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "FakeClient.h"
#include "Pages.h"

namespace torvix::config {
namespace {

using testing::FakeClient;
using testing::sampleModule;

// Each call is followed by one space, so the golden strings below end in a space and an empty list
// joins to "", e.g. {"SSID:0", "ATM:0"} gives "SSID:0 ATM:0 ".
std::string joined(const std::vector<std::string>& v) {
  std::ostringstream out;
  for (const auto& s : v) out << s << ' ';
  return out.str();
}

// Reads the fake module into the page, as Refresh does.
void refresh(BaseConfig& page, FakeClient& client) {
  page.setMode(kParamQuery);
  // ASSERT here returns only from this helper, so a failed read still lets the calling test go on
  // and fail later.
  ASSERT_EQ(page.parameterPass(client).code, 0);
  // Seeds the page's advanced copy from what was just read, so a later write whose advanced values
  // are untouched starts from the module's own values.
  page.advancedCopy() = page.deviceValues().m_advance;
  // Clears the read's calls so that a test sees only what its write sends.
  client.calls.clear();
}

// Collects the shown values with `edit` applied and writes them.
PassResult write(BaseConfig& page, FakeClient& client, const std::function<void(PageForm&)>& edit) {
  PageForm f = page.showValues();
  edit(f);
  // Every edit used by these tests must pass form validation; refusals such as the empty mask come
  // from the pass itself, as its precheck.
  auto msg = page.validateAndCollect(f);
  EXPECT_EQ(msg, std::nullopt);
  // The mode is set after collecting, so the next pass writes instead of reading.
  page.setMode(kParamSet);
  return page.parameterPass(client);
}

// Each entry is a verb and the mode it was called with, 2 for a query; the order, and which verbs
// appear, depend on the model type, the F6.20 firmware flag and the module's work type.
TEST(ReadPass, GoldenVerbListPerModel) {
  struct Row {
    ModelType type;
    bool f620;
    int workType;
    const char* expected;
  };
  const Row rows[] = {
      {1, false, 0,
       "SSID:2 ENCRY:2 KEY:2 NIP:2 ATLT:2 ATPT:2 BSSID:2 CHL:2 CHLL:2 WPRT:2 WBGR:2 WARM:2 WARC:2 ATM:2 ESPC:2 "
       "ESPT:2 WEBS:2 IOM:2 CMDM:2 UART:2 PASS:2 "},
      {2, false, 0,
       "SSID:2 ENCRY:2 KEY:2 NIP:2 ATLT:2 ATPT:2 BSSID:2 CHL:2 CHLL:2 WPRT:2 WBGR:2 WARM:2 WARC:2 ATM:2 ESPC:2 "
       "ESPT:2 WEBS:2 IOM:2 CMDM:2 UART:2 PASS:2 IGMPIP:2 "},
      {4, false, 0,
       "SSID:2 ENCRY:2 KEY:2 NIP:2 ATLT:2 ATPT:2 BSSID:2 CHL:2 CHLL:2 WPRT:2 WBGR:2 WARM:2 WARC:2 ATM:2 ESPC:2 "
       "ESPT:2 WEBS:2 IOM:2 CMDM:2 UART:2 PASS:2 AODCFG:2 "},
      {5, false, 0,
       "SSID:2 ENCRY:2 KEY:2 NIP:2 ATLT:2 ATPT:2 BSSID:2 CHL:2 CHLL:2 WPRT:2 WBGR:2 WARM:2 WARC:2 ATM:2 ESPC:2 "
       "ESPT:2 WEBS:2 IOM:2 CMDM:2 UART:2 PASS:2 "},
      {6, false, 0,
       "WPRT:2 SSID:2 ENCRY:2 KEY:2 NIP:2 ATLT:2 ATPT:2 BSSID:2 CHL:2 CHLL:2 WBGR:2 WARM:2 WARC:2 ATM:2 ESPC:2 "
       "ESPT:2 WEBS:2 IOM:2 CMDM:2 UART:2 PASS:2 "},
      {7, false, 0,
       "WPRT:2 SSID:2 KEY:2 NIP:2 ATLT:2 ATPT:2 BSSID:2 CHL:2 CHLL:2 WBGR:2 WARM:2 WARC:2 ATM:2 ESPC:2 ESPT:2 "
       "WEBS:2 IOM:2 CMDM:2 UART:2 PASS:2 WPSM:2 "},
      {7, true, 0,
       "WPRT:2 SSID:2 KEY:2 NIP:2 ATLT:2 ATPT:2 BSSID:2 CHL:2 CHLL:2 WBGR:2 WARM:2 WARC:2 ATM:2 ESPC:2 ESPT:2 "
       "WEBS:2 IOM:2 CMDM:2 UART:2 PASS:2 WPSM:2 PORTM:2 "},
      {7, false, 2,
       "WPRT:2 APSSID:2 APENCRY:2 APKEY:2 APNIP:2:force ATLT:2 ATPT:2 APCHL:2 CHLL:2 WBGR:2 ATM:2 ESPC:2 "
       "ESPT:2 WEBS:2 IOM:2 CMDM:2 UART:2 PASS:2 BRDSSID:2 DNS:2 "},
      {10, false, 0,
       "WPRT:2 SSID:2 KEY:2 NIP:2 BSSID:2 CHL:2 CHLL:2 WBGR:2 WARM:2 WARC:2 ATM:2 WEBS:2 IOM:2 CMDM:2 UART:2 "
       "PASS:2 WPSM:2 "},
      {8, false, 0,
       "WPRT:2 SSID:2 ENCRY:2 KEY:2 NIP:2 ATLT:2 BSSID:2 CHL:2 WBGR:2 WARM:2 ATM:2 WEBS:2 UART:2 PASS:2 WPSM:2 "
       "DDNS:2 AOLM:2 UPNP:2 DNAME:2 WREG:2 PORTM:2 WWPS:2 "},
      {8, false, 1,
       "WPRT:2 SSID:2 ENCRY:2 KEY:2 NIP:2:force ATLT:2 CHL:2 WATC:2 WBGR:2 ATM:2 WEBS:2 UART:2 PASS:2 "
       "DDNS:2 AOLM:2 UPNP:2 DNAME:2 WREG:2 PORTM:2 WWPS:2 "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.type) + (r.f620 ? " F6.20" : "") + " work type " + std::to_string(r.workType));
    FakeClient client;
    client.module = sampleModule();
    client.module.workType = r.workType;
    // The page kind comes from the model entry, but the model type must still be set on the page,
    // since several types share one page.
    auto page = makePage(modelEntry(r.type).page);
    page->setModelType(r.type);
    page->setPortModeFirmware(r.f620);
    page->setMode(kParamQuery);
    const PassResult result = page->parameterPass(client);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(joined(client.paramCalls()), r.expected);
    // Every pass here is bracketed by opening and closing the window, with the parameter calls in
    // between.
    EXPECT_EQ(client.calls.front(), "WLOPEN:0");
    EXPECT_EQ(client.calls.back(), "WLCLOSE");
  }
}

// Later reads depend on values read earlier in the same pass: an open security mode drops KEY, and
// the net type read as 1 adds WATC.
TEST(ReadPass, SkipRulesFollowTheValuesJustRead) {
  FakeClient client;
  client.module = sampleModule();
  client.module.encry = kOpen;  // no KEY
  client.module.autoMode = 0;   // ATRM is read
  client.module.m_advance.netType = 1;  // WATC is read
  BaseConfig page;
  page.setModelType(1);
  page.setMode(kParamQuery);
  ASSERT_EQ(page.parameterPass(client).code, 0);
  const std::string calls = joined(client.paramCalls());
  EXPECT_EQ(calls.find("KEY"), std::string::npos);
  EXPECT_NE(calls.find("WATC:2"), std::string::npos);
  EXPECT_NE(calls.find("ATRM:2"), std::string::npos);
  // The read values also land in the page's device values; "office" is the sample module's SSID.
  EXPECT_STREQ(page.deviceValues().ssid, "office");
}

TEST(WritePass, OnlyTheEditedSsidIsSent) {
  // Model 9 is left out of this loop; every listed type sends only SSID, with mode 0 for a set.
  for (ModelType type : {1, 2, 4, 5, 6, 7, 8, 10}) {
    SCOPED_TRACE(type);
    FakeClient client;
    client.module = sampleModule();
    auto page = makePage(modelEntry(type).page);
    page->setModelType(type);
    refresh(*page, client);
    const PassResult r = write(*page, client, [](PageForm& f) { f.ssid = "home"; });
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(joined(client.paramCalls()), "SSID:0 ");
    // A write that sends anything marks the page changed, and the fake module takes the new value.
    EXPECT_TRUE(page->changed());
    EXPECT_STREQ(client.module.ssid, "home");
  }
}

TEST(WritePass, NothingEditedSendsNothing) {
  FakeClient client;
  client.module = sampleModule();
  BaseConfig page;
  page.setModelType(1);
  refresh(page, client);
  EXPECT_EQ(write(page, client, [](PageForm&) {}).code, 0);
  EXPECT_TRUE(client.paramCalls().empty());
  // With no edits, no parameter call is sent and the page stays unchanged.
  EXPECT_FALSE(page.changed());
}

TEST(WritePass, WpaToOpenSendsEncryAndNoKey) {
  FakeClient client;
  client.module = sampleModule();
  BaseConfig page;
  page.setModelType(1);
  refresh(page, client);
  write(page, client, [](PageForm& f) {
    f.security = kOpen;
    f.key.clear();
  });
  EXPECT_EQ(joined(client.paramCalls()), "ENCRY:0 ");
  // After a successful send the page's device values follow what was written, so the stored key is
  // emptied along with the security mode.
  EXPECT_STREQ(page.deviceValues().KeyType.key, "");
}

TEST(WritePass, AdhocAndAutoLinkRules) {
  FakeClient client;
  client.module = sampleModule();
  BaseConfig page;
  page.setModelType(1);
  refresh(page, client);
  // Auto mode on with a server: ATM and ATRM go out.
  write(page, client, [](PageForm& f) {
    f.autoMode = true;
    f.protocol = 0;
    f.role = 1;
    f.timeout = "30";
    f.port = "8899";
  });
  EXPECT_EQ(joined(client.paramCalls()), "ATM:0 ATRM:0 ");
  client.calls.clear();
  // Ad hoc network type from the advanced copy: WPRT and WATC.
  page.advancedCopy().netType = 1;
  page.advancedCopy().adhocAutoCreate = 1;
  write(page, client, [](PageForm&) {});
  EXPECT_EQ(joined(client.paramCalls()), "WPRT:0 WATC:0 ");
}

TEST(WritePass, AccessPointWorkTypeUsesItsVerbsAndRules) {
  FakeClient client;
  client.module = sampleModule();
  CBaseConfigMorv page;
  page.setModelType(7);
  refresh(page, client);
  page.deviceValues().encry = kOpen;
  write(page, client, [](PageForm& f) {
    f.workType = 2;
    f.security = kOpen;
    f.ssid = "gate-ap";
    f.localDomainName = "gate";
  });
  // The security mode goes out although it equals the device value, because
  // the module was a station before; the key is not sent for OPEN.
  EXPECT_EQ(joined(client.paramCalls()), "WPRT:0 APSSID:0 APENCRY:0 DNS:0 ");
}

TEST(WritePass, PortModeOnlyForFirmwareExactlyF620) {
  for (bool f620 : {false, true}) {
    FakeClient client;
    client.module = sampleModule();
    CBaseConfigMorv page;
    page.setModelType(7);
    page.setPortModeFirmware(f620);
    // PORTM is read only with the F6.20 flag, so refresh reads it under the same condition as the
    // write.
    refresh(page, client);
    page.advancedCopy().portMode = 1;
    write(page, client, [](PageForm&) {});
    const std::string calls = joined(client.paramCalls());
    EXPECT_EQ(calls.find("PORTM") != std::string::npos, f620) << calls;
  }
}

TEST(WritePass, PppoeStaticAddressPrecheckSendsNothing) {
  FakeClient client;
  client.module = sampleModule();
  CBaseConPPPOE page;
  page.setModelType(2);
  refresh(page, client);
  const PassResult r = write(page, client, [](PageForm& f) {
    f.addressMode = 1;
    f.mask = "0.0.0.0";
  });
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.precheck, Msg::MaskEmpty);
  EXPECT_TRUE(client.calls.empty());
}

TEST(WritePass, PppoeAccountOnlyInPppoeMode) {
  FakeClient client;
  client.module = sampleModule();
  CBaseConPPPOE page;
  page.setModelType(2);
  refresh(page, client);
  // Address mode 2 sends NIP forced and then the account verbs; in the other modes PPPUSER and
  // PPPPASS stay unsent.
  write(page, client, [](PageForm& f) {
    f.addressMode = 2;
    f.pppUser = "u";
    f.pppPassword = "p";
  });
  EXPECT_EQ(joined(client.paramCalls()), "NIP:0:force PPPUSER:0 PPPPASS:0 ");
}

TEST(WritePass, FailureStopsThePassAndKeepsWhatWasWritten) {
  FakeClient client;
  client.module = sampleModule();
  BaseConfig page;
  page.setModelType(1);
  refresh(page, client);
  // The fake answers ATM with result 4, so the pass reports that code and stops there: ATRM, which
  // this edit would also send, never goes out.
  client.failures["ATM"] = 4;
  const PassResult r = write(page, client, [](PageForm& f) {
    f.ssid = "home";
    f.autoMode = true;
    f.protocol = 0;
    f.role = 0;
    f.host = "h";
    f.port = "1";
  });
  EXPECT_EQ(r.code, 4);
  // 138 is 0x8A, the identifier the protocol gives ATM.
  EXPECT_EQ(r.failedParamId, 138);
  EXPECT_EQ(joined(client.paramCalls()), "SSID:0 ATM:0 ");
  // The window is closed even after a failed write.
  EXPECT_EQ(client.calls.back(), "WLCLOSE");
  // SSID was written before the failure, so the page keeps the new value.
  EXPECT_STREQ(page.deviceValues().ssid, "home");
}

TEST(WritePass, WindowFailureGives200BeforeSending) {
  FakeClient client;
  client.windowOpenResult = 203;
  BaseConfig page;
  page.setModelType(1);
  page.setMode(kParamQuery);
  EXPECT_EQ(page.parameterPass(client).code, 200);
  EXPECT_TRUE(client.paramCalls().empty());
}

// Unlike the other passes, this one keeps sending after a refused value, reports the first result
// code, and leaves each refused verb's device value as it was.
TEST(TeskPass, GoesOnAfterRefusalsReportsTheFirstCodeAndRetriesFailures) {
  FakeClient client;
  client.module = sampleModule();
  CBaseConTesk page;
  page.setModelType(8);
  refresh(page, client);
  client.failures["SSID"] = 4;
  client.failures["PASS"] = 9;
  const auto edit = [](PageForm& f) {
    f.ssid = "home";
    f.autoMode = true;
    f.protocol = 1;
    f.role = 0;
    f.host = "h";
    f.port = "7";
  };
  PassResult r = write(page, client, edit);
  page.advancedCopy();  // unchanged
  EXPECT_EQ(r.code, 4);  // the first code, not 4 + 9
  // 128 is 0x80, SSID's identifier; PASS is not in this first write because the advanced password
  // is still unchanged, so only one failure is listed.
  EXPECT_EQ(r.failedParamId, 128);
  ASSERT_EQ(r.failures.size(), 1u);
  EXPECT_EQ(joined(client.paramCalls()), "SSID:0 ATM:0 ATRM:0 ");
  EXPECT_STREQ(page.deviceValues().ssid, "office");  // the old value: tried again next time

  client.calls.clear();
  // Changing the web port and the system password adds WEBS and PASS; SSID goes out again since
  // its device value is still the old one, and now both SSID and PASS fail.
  page.advancedCopy().web.port = 81;
  copyText(page.advancedCopy().systemPassword, "123456");
  r = write(page, client, edit);
  EXPECT_EQ(joined(client.paramCalls()), "SSID:0 WEBS:0 PASS:0 ");
  ASSERT_EQ(r.failures.size(), 2u);
  // The list puts each failed parameter on its own line after the heading, marking advanced ones
  // with the (Advance) prefix.
  const std::string list = CBaseConTesk::failureList(r, kEnglish);
  EXPECT_EQ(list,
            "There's someting wrong in these parameter,please check it and Modify again！\r\nSSID\r\n(Advance)System "
            "Password\r\n\r\n");
}

TEST(TeskPass, StopsWhenTheLinkIsGone) {
  FakeClient client;
  client.module = sampleModule();
  CBaseConTesk page;
  page.setModelType(8);
  refresh(page, client);
  // Result 201 ends even this pass: WPRT goes before SSID for the changed work type, and DNS is
  // never sent.
  client.failures["SSID"] = 201;
  const PassResult r = write(page, client, [](PageForm& f) {
    f.ssid = "home";
    f.localDomainName = "x";
    f.workType = 2;
  });
  EXPECT_EQ(r.code, 201);
  EXPECT_EQ(joined(client.paramCalls()), "WPRT:0 SSID:0 ");
}

TEST(ReadPass, FieldsNotReachedAfterAnErrorShowAsUnknown) {
  FakeClient first;
  first.module = sampleModule();
  BaseConfig page;
  page.setModelType(1);
  refresh(page, first);
  FakeClient second;
  second.module = sampleModule();
  // The second pass fails on ENCRY, right after SSID in the read order.
  second.failures["ENCRY"] = 201;
  page.setMode(kParamQuery);
  EXPECT_EQ(page.parameterPass(second).code, 201);
  const PageForm shown = page.showValues();
  // Although the first refresh read every field, values at ENCRY and after it show as unknown: -1
  // for choices, empty for the address.
  EXPECT_EQ(shown.security, -1);
  EXPECT_EQ(shown.role, -1);
  EXPECT_TRUE(shown.ip.empty());
}

}  // namespace
}  // namespace torvix::config
