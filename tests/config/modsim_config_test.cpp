// The passes and the workflow against simulated modules on pseudo-terminals,
// judged by the requests the modules received.
#include <gtest/gtest.h>

#include <modsim/Module.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "AtProtocol.h"
#include "ConfigPage.h"
#include "PortDeviceList.h"
#include "ScriptedUi.h"
#include "StaComClient.h"
#include "staCom.h"

namespace torvix::config {
namespace {

using testing::ScriptedUi;

// Version strings handed to modelTypeForVersion and isPortModeFirmware. kMorv and kMorvPortMode
// share a prefix, and only kMorvPortMode counts as port-mode firmware in the tests below.
constexpr const char* kPlain = "H1.00.00.0001,F1.01.00";
constexpr const char* kPppoe = "H1.00.00.0001,F1.03.00";
constexpr const char* kMesh = "H1.00.00.0001,F1.03.d1";
constexpr const char* kWifi = "H1.00.00.0001,F1.03.e3";
constexpr const char* kAp = "H1.00.00.0001,F1.05.00";
constexpr const char* kMorv = "H1.00.00.0001,F6.20.01";
constexpr const char* kMorvPortMode = "H1.00.00.0001,F6.20";
constexpr const char* kTesk = "H1.00.00.0001,F6.30.00";
constexpr const char* kMorvB = "H1.00.00.0001,G1.02.00";

// Starts a simulated module on a pseudo-terminal with echo off, preset with a key and the
// automatic mode, so passes read and write non-default values.
std::unique_ptr<modsim::PtyModule> startModule(const std::string& version) {
  modsim::Options options;
  options.version = version;
  options.echo = false;
  auto module = std::make_unique<modsim::PtyModule>(options);
  // A configured module: a key, the automatic mode with a client socket.
  module->setValue("ENCRY", "6");
  module->setValue("KEY", "1,0,\"password1\"");
  module->setValue("ATM", "0");
  module->setValue("ATRM", "0,0,\"10.0.0.2\",8899");
  return module;
}

// Opens the module's port at 115200 and the event channel, then wraps staCom in a StaComClient.
// Open failures are recorded with EXPECT, but construction goes on.
struct Session {
  link::staCom com;
  std::unique_ptr<StaComClient> client;
  explicit Session(const modsim::PtyModule& module) {
    EXPECT_EQ(com.staComOpen(module.portPath(), comm_param{115200, 0, 0, 0}), 0);
    EXPECT_EQ(com.staEventOpen(), 0);
    client = std::make_unique<StaComClient>(com);
  }
};

// The transcript once it holds `count` requests (a restart is written
// without waiting for an answer), or as it is after two seconds.
std::vector<std::string> transcriptOf(const modsim::PtyModule& module, std::size_t count) {
  // Polls every 10 ms up to 200 times, so the wait is at most about two seconds.
  for (int i = 0; i < 200 && module.transcript().size() < count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return module.transcript();
}

std::vector<std::string> queries(std::initializer_list<const char*> verbs) {
  std::vector<std::string> out;
  // Each query request has the form "AT+<verb>=?\r".
  for (const char* v : verbs) out.push_back(std::string("AT+") + v + "=?\r");
  return out;
}

// Pins the exact query order for each model. Work-type models read WPRT first, and its value
// changes the rest: ad hoc drops BSSID and WARM and adds WATC, and access point adds BRDSSID and
// DNS.
TEST(ModsimRead, GoldenRequestListPerModel) {
  struct Row {
    const char* name;
    const char* version;
    const char* workType;  // WPRT value of a work-type model, nullptr for the others
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"plain", kPlain, nullptr,
       queries({"SSID", "ENCRY", "KEY", "NIP", "ATLT", "ATPT", "BSSID", "CHL", "CHLL", "WPRT", "WBGR", "WARM", "WARC",
                "ATM", "ATRM", "ESPC", "ESPT", "WEBS", "IOM", "CMDM", "UART", "PASS"})},
      {"pppoe", kPppoe, nullptr,
       queries({"SSID", "ENCRY", "KEY", "NIP", "ATLT", "ATPT", "BSSID", "CHL", "CHLL", "WPRT", "WBGR", "WARM", "WARC",
                "ATM", "ATRM", "ESPC", "ESPT", "WEBS", "IOM", "CMDM", "UART", "PASS", "IGMPIP"})},
      {"mesh", kMesh, nullptr,
       queries({"SSID", "ENCRY", "KEY", "NIP", "ATLT", "ATPT", "BSSID", "CHL", "CHLL", "WPRT", "WBGR", "WARM", "WARC",
                "ATM", "ATRM", "ESPC", "ESPT", "WEBS", "IOM", "CMDM", "UART", "PASS", "AODCFG"})},
      {"wifi", kWifi, nullptr,
       queries({"SSID", "ENCRY", "KEY", "NIP", "ATLT", "ATPT", "BSSID", "CHL", "CHLL", "WPRT", "WBGR", "WARM", "WARC",
                "ATM", "ATRM", "ESPC", "ESPT", "WEBS", "IOM", "CMDM", "UART", "PASS"})},
      {"ap station", kAp, "0",
       queries({"WPRT", "SSID", "ENCRY", "KEY", "NIP", "ATLT", "ATPT", "BSSID", "CHL", "CHLL", "WBGR", "WARM", "WARC",
                "ATM", "ATRM", "ESPC", "ESPT", "WEBS", "IOM", "CMDM", "UART", "PASS"})},
      {"ap ad hoc", kAp, "1",
       queries({"WPRT", "SSID", "ENCRY", "KEY", "NIP", "ATLT", "ATPT", "CHL", "CHLL", "WATC", "WBGR", "WARC", "ATM",
                "ATRM", "ESPC", "ESPT", "WEBS", "IOM", "CMDM", "UART", "PASS"})},
      {"ap access point", kAp, "2",
       queries({"WPRT", "SSID", "ENCRY", "KEY", "NIP", "ATLT", "ATPT", "CHL", "CHLL", "WBGR", "ATM", "ATRM", "ESPC",
                "ESPT", "WEBS", "IOM", "CMDM", "UART", "PASS", "BRDSSID", "DNS"})},
      {"morv station", kMorv, "0",
       queries({"WPRT", "SSID", "KEY", "NIP", "ATLT", "ATPT", "BSSID", "CHL", "CHLL", "WBGR", "WARM", "WARC", "ATM",
                "ATRM", "ESPC", "ESPT", "WEBS", "IOM", "CMDM", "UART", "PASS", "WPSM"})},
      {"morv F6.20 station", kMorvPortMode, "0",
       queries({"WPRT", "SSID", "KEY", "NIP", "ATLT", "ATPT", "BSSID", "CHL", "CHLL", "WBGR", "WARM", "WARC", "ATM",
                "ATRM", "ESPC", "ESPT", "WEBS", "IOM", "CMDM", "UART", "PASS", "WPSM", "PORTM"})},
      {"morv access point", kMorv, "2",
       queries({"WPRT", "APSSID", "APENCRY", "APKEY", "APNIP", "ATLT", "ATPT", "APCHL", "CHLL", "WBGR", "ATM", "ATRM",
                "ESPC", "ESPT", "WEBS", "IOM", "CMDM", "UART", "PASS", "BRDSSID", "DNS"})},
      {"morv B station", kMorvB, "0",
       queries({"WPRT", "SSID", "KEY", "NIP", "BSSID", "CHL", "CHLL", "WBGR", "WARM", "WARC", "ATM", "ATRM", "WEBS",
                "IOM", "CMDM", "UART", "PASS", "WPSM"})},
      {"tesk station", kTesk, "0",
       queries({"WPRT", "SSID", "ENCRY", "KEY", "NIP", "ATLT", "BSSID", "CHL", "WBGR", "WARM", "ATM", "ATRM", "WEBS",
                "UART", "PASS", "WPSM", "DDNS", "AOLM", "UPNP", "DNAME", "WREG", "PORTM", "WWPS"})},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto module = startModule(r.version);
    if (r.workType) module->setValue("WPRT", r.workType);
    // The AP security values are set on every module, so the AP-prefixed reads of the morv access
    // point row find values.
    module->setValue("APENCRY", "1");
    module->setValue("APKEY", "0,1,\"0123456789\"");
    Session session(*module);
    const ModelType type = modelTypeForVersion(r.version);
    auto page = makePage(modelEntry(type).page);
    page->setModelType(type);
    page->setPortModeFirmware(isPortModeFirmware(r.version));
    page->setMode(kParamQuery);
    const PassResult result = page->parameterPass(*session.client);
    // On failure, prints the name of the first failing verb, or SSID when the failure list is
    // empty.
    EXPECT_EQ(result.code, 0) << verbInfo(result.failures.empty() ? Verb::SSID : result.failures[0]).text;
    EXPECT_EQ(module->transcript(), r.expected);
    // Only the type 7 access-point pass fills ssid from APSSID, which this module answers with
    // "module-ap"; every other pass gets "module".
    EXPECT_STREQ(page->deviceValues().ssid, r.workType && std::string(r.workType) == "2" && type == 7 ? "module-ap"
                                                                                                       : "module");
  }
}

// Reads each verb of each model, then writes the read values straight back. The module's value
// must not change, so every verb's write format matches its read format.
TEST(ModsimWrite, EveryVerbOfEveryModelIsTakenBackInTheFormItWasRead) {
  for (const char* version : {kPlain, kPppoe, kMesh, kWifi, kAp, kMorvPortMode, kTesk, kMorvB}) {
    SCOPED_TRACE(version);
    auto module = startModule(version);
    Session session(*module);
    const ModelType type = modelTypeForVersion(version);
    for (Verb verb : modelVerbs(type, isPortModeFirmware(version))) {
      for (bool ap : {false, true}) {
        // AP variants exist only for model type 7 and only for verbs that have an apText.
        if (ap && (type != 7 || !verbInfo(verb).apText)) continue;
        ModuleConfig values;
        setUnknown(values);
        const char* name = ap ? verbInfo(verb).apText : verbInfo(verb).text;
        // Reading starts from an all-unknown record, so the write below sends only what this one
        // read filled in.
        ASSERT_EQ(session.client->param(verb, ap, kParamQuery, values, 0), 0) << name;
        const std::string before = module->value(name);
        module->clearTranscript();
        EXPECT_EQ(session.client->param(verb, ap, kParamSet, values, 0), 0) << name << " " << module->transcript()[0];
        EXPECT_EQ(module->value(name), before) << name;
      }
    }
  }
}

// Members are destroyed in reverse order: page goes first, before the ui and session it refers to,
// and module goes last.
struct PageOnModule {
  std::unique_ptr<modsim::PtyModule> module;
  std::unique_ptr<Session> session;
  ScriptedUi ui;
  std::unique_ptr<ConfigPage> page;

  explicit PageOnModule(const char* version) {
    module = startModule(version);
    session = std::make_unique<Session>(*module);
    page = std::make_unique<ConfigPage>(*session->client, ui);
    page->setModelType(modelTypeForVersion(version));
    page->setPortModeFirmware(isPortModeFirmware(version));
    page->setLanguage(kEnglish);
    EXPECT_EQ(page->refresh(), Outcome::Done);
    // The transcript is cleared after refresh, so each test sees only the requests made by modify.
    module->clearTranscript();
  }
};

TEST(ModsimModify, SsidOnlyEditSendsOneSetAndTheSave) {
  for (const char* version : {kPlain, kMorv, kTesk, kMorvB}) {
    SCOPED_TRACE(version);
    PageOnModule m(version);
    m.ui.edit = [](PageForm& f) { f.ssid = "home"; };
    EXPECT_EQ(m.page->modify(), Outcome::Done);
    // One changed value gives one set request followed by one PMTF save, and the quoted SSID
    // reaches flash.
    EXPECT_EQ(m.module->transcript(), (std::vector<std::string>{"AT+SSID=\"home\"\r", "AT+PMTF\r"}));
    EXPECT_EQ(m.module->flashValue("SSID"), "\"home\"");
    EXPECT_EQ(m.ui.offers, 1);
  }
}

TEST(ModsimModify, Wpa2ToOpenSendsEncryAndNoKey) {
  PageOnModule m(kPlain);
  m.ui.edit = [](PageForm& f) {
    f.security = kOpen;
    f.key.clear();
  };
  EXPECT_EQ(m.page->modify(), Outcome::Done);
  // Switching to open sends only ENCRY=0. The module's KEY keeps its earlier value because no KEY
  // request is made.
  EXPECT_EQ(m.module->transcript(), (std::vector<std::string>{"AT+ENCRY=0\r", "AT+PMTF\r"}));
  EXPECT_EQ(m.module->value("KEY"), "1,0,\"password1\"");
}

TEST(ModsimModify, PortModeOnlyOnFirmwareExactlyF620) {
  for (const char* version : {kMorv, kMorvPortMode}) {
    SCOPED_TRACE(version);
    PageOnModule m(version);
    // Port mode is changed through the advanced record. On kMorv nothing at all is sent, not even
    // a save, because no other value differs.
    AdvanceConfig advance = m.page->advancedRecord();
    advance.portMode = 1;
    m.page->acceptAdvanced(advance);
    m.page->modify();
    const bool sent = version == std::string(kMorvPortMode);
    const std::vector<std::string> expected =
        sent ? std::vector<std::string>{"AT+PORTM=1\r", "AT+PMTF\r"} : std::vector<std::string>{};
    EXPECT_EQ(m.module->transcript(), expected);
  }
}

TEST(ModsimModify, PppoeStaticWithEmptyMaskSendsNothing) {
  PageOnModule m(kPppoe);
  m.ui.edit = [](PageForm& f) {
    f.addressMode = 1;
    f.mask = "0.0.0.0";
  };
  EXPECT_EQ(m.page->modify(), Outcome::CheckFailed);
  EXPECT_EQ(m.ui.notices, std::vector<std::string>{"Subnet Mask can't be empty!"});
  EXPECT_TRUE(m.module->transcript().empty());
}

TEST(ModsimModify, PppoeModeReachesTheModuleWithItsAccount) {
  PageOnModule m(kPppoe);
  m.ui.edit = [](PageForm& f) {
    f.addressMode = 2;
    f.pppUser = "dsl-user";
    f.pppPassword = "dsl-pass";
  };
  EXPECT_EQ(m.page->modify(), Outcome::Done);
  // NIP is sent with mode 2 first, then the PPP account, then the save.
  EXPECT_EQ(m.module->transcript(),
            (std::vector<std::string>{
                "AT+NIP=2,\"192.168.1.100\",\"255.255.255.0\",\"192.168.1.1\",\"192.168.1.1\"\r",
                "AT+PPPUSER=\"dsl-user\"\r", "AT+PPPPASS=\"dsl-pass\"\r", "AT+PMTF\r"}));
  EXPECT_EQ(m.module->flashValue("NIP").substr(0, 2), "2,");
}

TEST(ModsimModify, RefusedValueIsNamedAndEarlierWritesSaved) {
  PageOnModule m(kPlain);
  // ATRM is answered with error -4. The SSID written before it is still saved by PMTF, and the
  // notice names both the refused verb and what was saved.
  m.module->setAnswer("ATRM", "+ERR=-4\r\n\r\n");
  m.ui.edit = [](PageForm& f) {
    f.ssid = "home";
    f.port = "9000";
  };
  EXPECT_EQ(m.page->modify(), Outcome::Failed);
  EXPECT_EQ(m.ui.notices, (std::vector<std::string>{"Parameter 'ATRM' setting error,parameters is invalid!",
                                                    "These values reached the module and were saved to FLASH: SSID"}));
  EXPECT_EQ(m.module->transcript(),
            (std::vector<std::string>{"AT+SSID=\"home\"\r", "AT+ATRM=0,0,\"10.0.0.2\",9000\r", "AT+PMTF\r"}));
  EXPECT_EQ(m.ui.offers, 0);
}

// Values our side can tell the module would refuse or misread stop the
// pass before its first write, so nothing half-written is saved.
TEST(ModsimModify, UnsendableValueStopsThePassBeforeAnyWrite) {
  struct Row {
    const char* name;
    std::function<void(PageForm&)> edit;
    const char* notice;
  };
  const Row rows[] = {
      {"ascii pass phrase under HEX key type",
       [](PageForm& f) {
         f.security = kWpa2Ccmp;
         f.keyFormat = kHex;
         f.key = "secret12";
       },
       "The Network Key does not fit its key type: a HEX key holds only 0-9, A-F, and its length must suit the "
       "security mode!"},
      {"WEP-64 HEX key one digit short",
       [](PageForm& f) {
         f.security = kWep64;
         f.keyFormat = kHex;
         f.keyIndex = 1;
         f.key = "012345678";
       },
       "The Network Key does not fit its key type: a HEX key holds only 0-9, A-F, and its length must suit the "
       "security mode!"},
      {"pass phrase of seven",
       [](PageForm& f) {
         f.security = kWpa2Ccmp;
         f.keyFormat = kAscii;
         f.key = "seven77";
       },
       "The Network Key does not fit its key type: a HEX key holds only 0-9, A-F, and its length must suit the "
       "security mode!"},
      {"address part over 255",
       [](PageForm& f) {
         f.dhcp = false;
         f.ip = "300.1.1.1";
       },
       "Please input the right IP Address!"},
      {"gateway not an address",
       [](PageForm& f) {
         f.dhcp = false;
         f.gateway = "hello";
       },
       "Please input the right Gateway Address!"},
      {"SSID of 33", [](PageForm& f) { f.ssid = std::string(33, 's'); },
       "The SSID can't be longer than 32 characters!"},
      {"quote in the SSID", [](PageForm& f) { f.ssid = "my\"net"; },
       "Parameter 'SSID' holds a character that cannot be sent (quote, CR, LF or NUL)!"},
  };
  // Each row starts on a module refreshed with ENCRY 0 and changes the SSID, so a difference
  // exists. The row's edit must still stop modify before its first request.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PageOnModule m(kPlain);
    m.module->setValue("ENCRY", "0");
    ASSERT_EQ(m.page->refresh(), Outcome::Done);
    m.module->clearTranscript();
    m.ui.edit = [&r](PageForm& f) {
      f.ssid = "changed";
      r.edit(f);
    };
    EXPECT_EQ(m.page->modify(), Outcome::CheckFailed);
    EXPECT_EQ(m.ui.notices, std::vector<std::string>{r.notice});
    EXPECT_TRUE(m.module->transcript().empty());
  }
}

TEST(ModsimRefresh, LostModuleKeepsThePageAndSaysTheLinkIsLost) {
  PageOnModule m(kPlain);
  const PageForm before = m.ui.shown;
  ASSERT_EQ(before.ssid, m.page->currentPage()->deviceValues().ssid);
  // A hang-up fault makes refresh fail with kAtLinkLost. The shown form and the page's device
  // values stay as they were before the refresh.
  m.module->inject({modsim::Fault::HangUp, 0, 0, 1});
  EXPECT_EQ(m.page->refresh(), Outcome::Failed);
  EXPECT_EQ(m.page->lastCode(), kAtLinkLost);
  ASSERT_EQ(m.ui.notices.size(), 1u);
  EXPECT_NE(m.ui.notices[0].find("the link to the module is lost!"), std::string::npos) << m.ui.notices[0];
  EXPECT_EQ(m.ui.shown.ssid, before.ssid);
  EXPECT_EQ(m.ui.shown.security, before.security);
  EXPECT_EQ(std::string(m.page->currentPage()->deviceValues().ssid), before.ssid);
}

TEST(ModsimModify, FittingWpa2HexKeyIsSent) {
  PageOnModule m(kPlain);
  // 64 hex digits under WPA2 with HEX format pass the key check and are sent as KEY=0,0,"…".
  const std::string key(64, 'a');
  m.ui.edit = [&key](PageForm& f) {
    f.security = kWpa2Ccmp;
    f.keyFormat = kHex;
    f.key = key;
  };
  EXPECT_EQ(m.page->modify(), Outcome::Done);
  EXPECT_EQ(m.module->transcript(), (std::vector<std::string>{"AT+KEY=0,0,\"" + key + "\"\r", "AT+PMTF\r"}));
}

// Batch over three ports. The Morv module is skipped as another model and never gets SSID=, and
// the third's save fails, leaving "plant" set but not in flash. Notices count devices from 1 (2
// and 3), while currentIndex counts from 0.
TEST(ModsimModifyAll, ThreeModulesTwoModelsOneSaveFailure) {
  auto first = startModule(kPlain);
  auto other = startModule(kMorv);
  auto third = startModule(kPlain);
  third->setAnswer("PMTF", "+ERR=-7\r\n\r\n");
  link::staCom com;
  StaComClient client(com);
  PortDeviceList devices(com, client, {first->portPath(), other->portPath(), third->portPath()}, 115200);
  ScriptedUi ui;
  ConfigPage page(client, ui, &devices);
  page.setLanguage(kEnglish);
  ASSERT_EQ(devices.reopenDevice(0), 0);
  page.setModelType(devices.currentModelType());
  ASSERT_EQ(page.refresh(), Outcome::Done);
  for (auto* m : {first.get(), other.get(), third.get()}) m->clearTranscript();
  page.setBatch(true);
  ui.edit = [](PageForm& f) { f.ssid = "plant"; };
  EXPECT_EQ(page.modify(), Outcome::Failed);
  EXPECT_EQ(ui.notices, (std::vector<std::string>{"2 device is of another model, skipped!",
                                                   "Update 3 device to the FLASH error,flash error!"}));
  EXPECT_EQ(first->flashValue("SSID"), "\"plant\"");
  EXPECT_EQ(other->value("SSID"), "\"module\"");
  EXPECT_EQ(third->value("SSID"), "\"plant\"");
  EXPECT_EQ(third->flashValue("SSID"), "\"module\"");
  for (const std::string& request : other->transcript()) EXPECT_EQ(request.find("SSID="), std::string::npos) << request;
  EXPECT_EQ(devices.currentIndex(), 2);  // the batch stopped there
}

TEST(ModsimRecovery, FactoryResetThenRestart) {
  auto module = startModule(kPlain);
  Session session(*module);
  ScriptedUi ui;
  ConfigPage page(*session.client, ui);
  // Recovery sends RSTF and then Z. The restart gets no answer, so transcriptOf waits for the two
  // requests, and ENCRY returns from the 6 set by startModule to its factory 0.
  EXPECT_EQ(page.recovery(), Outcome::Done);
  EXPECT_EQ(transcriptOf(*module, 2), (std::vector<std::string>{"AT+RSTF\r", "AT+Z\r"}));
  EXPECT_EQ(module->restartCount(), 1);
  EXPECT_EQ(module->value("ENCRY"), "0");  // the factory value again
}

}  // namespace
}  // namespace torvix::config
