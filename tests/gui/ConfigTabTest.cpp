// The configuration tab of the main window against simulated modules: the
// opened module's values on the form, Modify writing exactly what was
// edited, checks that refuse a value before anything is sent, the advanced
// dialog's checks and record, profiles written and read back through the
// tab, and the texts in both languages.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <string>
#include <vector>

#include "CAdvanceDlg.h"
#include "CConfigForm.h"
#include "CConfigPageWnd.h"
#include "GuiFixture.h"
#include "Messages.h"
#include "modsim/Module.h"

using torvix::config::AdvanceForm;
using torvix::config::Outcome;
using torvix::config::ui::CAdvanceDlg;
using torvix::config::ui::CConfigPageWnd;
using torvix::config::ui::ConfigPrompts;

namespace {

// Tests open simulated modules through the fixture's dialog; the prompt hooks below stand in for
// the tab's confirmation and file dialogs, and tests steer them through these members.
class ConfigTabTest : public GuiTest {
 protected:
  // Opens one simulated module through a search; the tab has read it.
  CConfigPageWnd& openModule(const std::string& version = "") {
    modsim::Options options;
    options.version = version;
    // Assigning module_ here destroys any module opened by an earlier call in the same test.
    module_ = std::make_unique<modsim::PtyModule>(options);
    CVarnokDlg& dialog = startDialog({module_->portPath()});
    ConfigPrompts prompts;
    // Counts each offer to reset the module and always declines it, so tests can check how many
    // offers a write produced.
    prompts.offerReset = [this] {
      ++resetOffers_;
      return false;
    };
    // Both file prompts return whatever profilePath_ holds when they run, so a test sets the path
    // before exporting or importing.
    prompts.openProfile = [this] { return profilePath_; };
    prompts.saveProfile = [this] { return profilePath_; };
    // The hook reads advancedScript_ at call time, so a test may replace the script after the
    // module is opened.
    prompts.runAdvanced = [this](CAdvanceDlg& advanced) { return advancedScript_(advanced); };
    // Set before searchAndWait, so any prompt raised while the tab reads the module goes to these
    // hooks.
    dialog.page<CConfigPageWnd>()->setPrompts(prompts);
    searchAndWait();
    return *dialog.page<CConfigPageWnd>();
  }

  // Requests as the simulator recorded them, terminator included, which is why the save request
  // compares as AT+PMTF followed by a carriage return.
  std::vector<std::string> requests() const { return module_->transcript(); }

  std::unique_ptr<modsim::PtyModule> module_;
  int resetOffers_ = 0;
  QString profilePath_;
  // By default the advanced dialog is declined and nothing in it is kept.
  std::function<bool(CAdvanceDlg&)> advancedScript_ = [](CAdvanceDlg&) { return false; };
};

}  // namespace

// Tab 0 of the sheet is this page, and the form shows the simulated module's SSID, module.
TEST_F(ConfigTabTest, OpenedModuleShowsItsSsidOnTheConfigurationTab) {
  CConfigPageWnd& tab = openModule();
  ASSERT_TRUE(notices_.isEmpty()) << notices_.join("|").toStdString();
  EXPECT_EQ(dialog_->sheet()->widget(0), &tab);
  EXPECT_EQ(tab.form()->ssidEdit()->text(), "module");
  EXPECT_TRUE(tab.isEnabled());
}

TEST_F(ConfigTabTest, ModifyWritesOnlyTheEditedSsidAndSavesIt) {
  CConfigPageWnd& tab = openModule();
  module_->clearTranscript();
  const int savesBefore = module_->saveCount();
  tab.form()->ssidEdit()->setText("office");
  tab.modifyButton()->click();

  // One edited field gives exactly one parameter request followed by the save request.
  const std::vector<std::string> sent = requests();
  ASSERT_EQ(sent.size(), 2u) << ::testing::PrintToString(sent);
  EXPECT_EQ(sent[0].rfind("AT+SSID=", 0), 0u) << sent[0];
  EXPECT_NE(sent[0].find("office"), std::string::npos) << sent[0];
  EXPECT_EQ(sent[1], "AT+PMTF\r");
  // The module stores the value quoted, counts one more save, and the reset offer came once and
  // was declined.
  EXPECT_EQ(module_->value("SSID"), "\"office\"");
  EXPECT_EQ(module_->saveCount(), savesBefore + 1);
  EXPECT_EQ(resetOffers_, 1);
  EXPECT_TRUE(notices_.isEmpty()) << notices_.join("|").toStdString();
  EXPECT_TRUE(tab.modifyButton()->isEnabled());

  // The module now holds the value: a second Modify has nothing to send.
  module_->clearTranscript();
  EXPECT_EQ(tab.modify(), Outcome::Nothing);
  EXPECT_TRUE(requests().empty());
  ASSERT_EQ(notices_.size(), 1);
  // Notices come in Chinese here, since this test never switches the language.
  EXPECT_EQ(notices_[0], QString::fromUtf8("没有可以修改的参数！"));
}

// Every model's form gives back what it was shown: after a read, editing
// only the SSID writes only the SSID (under the access-point verb when the
// module works as an access point), whatever fields the model's page has.
TEST_F(ConfigTabTest, EveryModelsFormWritesOnlyTheEditedSsid) {
  struct Case {
    const char* version;
    const char* ssidVerb;
  };
  const Case cases[] = {
      {"H1.00.00.0001,F1.01.00", "AT+SSID="}, {"H1.00.00.0001,F1.03.00", "AT+SSID="},
      {"H1.00.00.0001,F1.03.d1", "AT+SSID="}, {"H1.00.00.0001,F1.03.e3", "AT+SSID="},
      {"H1.00.00.0001,F1.05.00", "AT+SSID="}, {"H1.00.00.0001,F6.10.00", "AT+SSID="},
      {"H1.00.00.0001,F6.20", "AT+SSID="},    {"H1.00.00.0001,F6.30.00", "AT+SSID="},
      {"H1.00.00.0001,G1.02.00", "AT+SSID="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    notices_.clear();
    resetOffers_ = 0;
    CConfigPageWnd& tab = openModule(c.version);
    ASSERT_TRUE(notices_.isEmpty()) << notices_.join("|").toStdString();
    // Work type index 2 switches the expected verb to the access-point one; any other index keeps
    // the case's verb.
    const std::string verb = tab.form()->workTypeCombo()->currentIndex() == 2 ? "AT+APSSID=" : c.ssidVerb;
    module_->clearTranscript();
    tab.form()->ssidEdit()->setText("edited");
    tab.modify();
    const std::vector<std::string> sent = requests();
    ASSERT_EQ(sent.size(), 2u) << ::testing::PrintToString(sent);
    EXPECT_EQ(sent[0].rfind(verb, 0), 0u) << sent[0];
    EXPECT_EQ(sent[1], "AT+PMTF\r");
    EXPECT_TRUE(notices_.isEmpty()) << notices_.join("|").toStdString();
    // Dropping the dialog before the next openModule starts each version with a fresh dialog as
    // well as a fresh module.
    dialog_.reset();
  }
}

// Modify All writes the form to every module found, each getting what
// differs from its own values, and switches back to the opened module.
TEST_F(ConfigTabTest, ModifyAllWritesTheEditedSsidToEveryModule) {
  modsim::Options first;
  first.mac = "ACCF23000001";
  modsim::Options second;
  second.mac = "ACCF230000A2";
  auto moduleA = std::make_unique<modsim::PtyModule>(first);
  auto moduleB = std::make_unique<modsim::PtyModule>(second);
  // Module B holds a different SSID, yet the form shows module A's, the first one found and
  // opened.
  moduleB->setValue("SSID", "\"second\"");
  CVarnokDlg& dialog = startDialog({moduleA->portPath(), moduleB->portPath()});
  searchAndWait();
  ASSERT_TRUE(dialog.modifyAllCheck()->isEnabled());
  CConfigPageWnd& tab = *dialog.page<CConfigPageWnd>();
  EXPECT_EQ(tab.form()->ssidEdit()->text(), "module");

  // With Modify All checked, one confirmation question comes before any write, and each module is
  // then saved once.
  dialog.modifyAllCheck()->setChecked(true);
  tab.form()->ssidEdit()->setText("plant");
  EXPECT_EQ(tab.modify(), Outcome::Done);
  ASSERT_EQ(questions_.size(), 1);
  EXPECT_EQ(questions_[0], QString::fromUtf8("确认对所有模块进行参数修改？"));
  EXPECT_EQ(moduleA->value("SSID"), "\"plant\"");
  EXPECT_EQ(moduleB->value("SSID"), "\"plant\"");
  EXPECT_EQ(moduleA->saveCount(), 1);
  EXPECT_EQ(moduleB->saveCount(), 1);
  ASSERT_FALSE(notices_.isEmpty());
  EXPECT_EQ(notices_.back(), QString::fromUtf8("修改参数完成！")) << notices_.join("|").toStdString();
  // After writing to every module the list points back at index 0, the module that was open
  // before.
  EXPECT_EQ(dialog.moduleList().currentIndex(), 0);

  // A "No" to the question sends nothing.
  answerYes_ = false;
  moduleA->clearTranscript();
  moduleB->clearTranscript();
  tab.form()->ssidEdit()->setText("again");
  EXPECT_EQ(tab.modify(), Outcome::Cancelled);
  EXPECT_TRUE(moduleA->transcript().empty());
  EXPECT_TRUE(moduleB->transcript().empty());
}

TEST_F(ConfigTabTest, FailingChecksShowTheirMessageAndSendNothing) {
  CConfigPageWnd& tab = openModule();
  dialog_->setLanguage(torvix::kEnglish);
  using torvix::config::Msg;
  // Turns on the auto mode and picks the role; going by the cases, index 1 is checked as server
  // and index 0 as client.
  auto autoMode = [](torvix::config::ui::CConfigForm& f, int role) {
    f.autoModeCheck()->setChecked(true);
    f.roleCombo()->setCurrentIndex(role);
  };
  struct Case {
    const char* what;
    std::function<void(torvix::config::ui::CConfigForm&)> edit;
    Msg message;
  };
  const std::vector<Case> cases = {
      {"empty SSID", [](auto& f) { f.ssidEdit()->clear(); }, Msg::SsidEmpty},
      {"server time-out above its range",
       [&](auto& f) {
         autoMode(f, 1);
         f.timeoutEdit()->setText("10000001");
       },
       Msg::TimeoutInvalid},
      {"client without server address",
       [&](auto& f) {
         autoMode(f, 0);
         f.hostEdit()->clear();
       },
       Msg::HostEmpty},
      {"port 0",
       [&](auto& f) {
         autoMode(f, 0);
         f.hostEdit()->setText("10.0.0.2");
         f.portEdit()->setText("0");
       },
       Msg::PortInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Re-reading the module undoes the previous case's edits, so each case fails on its own field
    // only.
    tab.refresh();
    notices_.clear();
    module_->clearTranscript();
    c.edit(*tab.form());
    // CheckFailed with an empty transcript shows the check runs before any request is sent, and no
    // reset is offered.
    EXPECT_EQ(tab.modify(), Outcome::CheckFailed);
    EXPECT_TRUE(requests().empty()) << ::testing::PrintToString(requests());
    ASSERT_EQ(notices_.size(), 1);
    EXPECT_EQ(notices_[0], QString::fromUtf8(torvix::config::messageText(c.message, torvix::kEnglish)));
    EXPECT_EQ(resetOffers_, 0);
  }
}

TEST_F(ConfigTabTest, AdvancedDialogRefusesBadValuesAndModifySendsTheConfirmedOnes) {
  CConfigPageWnd& tab = openModule();
  QStringList dialogMessages;
  // Runs inside openAdvanced: the first accept stays Rejected with one message, and the second
  // passes once the escape character reads as hex.
  advancedScript_ = [&](CAdvanceDlg& advanced) {
    advanced.setMessageHandler([&](const QString& text) { dialogMessages << text; });
    // A bad escape character keeps the dialog open with its message.
    advanced.edit(&AdvanceForm::escapeChar)->setText("G0");
    advanced.accept();
    EXPECT_EQ(advanced.result(), QDialog::Rejected);
    advanced.edit(&AdvanceForm::escapeChar)->setText("1b");
    advanced.combo(&AdvanceForm::baudPosition)->setCurrentIndex(4);  // 9600
    advanced.accept();
    return advanced.result() == QDialog::Accepted;
  };
  // openAdvanced returns the script's result; the accepted values land in the core's advanced
  // record, with 1b read as 0x1b.
  ASSERT_TRUE(tab.openAdvanced());
  ASSERT_EQ(dialogMessages.size(), 1);
  EXPECT_EQ(tab.core().advancedRecord().UartType.baud, 9600);
  EXPECT_EQ(tab.core().advancedRecord().escapeChar, 0x1b);

  module_->clearTranscript();
  tab.modify();
  std::vector<std::string> verbs;
  // The verb is the text before '='; the save request has no '=', so find gives npos and the whole
  // string, carriage return included, is kept.
  for (const std::string& request : requests()) verbs.push_back(request.substr(0, request.find('=')));
  EXPECT_NE(std::find(verbs.begin(), verbs.end(), "AT+UART"), verbs.end()) << ::testing::PrintToString(requests());
  EXPECT_NE(std::find(verbs.begin(), verbs.end(), "AT+ESPC"), verbs.end()) << ::testing::PrintToString(requests());
  // The SSID was not edited, so only advanced parameters go out, with the save request last.
  EXPECT_EQ(std::find(verbs.begin(), verbs.end(), "AT+SSID"), verbs.end());
  EXPECT_EQ(verbs.back(), "AT+PMTF\r");

  // Cancel leaves the record as it was.
  advancedScript_ = [](CAdvanceDlg& advanced) {
    advanced.combo(&AdvanceForm::baudPosition)->setCurrentIndex(0);
    return false;
  };
  // A script returning false leaves the record at 9600 even though it moved the baud combo.
  EXPECT_FALSE(tab.openAdvanced());
  EXPECT_EQ(tab.core().advancedRecord().UartType.baud, 9600);
}

TEST_F(ConfigTabTest, ExportedProfileImportsBackOntoTheForm) {
  CConfigPageWnd& tab = openModule();
  profilePath_ = QString::fromStdString(pathOf("module.cfg"));
  tab.form()->ssidEdit()->setText("saved-net");
  // Export writes the form to the file at profilePath_; importing that file restores the SSID over
  // the later edit.
  EXPECT_EQ(tab.exportProfile(), Outcome::Done);
  EXPECT_TRUE(readFile("module.cfg").contains("saved-net"));

  tab.form()->ssidEdit()->setText("other");
  EXPECT_EQ(tab.importProfile(), Outcome::Done);
  EXPECT_EQ(tab.form()->ssidEdit()->text(), "saved-net");

  // A form the checks refuse writes no file.
  profilePath_ = QString::fromStdString(pathOf("refused.cfg"));
  tab.form()->ssidEdit()->clear();
  // The empty SSID fails the checks before any file is created at the new path.
  EXPECT_EQ(tab.exportProfile(), Outcome::CheckFailed);
  EXPECT_FALSE(QFile::exists(profilePath_));
}

// Through the tab as through the command line: after an import, Modify
// writes every basic parameter of the profile even where the module holds
// the same value, and no advanced one the module already has.
TEST_F(ConfigTabTest, ImportThenModifyWritesEveryBasicParameter) {
  CConfigPageWnd& tab = openModule();
  profilePath_ = QString::fromStdString(pathOf("module.cfg"));
  // Exporting and importing the module's own values leaves every basic parameter equal to the
  // module's, yet Modify still sends all four, in this order, then saves.
  ASSERT_EQ(tab.exportProfile(), Outcome::Done);
  ASSERT_EQ(tab.importProfile(), Outcome::Done);
  module_->clearTranscript();
  tab.modifyButton()->click();
  std::vector<std::string> verbs;
  for (const std::string& request : requests()) verbs.push_back(request.substr(0, request.find('=')));
  EXPECT_EQ(verbs, (std::vector<std::string>{"AT+SSID", "AT+ENCRY", "AT+NIP", "AT+ATM", "AT+PMTF\r"}))
      << ::testing::PrintToString(requests());
}

TEST_F(ConfigTabTest, RecoveryAsksThenRestoresFactorySettingsAndRestarts) {
  CConfigPageWnd& tab = openModule();
  module_->clearTranscript();
  // With the question answered No nothing is sent; with Yes the factory reset comes first, then a
  // request starting with AT+Z.
  answerYes_ = false;
  EXPECT_EQ(tab.recovery(), Outcome::Cancelled);
  EXPECT_TRUE(requests().empty());

  answerYes_ = true;
  notices_.clear();
  EXPECT_EQ(tab.recovery(), Outcome::Done);
  const std::vector<std::string> sent = requests();
  ASSERT_EQ(sent.size(), 2u) << ::testing::PrintToString(sent);
  EXPECT_EQ(sent[0], "AT+RSTF\r");
  EXPECT_EQ(sent[1].rfind("AT+Z", 0), 0u) << sent[1];
  ASSERT_EQ(notices_.size(), 1);
  EXPECT_EQ(notices_[0], QString::fromUtf8("恢复出厂设置成功，请重新搜索模块！"));
  EXPECT_TRUE(tab.recoveryButton()->isEnabled());
}

TEST_F(ConfigTabTest, LanguageSwitchRelabelsTheTab) {
  CConfigPageWnd& tab = openModule();
  dialog_->setLanguage(torvix::kEnglish);
  EXPECT_EQ(tab.refreshButton()->text(), "Refresh");
  EXPECT_EQ(tab.modifyButton()->text(), "Modify");
  EXPECT_EQ(tab.advanceButton()->text(), "Advance");
  EXPECT_EQ(tab.form()->wirelessGroup()->title(), "Wireless Setting");
  EXPECT_EQ(dialog_->sheet()->tabText(0), "Configuration");
  // The values stay while the texts change.
  EXPECT_EQ(tab.form()->ssidEdit()->text(), "module");

  dialog_->setLanguage(torvix::kChinese);
  EXPECT_EQ(tab.refreshButton()->text(), QString::fromUtf8("刷新参数"));
  EXPECT_EQ(tab.recoveryButton()->text(), QString::fromUtf8("恢复出厂"));
  EXPECT_EQ(tab.form()->wirelessGroup()->title(), QString::fromUtf8("无线设置"));
}

TEST_F(ConfigTabTest, LostModuleIsShownClosedAndItsValuesStay) {
  CConfigPageWnd& tab = openModule();
  // The injected hang-up makes the refresh lose the link; checkLink then disables the whole sheet
  // while the form keeps its last values.
  module_->inject({modsim::Fault::HangUp, 0, 0, 1});
  tab.refreshButton()->click();
  dialog_->checkLink();
  EXPECT_FALSE(dialog_->sheet()->isEnabled());
  EXPECT_EQ(tab.form()->ssidEdit()->text(), "module");
  EXPECT_TRUE(notices_.contains(QString::fromUtf8("与模块的连接已断开！"))) << notices_.join("|").toStdString();
  const qsizetype shown = notices_.size();
  dialog_->checkLink();  // told once
  EXPECT_EQ(notices_.size(), shown);
}

// Qt's standard buttons follow the window's language.
TEST_F(ConfigTabTest, StandardButtonsSpeakTheWindowsLanguage) {
  // No ports are given; only the language switch matters, and Qt's translation of OK follows it
  // each way.
  startDialog();
  dialog_->setLanguage(torvix::kChinese);
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), QString::fromUtf8("确定"));
  dialog_->setLanguage(torvix::kEnglish);
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), "OK");
}
