// The System Info tab against a simulated module: the identity it shows,
// the fields kept by a failed or skipped refresh, both languages; and, when
// TORVIX_SCREENSHOT_DIR names a folder, a picture of the tab per language.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include "../fw-update/TestImages.h"
#include "CFwPage.h"
#include "CInfoPage.h"
#include "GuiFixture.h"
#include "modsim/Module.h"

namespace {

constexpr const char* kVersion = "H1.00.00.0001,F1.01.00, 20140415 10:22";

std::unique_ptr<modsim::PtyModule> module(const std::string& mac, const std::string& version) {
  modsim::Options options;
  options.mac = mac;
  options.version = version;
  return std::make_unique<modsim::PtyModule>(options);
}

QStringList fieldTexts(const CInfoPage& page) {
  QStringList texts;
  for (int i = 0; i < 4; ++i) texts << page.field(i)->text();
  return texts;
}
QStringList labelTexts(const CInfoPage& page) {
  QStringList texts;
  for (int i = 0; i < 4; ++i) texts << page.label(i)->text();
  return texts;
}

// Shows the System Info tab of the window's sheet and returns its page.
CInfoPage* showInfoTab(CVarnokDlg& dialog) {
  for (int i = 0; i < dialog.sheet()->count(); ++i) {
    if (auto* page = qobject_cast<CFwPage*>(dialog.sheet()->widget(i))) {
      dialog.sheet()->setCurrentIndex(i);
      QApplication::processEvents();
      return page->info();
    }
  }
  return nullptr;
}

void saveScreenshot(QWidget& window, const QString& name) {
  const QString folder = qEnvironmentVariable("TORVIX_SCREENSHOT_DIR");
  if (folder.isEmpty()) return;
  window.grab().save(QDir(folder).filePath(name));
}

// A client without a module: counts what a refresh asks.
struct CountingClient : torvix::pages::SystemInfoClient {
  int staWlWorkEnable(int) override { return ++calls, 0; }
  int staWlWorkDisable() override { return ++calls, 0; }
  int staQueryMac(unsigned char*) override { return ++calls, 1; }
  int staQueryVersion(char*) override { return ++calls, 1; }
  int calls = 0;
};

}  // namespace

TEST_F(GuiTest, SystemInfoTabShowsTheOpenModuleInBothLanguages) {
  auto first = module("ACCF23000001", kVersion);
  auto second = module("ACCF2300A1B2", "H2.01.00.0002,F2.02.03, 20150101 08:00");
  CVarnokDlg& dialog = startDialog({first->portPath(), second->portPath()});
  searchAndWait();
  CInfoPage* page = showInfoTab(dialog);
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->isVisible());
  EXPECT_EQ(fieldTexts(*page), QStringList({"AC-CF-23-00-00-01", "1.00.00.0001", "1.01.00", "20140415 10:22"}));
  EXPECT_EQ(labelTexts(*page), QStringList({"MAC地址:", "硬件版本:", "固件版本:", "发布时间:"}));
  saveScreenshot(dialog, "system-info-zh.png");

  dialog.englishRadio()->click();
  QApplication::processEvents();
  EXPECT_EQ(labelTexts(*page), QStringList({"MAC Address:", "Hardware Version:", "Firmware Version:", "Release Time:"}));
  saveScreenshot(dialog, "system-info-en.png");

  // A failed version query keeps the version texts and shows the new MAC.
  first->setAnswer("QVER", "+ERR=-1\r\n\r\n");
  first->setValue("QMAC", "ACCF23000009");
  EXPECT_NE(page->refresh(), 0);
  EXPECT_EQ(fieldTexts(*page), QStringList({"AC-CF-23-00-00-09", "1.00.00.0001", "1.01.00", "20140415 10:22"}));
  // While a download runs nothing is asked and the texts stay.
  page->setBusyQuery([] { return true; });
  first->setValue("QMAC", "ACCF2300000A");
  EXPECT_EQ(page->refresh(), -1);
  EXPECT_EQ(page->field(0)->text(), "AC-CF-23-00-00-09");
  EXPECT_TRUE(notices_.isEmpty()) << notices_.join("|").toStdString();
}

TEST_F(GuiTest, InfoPageSkipsItsQueriesWhileBusy) {
  CountingClient client;
  CInfoPage page(client);
  page.setLanguage(torvix::kEnglish);
  bool busy = true;
  page.setBusyQuery([&busy] { return busy; });
  page.show();
  EXPECT_EQ(client.calls, 0);
  EXPECT_EQ(page.label(0)->text(), "MAC Address:");
  busy = false;
  EXPECT_EQ(page.refresh(), 1);
  EXPECT_EQ(client.calls, 3);  // enter, the failing MAC query, leave
  EXPECT_EQ(fieldTexts(page), QStringList({"", "", "", ""}));
}

// A download from the tab locks the rest of the window (search, ports, the
// other tabs) and frees it again when the run has ended. Closing the window
// meanwhile stops the run; the window closes once it has ended.
TEST_F(GuiTest, FirmwareDownloadLocksTheWindowWhileItRuns) {
  auto first = module("ACCF23000001", kVersion);
  CVarnokDlg& dialog = startDialog({first->portPath()});
  searchAndWait();
  CInfoPage* info = showInfoTab(dialog);
  ASSERT_NE(info, nullptr);
  auto* page = qobject_cast<CFwPage*>(info->parentWidget());
  ASSERT_NE(page, nullptr);
  page->setEndWaitMs(0);
  writeFile("module.img", QByteArray::fromStdString(fwtest::shortImage(fwtest::pattern(64 * 512, 2))));
  page->pathEdit()->setText(dir_.filePath("module.img"));

  bool lockedWhileRunning = false;
  bool closeWaited = false;
  QObject::connect(page, &CFwPage::lockRequested, [&](bool locked) {
    if (locked) {
      lockedWhileRunning = !dialog.searchButton()->isEnabled() && !dialog.portCombo()->isEnabled() &&
                           !dialog.sheet()->tabBar()->isEnabled() && page->isEnabled() &&
                           page->startButton()->isEnabled();
      // Closing waits for the run, which is asked to stop.
      dialog.close();
      closeWaited = dialog.isVisible() && dialog.closeWaiting();
    }
  });
  QSignalSpy ended(page, &CFwPage::runEnded);
  QSignalSpy closed(&dialog, &QDialog::finished);
  page->onStartClicked();
  ASSERT_TRUE(ended.wait(60000));
  EXPECT_TRUE(lockedWhileRunning);
  EXPECT_TRUE(closeWaited);
  ASSERT_EQ(notices_.size(), 1);
  EXPECT_NE(notices_[0], QString::fromUtf8("升级固件完成."));
  EXPECT_TRUE(dialog.searchButton()->isEnabled());
  EXPECT_TRUE(dialog.portCombo()->isEnabled());
  EXPECT_TRUE(dialog.sheet()->tabBar()->isEnabled());
  ASSERT_TRUE(closed.count() > 0 || closed.wait(30000));
  EXPECT_FALSE(dialog.isVisible());
}
