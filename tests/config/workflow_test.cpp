// Refresh, Modify (one module and every module), Reset Now and Recovery
// through scripted questions, messages and modules.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "ConfigPage.h"
#include "FakeClient.h"
#include "ScriptedUi.h"

namespace torvix::config {
namespace {

using testing::FakeClient;
using testing::sampleModule;
using testing::ScriptedUi;

// Several fake modules behind one client; the device list switches between
// them. Every call is logged with the module's number.
class Modules : public ParamClient, public DeviceList {
 public:
  // One FakeClient per module, indexed like models and matching the 0-based current.
  std::vector<FakeClient> modules;
  std::vector<ModelType> models;
  // Shared call record: routed calls appear as "devN:call" with a 1-based N, switches appear as
  // "switchN", and ScriptedUi adds its waits here when its log points at this vector.
  std::vector<std::string> log;
  int current = 0;
  // Index at which reopenDevice fails with 1 and leaves current unchanged; -1 matches no index,
  // because indices start at 0.
  int failSwitchTo = -1;

  // Parameter reads and writes go through route, so each call the fake records is copied into the
  // shared log with the module number.
  int param(Verb v, bool ap, ParamMode mode, ModuleConfig& value, int force) override {
    return route([&](FakeClient& c) { return c.param(v, ap, mode, value, force); });
  }
  // These three call the current fake directly, without route, so nothing they record is copied
  // into log.
  int wlWorkEnable(int value) override { return modules[current].wlWorkEnable(value); }
  int wlWorkDisable() override { return modules[current].wlWorkDisable(); }
  int saveParams() override { return route([](FakeClient& c) { return c.saveParams(); }); }
  int factoryReset() override { return route([](FakeClient& c) { return c.factoryReset(); }); }
  int restart() override { return route([](FakeClient& c) { return c.restart(); }); }
  int queryVersion(std::string& v) override { return modules[current].queryVersion(v); }

  int moduleCount() override { return static_cast<int>(modules.size()); }
  // The switch is logged before the failure check, so a refused switch still shows up in log.
  int reopenDevice(int index) override {
    log.push_back("switch" + std::to_string(index + 1));
    if (index == failSwitchTo) return 1;
    current = index;
    return 0;
  }
  int currentIndex() override { return current; }
  // models must be as long as modules, because it is indexed with the same current.
  ModelType currentModelType() override { return models[static_cast<std::size_t>(current)]; }
  bool currentPortModeFirmware() override { return false; }

 private:
  // Remembers how many calls the fake had, runs the call, then copies only the new entries with a
  // 1-based prefix; for example, with current 2, a recorded "PMTF" becomes "dev3:PMTF".
  template <typename F>
  int route(F f) {
    FakeClient& c = modules[static_cast<std::size_t>(current)];
    const std::size_t before = c.calls.size();
    const int code = f(c);
    for (std::size_t i = before; i < c.calls.size(); ++i)
      log.push_back("dev" + std::to_string(current + 1) + ":" + c.calls[i]);
    return code;
  }
};

// Builds a single module at index 0 holding sampleModule's values; the model type defaults to 1.
Modules oneModule(ModelType type = 1) {
  Modules m;
  m.modules.emplace_back();
  m.modules[0].module = sampleModule();
  m.models.push_back(type);
  return m;
}

// After a refresh the page shows the sample's SSID, and the escapeTime of 1000 and frameLength of
// 1024 read from the module appear in the advanced, search and exchange records.
TEST(Refresh, ShowsTheValuesAndCopiesTheAdvancedPart) {
  Modules m = oneModule();
  ScriptedUi ui;
  ConfigPage page(m, ui, &m);
  page.setModelType(1);
  EXPECT_EQ(page.refresh(), Outcome::Done);
  EXPECT_EQ(ui.shown.ssid, "office");
  EXPECT_EQ(page.advancedRecord().escapeTime, 1000);
  EXPECT_EQ(page.searchRecord().m_advance.escapeTime, 1000);
  EXPECT_EQ(page.exchangeRecord().m_advance.frameLength, 1024);
}

// With model type 9 set on the page, refresh reports Nothing, and the empty log shows that it made
// no module call.
TEST(Refresh, ModelNineDoesNothing) {
  Modules m = oneModule();
  ScriptedUi ui;
  ConfigPage page(m, ui, &m);
  page.setModelType(9);
  EXPECT_EQ(page.refresh(), Outcome::Nothing);
  EXPECT_TRUE(m.log.empty());
}

// The failure code 201 makes the NIP read fail; the notice names that verb, and the SSID read
// before it stays on the page.
TEST(Refresh, ReadErrorNamesTheParameter) {
  Modules m = oneModule();
  m.modules[0].failures["NIP"] = 201;
  ScriptedUi ui;
  ConfigPage page(m, ui, &m);
  page.setModelType(1);
  page.setLanguage(kEnglish);
  EXPECT_EQ(page.refresh(), Outcome::Failed);
  ASSERT_EQ(ui.notices.size(), 1u);
  EXPECT_EQ(ui.notices[0], "Parameters 'NIP' get error,no response!");
  EXPECT_EQ(ui.shown.ssid, "office");  // what was read stays on the page
}

// The log is cleared after refresh, so only modify's own calls are checked; any entry must be a WL
// call, which rules out parameter writes and the PMTF save.
TEST(Modify, NothingEditedSendsNothingAndSaysSo) {
  Modules m = oneModule();
  ScriptedUi ui;
  ConfigPage page(m, ui, &m);
  page.setModelType(1);
  page.refresh();
  m.log.clear();
  EXPECT_EQ(page.modify(), Outcome::Nothing);
  EXPECT_EQ(ui.notices.back(), "没有可以修改的参数！");
  for (const auto& l : m.log) EXPECT_TRUE(l.find(":WL") != std::string::npos) << l;
}

// Clearing the SSID makes the page check fail before any module call, so the log stays empty and
// the check's text is the only notice.
TEST(Modify, FailedCheckShowsOnlyItsMessageAndSavesNothing) {
  Modules m = oneModule();
  ScriptedUi ui;
  ConfigPage page(m, ui, &m);
  page.setModelType(1);
  page.setLanguage(kEnglish);
  page.refresh();  // a read pass leaves the page's "changed" set
  m.log.clear();
  ui.edit = [](PageForm& f) { f.ssid.clear(); };
  EXPECT_EQ(page.modify(), Outcome::CheckFailed);
  EXPECT_EQ(ui.notices, std::vector<std::string>{"Please input the SSID！"});
  EXPECT_TRUE(m.log.empty());
}

// Only the edited SSID is written, followed by the PMTF save; a clean run offers the reset once
// and shows no notice.
TEST(Modify, SsidEditSavesAndOffersTheReset) {
  Modules m = oneModule();
  ScriptedUi ui;
  ConfigPage page(m, ui, &m);
  page.setModelType(1);
  page.refresh();
  m.log.clear();
  ui.edit = [](PageForm& f) { f.ssid = "home"; };
  EXPECT_EQ(page.modify(), Outcome::Done);
  EXPECT_EQ(m.log, (std::vector<std::string>{"dev1:SSID:0", "dev1:PMTF"}));
  EXPECT_EQ(ui.offers, 1);
  EXPECT_TRUE(ui.notices.empty());
}

// Pointing ui.log at the shared log interleaves the UI's waits with the module calls, so the order
// shows the restart "Z" followed by two 500 waits.
TEST(Modify, ResetNowRestartsAndWaitsOneSecond) {
  Modules m = oneModule();
  ScriptedUi ui;
  ui.resetNow = true;
  ui.log = &m.log;
  ConfigPage page(m, ui, &m);
  page.setModelType(1);
  page.refresh();
  m.log.clear();
  ui.edit = [](PageForm& f) { f.ssid = "home"; };
  page.modify();
  EXPECT_EQ(m.log, (std::vector<std::string>{"dev1:SSID:0", "dev1:PMTF", "dev1:Z", "wait500", "wait500"}));
}

TEST(Modify, ResetNowWindowFailureShowsTheRealCode) {
  Modules m = oneModule();
  // Opening window 251 fails with code 204, which the notice reports as a serial send failure.
  m.modules[0].windowOpenFailures[251] = 204;
  ScriptedUi ui;
  ui.resetNow = true;
  ConfigPage page(m, ui, &m);
  page.setModelType(1);
  page.setLanguage(kEnglish);
  page.refresh();
  ui.edit = [](PageForm& f) { f.ssid = "home"; };
  page.modify();
  EXPECT_EQ(ui.notices, std::vector<std::string>{"Wireless connection error！serial send failed!"});
  // The last recorded call is the failed WLOPEN, so no restart follows it.
  EXPECT_EQ(m.modules[0].calls.back(), "WLOPEN:251");  // no restart without the window
}

// ATM:0 fails with code 4 after the SSID write; PMTF is still sent, the second notice lists only
// SSID as saved, and no reset is offered.
TEST(Modify, WriteErrorStillSavesButOffersNoReset) {
  Modules m = oneModule();
  m.modules[0].failures["ATM:0"] = 4;
  ScriptedUi ui;
  ConfigPage page(m, ui, &m);
  page.setModelType(1);
  page.setLanguage(kEnglish);
  page.refresh();
  m.log.clear();
  ui.edit = [](PageForm& f) {
    f.ssid = "home";
    f.autoMode = true;
    f.protocol = 0;
    f.role = 0;
    f.host = "h";
    f.port = "1";
  };
  EXPECT_EQ(page.modify(), Outcome::Failed);
  EXPECT_EQ(ui.notices, (std::vector<std::string>{"Parameter 'ATM' setting error,parameters is invalid!",
                                                   "These values reached the module and were saved to FLASH: SSID"}));
  EXPECT_EQ(m.log, (std::vector<std::string>{"dev1:SSID:0", "dev1:ATM:0", "dev1:PMTF"}));
  EXPECT_EQ(ui.offers, 0);
}

// On model 7 with workType 2, the SSID edit goes out as APSSID, and the failure notice for that
// verb shows an empty name between the quotes.
TEST(Modify, FailedAccessPointVerbHasAnEmptyName) {
  Modules m = oneModule(7);
  m.modules[0].module.workType = 2;
  m.modules[0].failures["APSSID:0"] = 4;
  ScriptedUi ui;
  ConfigPage page(m, ui, &m);
  page.setModelType(7);
  page.setLanguage(kEnglish);
  page.refresh();
  ui.edit = [](PageForm& f) { f.ssid = "x"; };
  page.modify();
  ASSERT_FALSE(ui.notices.empty());
  EXPECT_EQ(ui.notices[0], "Parameter '' setting error,parameters is invalid!");
}

// Modules of models 1, 7, 1 and 1 sit behind a page set to model 1; module 2 is skipped, and
// module 3's save code of 7 stops the batch before module 4.
TEST(ModifyAll, TwoModelsOneSaveFailure) {
  Modules m;
  for (ModelType t : {1, 7, 1, 1}) {
    m.modules.emplace_back();
    m.modules.back().module = sampleModule();
    m.models.push_back(t);
  }
  m.modules[2].saveResult = 7;  // flash error on module 3
  ScriptedUi ui;
  ConfigPage page(m, ui, &m);
  page.setModelType(1);
  page.setLanguage(kEnglish);
  page.setBatch(true);
  page.refresh();
  m.log.clear();
  ui.edit = [](PageForm& f) { f.ssid = "plant"; };
  EXPECT_EQ(page.modify(), Outcome::Failed);
  EXPECT_EQ(ui.questions, std::vector<std::string>{"Are you sure to modify all the modules' parameters？"});
  EXPECT_EQ(ui.notices, (std::vector<std::string>{"2 device is of another model, skipped!",
                                                   "Update 3 device to the FLASH error,flash error!"}));
  EXPECT_STREQ(m.modules[0].module.ssid, "plant");
  EXPECT_STREQ(m.modules[1].module.ssid, "office");  // the other model was left alone
  EXPECT_STREQ(m.modules[2].module.ssid, "plant");   // written, but not saved
  EXPECT_STREQ(m.modules[3].module.ssid, "office");  // the batch stopped
  EXPECT_EQ(m.log.back(), "dev3:PMTF");
  // current stays at index 2, the module whose save failed.
  EXPECT_EQ(m.current, 2);  // no switch back after a failed save
}

// Module 2 refuses ENCRY with code 4 after taking the SSID; the batch goes on to module 3, then
// reports module 2's error together with the names that were not saved.
TEST(ModifyAll, SwitchesBackRereadsAndNamesFailedModules) {
  Modules m;
  for (int i = 0; i < 3; ++i) {
    m.modules.emplace_back();
    m.modules.back().module = sampleModule();
    m.models.push_back(1);
  }
  copyText(m.modules[2].module.ssid, "third");
  // The ENCRY failure is keyed by the call text the fake records.
  m.modules[1].failures["ENCRY:0"] = 4;
  ScriptedUi ui;
  ConfigPage page(m, ui, &m);
  page.setModelType(1);
  page.setLanguage(kEnglish);
  page.setBatch(true);
  // The batch starts from index 0, so the test can check that the device list returns there
  // afterwards.
  m.current = 0;
  page.refresh();
  m.log.clear();
  ui.edit = [](PageForm& f) {
    f.ssid = "plant";
    f.security = kOpen;
    f.key.clear();
  };
  EXPECT_EQ(page.modify(), Outcome::Failed);
  EXPECT_EQ(ui.notices,
            (std::vector<std::string>{"Set 2 device Parameter 'ENCRY' setting error,parameters is invalid!\r\n"
                                      "These values reached the module but were not saved to FLASH: SSID",
                                      "Modify parameter incomplete, failed devices: 2"}));
  EXPECT_EQ(m.modules[0].module.encry, kOpen);
  EXPECT_EQ(m.modules[2].module.encry, kOpen);
  EXPECT_STREQ(m.modules[2].module.ssid, "plant");  // the same edited values go to every module
  // Module 2 took the name before refusing the security mode; nothing of it is saved.
  EXPECT_STREQ(m.modules[1].module.ssid, "plant");
  for (const auto& call : m.modules[1].calls) EXPECT_NE(call, "PMTF");
  // The two modules that succeeded each saved exactly once.
  EXPECT_EQ(std::count(m.modules[0].calls.begin(), m.modules[0].calls.end(), "PMTF"), 1);
  EXPECT_EQ(std::count(m.modules[2].calls.begin(), m.modules[2].calls.end(), "PMTF"), 1);
  EXPECT_EQ(m.current, 0);
  // Switching back to module 1 re-reads it; PASS:2 is the last call of that read.
  EXPECT_EQ(m.log.back(), "dev1:PASS:2");  // the current module read again after switching back
  EXPECT_EQ(page.currentPage()->deviceValues().encry, kOpen);
}

// Answering no to the confirmation question returns Cancelled with no module call, even without an
// earlier refresh.
TEST(ModifyAll, CancelSendsNothing) {
  Modules m = oneModule();
  ScriptedUi ui;
  ui.answers = {false};
  ConfigPage page(m, ui, &m);
  page.setModelType(1);
  page.setBatch(true);
  EXPECT_EQ(page.modify(), Outcome::Cancelled);
  EXPECT_TRUE(m.log.empty());
}

// A factory reset is followed by a 500 wait, a restart, and two more waits, then the question and
// the success notice in English.
TEST(Recovery, FactoryResetThenRestart) {
  Modules m = oneModule();
  ScriptedUi ui;
  ui.log = &m.log;
  ConfigPage page(m, ui, &m);
  page.setLanguage(kEnglish);
  EXPECT_EQ(page.recovery(), Outcome::Done);
  EXPECT_EQ(m.log, (std::vector<std::string>{"dev1:RSTF", "wait500", "dev1:Z", "wait500", "wait500"}));
  EXPECT_EQ(ui.questions, std::vector<std::string>{"Do you want to recover factory setting?"});
  EXPECT_EQ(ui.notices, std::vector<std::string>{"Recovery Factory Success，Please search module again！"});
}

// Without English selected, a reset code of 201 gives a notice in the default language; the log is
// cleared before the second call, so the empty log proves that a refusal sends nothing.
TEST(Recovery, FailureAndCancel) {
  Modules m = oneModule();
  m.modules[0].resetResult = 201;
  ScriptedUi ui;
  ConfigPage page(m, ui, &m);
  EXPECT_EQ(page.recovery(), Outcome::Failed);
  EXPECT_EQ(ui.notices, std::vector<std::string>{"恢复出厂设置失败,无响应！"});
  ui.answers = {false};
  m.log.clear();
  EXPECT_EQ(page.recovery(), Outcome::Cancelled);
  EXPECT_TRUE(m.log.empty());
}

}  // namespace
}  // namespace torvix::config

namespace torvix::config {
namespace {

// Each row gives a model type, whether the page's advancedCopy takes the record confirmed with OK,
// and whether closeAdvanced returns true. Model 0 does neither, and model 7 copies but returns
// false. A later Cancel leaves escapeTime at 2000.
TEST(Advanced, OkReplacesTheRecordWhereThePageTakesIt) {
  struct Row {
    ModelType type;
    bool pageCopy;
    bool rebuild;
  };
  for (const Row& r : {Row{1, true, true}, Row{5, true, true}, Row{0, false, false}, Row{4, true, true},
                       Row{7, true, false}}) {
    SCOPED_TRACE(r.type);
    Modules m = oneModule(r.type);
    ScriptedUi ui;
    ConfigPage page(m, ui, &m);
    page.setModelType(r.type);
    page.refresh();
    AdvancedDialogSetup dialog = page.openAdvanced();
    // The dialog chosen for the model comes from modelEntry's advance entry.
    EXPECT_EQ(dialog.dialog, modelEntry(r.type).advance);
    dialog.record.escapeTime = 2000;
    EXPECT_EQ(page.closeAdvanced(dialog, true), r.rebuild);
    EXPECT_EQ(page.advancedRecord().escapeTime, 2000);
    EXPECT_EQ(page.currentPage()->advancedCopy().escapeTime == 2000, r.pageCopy);
    dialog.record.escapeTime = 3000;
    page.closeAdvanced(dialog, false);  // Cancel
    EXPECT_EQ(page.advancedRecord().escapeTime, 2000);
  }
}

// For model 10, openAdvanced takes ssidBroadcast from the page's advancedCopy (1) rather than from
// advancedRecord (0), and workType from what the UI shows.
TEST(Advanced, MorvBTakesTheSsidBroadcastFromThePage) {
  Modules m = oneModule(10);
  ScriptedUi ui;
  ConfigPage page(m, ui, &m);
  page.setModelType(10);
  page.refresh();
  page.advancedRecord().ssidBroadcast = 0;
  page.currentPage()->advancedCopy().ssidBroadcast = 1;
  ui.shown.workType = 2;
  const AdvancedDialogSetup dialog = page.openAdvanced();
  EXPECT_EQ(dialog.record.ssidBroadcast, 1);
  EXPECT_EQ(dialog.workType, 2);
}

}  // namespace
}  // namespace torvix::config
