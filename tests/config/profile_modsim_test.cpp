// Export and import against simulated modules of every model: importing
// writes the whole profile's basic parameters and the advanced ones that
// differ, so a module's own profile imported back changes no value and an
// edited one adds just the edited advanced setting. Judged by the requests
// the module received and the values it holds.
#include <gtest/gtest.h>

#include <modsim/Module.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "ConfigPage.h"
#include "PrivateProfile.h"
#include "ScriptedUi.h"
#include "StaComClient.h"
#include "staCom.h"

namespace torvix::config {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedUi;

struct Model {
  const char* name;
  const char* version;
  const char* workType;  // WPRT of a work-type model, nullptr to keep the store's
};

const Model kModels[] = {
    {"plain", "H1.00.00.0001,F1.01.00", nullptr},
    {"pppoe", "H1.00.00.0001,F1.03.00", nullptr},
    {"mesh", "H1.00.00.0001,F1.03.d1", nullptr},
    {"wifi", "H1.00.00.0001,F1.03.e3", nullptr},
    {"ap station", "H1.00.00.0001,F1.05.00", "0"},
    {"morv station", "H1.00.00.0001,F6.20.01", "0"},
    {"morv access point", "H1.00.00.0001,F6.20.01", "2"},
    {"morv F6.20", "H1.00.00.0001,F6.20", "0"},
    {"tesk", "H1.00.00.0001,F6.30.00", "0"},
    {"morv B", "H1.00.00.0001,G1.02.00", "0"},
};

// A configured module on a pseudo-terminal with a page that has read it.
struct PageOnModule {
  std::unique_ptr<modsim::PtyModule> module;
  link::staCom com;
  std::unique_ptr<StaComClient> client;
  ScriptedUi ui;
  std::unique_ptr<ConfigPage> page;

  explicit PageOnModule(const Model& model) {
    modsim::Options options;
    options.version = model.version;
    options.echo = false;
    module = std::make_unique<modsim::PtyModule>(options);
    module->setValue("ENCRY", "6");
    module->setValue("KEY", "1,0,\"password1\"");
    module->setValue("ATM", "0");
    module->setValue("ATRM", "0,0,\"10.0.0.2\",8899");
    if (model.workType) module->setValue("WPRT", model.workType);
    EXPECT_EQ(com.staComOpen(module->portPath(), comm_param{115200, 0, 0, 0}), 0);
    EXPECT_EQ(com.staEventOpen(), 0);
    client = std::make_unique<StaComClient>(com);
    page = std::make_unique<ConfigPage>(*client, ui);
    page->setModelType(modelTypeForVersion(model.version));
    page->setPortModeFirmware(isPortModeFirmware(model.version));
    page->setLanguage(kEnglish);
    EXPECT_EQ(page->refresh(), Outcome::Done);
    module->clearTranscript();
    ui.notices.clear();
  }
};

// A profile in the temporary folder, removed however the test ends (a
// failed assertion returns early).
struct TempProfile {
  std::string path;
  explicit TempProfile(const std::string& name);
  ~TempProfile() { fs::remove(path); }
  operator const std::string&() const { return path; }
};

std::string tempPath(const std::string& name) {
  return (fs::temp_directory_path() / ("torvix-profile-modsim-" + std::to_string(::getpid()) + "-" + name)).string();
}

TempProfile::TempProfile(const std::string& name) : path(tempPath(name)) {}

// The verb of a set request ("AT+SSID=..." gives "SSID").
std::string verbOf(const std::string& request) {
  const std::size_t equals = request.find('=');
  return request.substr(3, equals == std::string::npos ? std::string::npos : equals - 3);
}

bool basicVerb(const std::string& verb) {
  static const std::vector<std::string> kBasic = {"SSID", "APSSID", "ENCRY", "APENCRY", "KEY",     "APKEY",  "NIP",
                                                  "APNIP", "ATM",   "ATRM",  "WPRT",    "DNS",     "PPPUSER", "PPPPASS"};
  return std::find(kBasic.begin(), kBasic.end(), verb) != kBasic.end();
}

// Every verb a module of these models answers, to compare its store before
// and after.
const char* const kStoreVerbs[] = {"SSID", "ENCRY", "KEY", "NIP", "ATM", "ATRM", "WPRT", "UART", "WEBS", "CHL", "WBGR"};

std::vector<std::string> storeOf(const modsim::PtyModule& module) {
  std::vector<std::string> values;
  for (const char* verb : kStoreVerbs) values.push_back(module.value(verb));
  return values;
}

TEST(ProfileOnModsim, OwnProfileImportedBackWritesTheBasicParametersAndChangesNoValue) {
  for (const Model& model : kModels) {
    SCOPED_TRACE(model.name);
    PageOnModule m(model);
    const TempProfile path("own.cfg");
    ASSERT_EQ(m.page->exportProfile(path), Outcome::Done);
    EXPECT_TRUE(m.module->transcript().empty());  // exporting sends nothing
    const std::vector<std::string> before = storeOf(*m.module);

    ASSERT_EQ(m.page->importProfile(path), Outcome::Done);
    EXPECT_EQ(m.ui.notices.size(), 2u) << ::testing::PrintToString(m.ui.notices);  // no key's message
    m.ui.notices.clear();
    EXPECT_EQ(m.page->modify(), Outcome::Done);
    const std::vector<std::string> sent = m.module->transcript();
    ASSERT_GE(sent.size(), 3u) << ::testing::PrintToString(sent);
    EXPECT_EQ(sent.back(), "AT+PMTF\r");
    bool ssidSent = false;
    for (std::size_t i = 0; i + 1 < sent.size(); ++i) {
      EXPECT_TRUE(basicVerb(verbOf(sent[i]))) << sent[i];
      ssidSent = ssidSent || verbOf(sent[i]).find("SSID") != std::string::npos;
    }
    EXPECT_TRUE(ssidSent) << ::testing::PrintToString(sent);
    EXPECT_EQ(storeOf(*m.module), before);

    // Written once; the next Modify compares against the module again.
    m.module->clearTranscript();
    m.ui.notices.clear();
    EXPECT_EQ(m.page->modify(), Outcome::Nothing);
    EXPECT_EQ(m.ui.notices, std::vector<std::string>{"No valid parameters to modify!"});
    EXPECT_TRUE(m.module->transcript().empty()) << ::testing::PrintToString(m.module->transcript());
  }
}

TEST(ProfileOnModsim, EditedProfileWritesTheBasicParametersAndTheAdvancedEdit) {
  for (const Model& model : kModels) {
    SCOPED_TRACE(model.name);
    PageOnModule m(model);
    const TempProfile path("edited.cfg");
    ASSERT_EQ(m.page->exportProfile(path), Outcome::Done);
    ini::PrivateProfile file;
    ASSERT_TRUE(file.load(path));
    ASSERT_TRUE(file.set("Wireless Set", "Ssid", "line-7"));
    ASSERT_TRUE(file.set("Advance System Set", "WebsPort", "8081"));
    ASSERT_TRUE(file.save(path));

    ASSERT_EQ(m.page->importProfile(path), Outcome::Done);
    EXPECT_EQ(m.page->modify(), Outcome::Done);
    const bool accessPoint = std::string(model.name) == "morv access point";
    const std::string web = m.module->value("WEBS");
    std::vector<std::string> advanced;
    for (const std::string& request : m.module->transcript())
      if (!basicVerb(verbOf(request))) advanced.push_back(request);
    EXPECT_EQ(advanced, (std::vector<std::string>{"AT+WEBS=" + web + "\r", "AT+PMTF\r"}));
    const std::vector<std::string> sent = m.module->transcript();
    EXPECT_NE(std::find(sent.begin(), sent.end(), accessPoint ? "AT+APSSID=\"line-7\"\r" : "AT+SSID=\"line-7\"\r"),
              sent.end());
    EXPECT_EQ(m.module->value(accessPoint ? "APSSID" : "SSID"), "\"line-7\"");
    EXPECT_NE(web.find("8081"), std::string::npos) << web;
  }
}

// A quote in the profile's host would end the text early on the wire: the
// write pass refuses it before its first write, so the SSID and the mode
// before it in the pass do not reach the module either.
TEST(ProfileOnModsim, QuoteInAnImportedHostSendsNothing) {
  PageOnModule m(kModels[0]);
  const TempProfile path("quote.cfg");
  ASSERT_EQ(m.page->exportProfile(path), Outcome::Done);
  ini::PrivateProfile file;
  ASSERT_TRUE(file.load(path));
  ASSERT_TRUE(file.set("Wireless Set", "Ssid", "line-7"));
  ASSERT_TRUE(file.set("Auto Mode", "Host", "evil\",80"));
  ASSERT_TRUE(file.save(path));
  m.ui.notices.clear();
  ASSERT_EQ(m.page->importProfile(path), Outcome::Done);
  m.ui.notices.clear();
  EXPECT_EQ(m.page->modify(), Outcome::CheckFailed);
  EXPECT_TRUE(m.module->transcript().empty()) << ::testing::PrintToString(m.module->transcript());
  ASSERT_EQ(m.ui.notices.size(), 1u);
  EXPECT_NE(m.ui.notices[0].find("cannot be sent"), std::string::npos) << m.ui.notices[0];
}

}  // namespace
}  // namespace torvix::config
