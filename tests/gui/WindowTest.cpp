// The main window while long actions run: it keeps handling events during a
// refresh over a slow line, closing it stops the action cleanly, "Modify
// All" runs its modules at once with one progress row each, closing with
// unsaved edits asks first, the Function Test page gets the module's
// network mode, and the device list grows with the window.
//
// Ordering is proven with answers a module holds back (its serving thread
// waits in the request listener until the test lets it go), never with
// the clock.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <mutex>

#include "AtProtocol.h"
#include "CBatchDlg.h"
#include "CFwPage.h"
#include "CInfoPage.h"
#include "CConfigForm.h"
#include "CConfigPageWnd.h"
#include "CScan.h"
#include "CSetPage.h"
#include "GuiFixture.h"
#include "Messages.h"
#include "Texts.h"
#include "modsim/AtModule.h"
#include "modsim/Module.h"

using torvix::config::Outcome;
using torvix::config::ui::CConfigPageWnd;

namespace {

// Only a guard against a test that hangs; no result depends on it.
constexpr auto kHangGuard = std::chrono::seconds(60);

// Holds a module's answer to the first request after arm() until
// release(); the module's serving thread waits meanwhile.
class HeldAnswer {
 public:
  explicit HeldAnswer(modsim::PtyModule& module) {
    module.setRequestListener([this](const std::string&) {
      std::unique_lock lock(mutex_);
      if (!armed_) return;
      armed_ = false;
      held_ = true;
      changed_.wait_for(lock, kHangGuard, [this] { return released_; });
    });
  }
  void arm() {
    std::lock_guard lock(mutex_);
    armed_ = true;
  }
  bool held() {
    std::lock_guard lock(mutex_);
    return held_;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false;
  bool held_ = false;
  bool released_ = false;
};

// Runs `step` on the window's event loop once `ready()` holds, checking on
// every pass of the loop.
void whenReady(QObject* context, std::function<bool()> ready, std::function<void()> step) {
  QTimer::singleShot(0, context, [context, ready, step] {
    if (ready()) {
      step();
    } else {
      whenReady(context, ready, step);
    }
  });
}

std::unique_ptr<modsim::PtyModule> module(const std::string& mac, unsigned baud = 0) {
  modsim::Options options;
  options.mac = mac;
  options.baud = baud;
  return std::make_unique<modsim::PtyModule>(options);
}

QString text(torvix::app::TextId id, torvix::Language language) {
  return QString::fromUtf8(torvix::app::Text(id, language));
}

class WindowTest : public GuiTest {
 protected:
  // The tab, with "Reset Later" answered to the modification-complete offer.
  CConfigPageWnd& configTab() {
    CConfigPageWnd& tab = *dialog_->page<CConfigPageWnd>();
    torvix::config::ui::ConfigPrompts prompts;
    prompts.offerReset = [] { return false; };
    tab.setPrompts(prompts);
    return tab;
  }
};

}  // namespace

// While a refresh runs over a line paced at 9600 baud, the window's thread
// handles a timer and a click: the module holds its first answer until the
// test, from inside the window's event loop, has clicked "English" and seen
// the window switch language with the refresh still running.
TEST_F(WindowTest, WindowHandlesEventsWhileARefreshRunsOnASlowLine) {
  auto slow = module("ACCF23000001", 9600);
  HeldAnswer held(*slow);
  startDialog({slow->portPath()});
  searchAndWait();
  ASSERT_TRUE(notices_.isEmpty()) << notices_.join("|").toStdString();
  CConfigPageWnd& tab = configTab();

  bool timerFired = false;
  bool clickHandled = false;
  bool searchLocked = false;
  held.arm();
  whenReady(
      dialog_.get(), [&] { return held.held(); },
      [&] {
        timerFired = tab.busy();
        dialog_->englishRadio()->click();
        clickHandled = tab.busy() && dialog_->language() == torvix::kEnglish &&
                       dialog_->windowTitle() == text(torvix::app::TextId::WindowTitle, torvix::kEnglish);
        searchLocked = !dialog_->searchButton()->isEnabled() && !dialog_->sheet()->tabBar()->isEnabled();
        held.release();
      });
  EXPECT_EQ(tab.refresh(), Outcome::Done);
  EXPECT_TRUE(timerFired);
  EXPECT_TRUE(clickHandled);
  EXPECT_TRUE(searchLocked);
  EXPECT_FALSE(tab.busy());
  EXPECT_TRUE(dialog_->searchButton()->isEnabled());
  EXPECT_TRUE(dialog_->sheet()->tabBar()->isEnabled());
  EXPECT_EQ(tab.form()->ssidEdit()->text(), "module");
  EXPECT_TRUE(notices_.isEmpty()) << notices_.join("|").toStdString();
}

// Closing the window while a refresh waits for an answer: the window stays
// until the command on the line has its answer, sends nothing more, shows
// no message and then closes.
TEST_F(WindowTest, ClosingDuringARefreshStopsItAfterTheCurrentCommand) {
  auto first = module("ACCF23000001");
  HeldAnswer held(*first);
  startDialog({first->portPath()});
  searchAndWait();
  CConfigPageWnd& tab = configTab();
  first->clearTranscript();

  bool waitedForTheCommand = false;
  QSignalSpy closed(dialog_.get(), &QDialog::finished);
  held.arm();
  whenReady(
      dialog_.get(), [&] { return held.held(); },
      [&] {
        dialog_->close();
        waitedForTheCommand = dialog_->isVisible() && dialog_->closeWaiting();
        held.release();
      });
  tab.refresh();
  EXPECT_TRUE(waitedForTheCommand);
  ASSERT_TRUE(closed.count() > 0 || closed.wait(30000));
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(first->transcript().size(), 1u) << ::testing::PrintToString(first->transcript());
  EXPECT_TRUE(notices_.isEmpty()) << notices_.join("|").toStdString();
  EXPECT_TRUE(questions_.isEmpty()) << questions_.join("|").toStdString();
}

// "Modify All" over three modules at once: the first module holds its first
// answer until the third has been asked something, which only a parallel
// batch can do. The second refuses its SSID: it is reported, the others are
// written and saved, and the progress shows one row per module.
TEST_F(WindowTest, ModifyAllRunsEveryModuleAtOnceAndReportsTheOneThatFailed) {
  auto first = module("ACCF23000001");
  auto second = module("ACCF23000002");
  auto third = module("ACCF23000003");
  startDialog({first->portPath(), second->portPath(), third->portPath()});
  searchAndWait();
  ASSERT_EQ(dialog_->deviceList()->rowCount(), 3);
  ASSERT_TRUE(dialog_->modifyAllCheck()->isEnabled());
  CConfigPageWnd& tab = configTab();
  const int savesFirst = first->saveCount();
  const int savesSecond = second->saveCount();
  const int savesThird = third->saveCount();

  std::mutex mutex;
  std::condition_variable changed;
  bool armed = true;
  bool thirdAsked = false;
  bool overlapped = false;
  third->setRequestListener([&](const std::string&) {
    std::lock_guard lock(mutex);
    thirdAsked = true;
    changed.notify_all();
  });
  first->setRequestListener([&](const std::string&) {
    std::unique_lock lock(mutex);
    if (!armed) return;
    armed = false;
    overlapped = changed.wait_for(lock, kHangGuard, [&] { return thirdAsked; });
  });
  second->setAnswer("SSID", "+ERR=-4\r\n\r\n");

  tab.form()->ssidEdit()->setText("office");
  dialog_->modifyAllCheck()->setChecked(true);
  EXPECT_EQ(tab.modify(), Outcome::Failed);
  second->clearAnswer("SSID");

  EXPECT_TRUE(overlapped);
  EXPECT_EQ(first->value("SSID"), "\"office\"");
  EXPECT_EQ(third->value("SSID"), "\"office\"");
  EXPECT_EQ(second->value("SSID"), "\"module\"");
  EXPECT_EQ(first->saveCount(), savesFirst + 1);
  EXPECT_EQ(third->saveCount(), savesThird + 1);
  EXPECT_EQ(second->saveCount(), savesSecond);

  CBatchDlg* progress = dialog_->batchDialog();
  ASSERT_NE(progress, nullptr);
  QTableWidget* rows = progress->table();
  ASSERT_EQ(rows->rowCount(), 3);
  const char* states[] = {"已修改", "失败", "已修改"};
  const std::string ports[] = {first->portPath(), second->portPath(), third->portPath()};
  const char* macs[] = {"ACCF23000001", "ACCF23000002", "ACCF23000003"};
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(rows->item(row, 0)->text().toStdString(), ports[row]);
    EXPECT_EQ(rows->item(row, 1)->text(), macs[row]);
    EXPECT_EQ(rows->item(row, 2)->text(), QString::fromUtf8(states[row]));
  }
  EXPECT_TRUE(rows->item(1, 3)->text().contains("2")) << rows->item(1, 3)->text().toStdString();
  EXPECT_FALSE(progress->running());
  if (const QString folder = qEnvironmentVariable("TORVIX_SCREENSHOT_DIR"); !folder.isEmpty())
    progress->grab().save(QDir(folder).filePath("modify-all-zh.png"));
  // The closing notice names the module that failed; the window is back on
  // the first module, with its new values on the form.
  ASSERT_FALSE(notices_.isEmpty());
  EXPECT_TRUE(notices_.last().endsWith("2")) << notices_.join("|").toStdString();
  EXPECT_EQ(tab.form()->ssidEdit()->text(), "office");
  EXPECT_TRUE(dialog_->searchButton()->isEnabled());
}

// Stop in the progress of "Modify All": a module that waits for an answer
// ends after it, sends nothing more and is shown stopped; no closing notice.
TEST_F(WindowTest, StopEndsModifyAllAfterEachModulesCurrentCommand) {
  auto first = module("ACCF23000001");
  auto second = module("ACCF23000002");
  startDialog({first->portPath(), second->portPath()});
  searchAndWait();
  CConfigPageWnd& tab = configTab();
  const int saves = first->saveCount();
  HeldAnswer held(*first);
  bool stopAvailable = false;
  held.arm();
  whenReady(
      dialog_.get(), [&] { return held.held(); },
      [&] {
        CBatchDlg* progress = dialog_->batchDialog();
        stopAvailable = progress && progress->running() && progress->button()->isEnabled();
        if (progress) progress->button()->click();
        held.release();
      });
  first->clearTranscript();
  tab.form()->ssidEdit()->setText("office");
  dialog_->modifyAllCheck()->setChecked(true);
  notices_.clear();
  EXPECT_EQ(tab.modify(), Outcome::Cancelled);
  EXPECT_TRUE(stopAvailable);
  EXPECT_EQ(first->transcript().size(), 1u) << ::testing::PrintToString(first->transcript());
  EXPECT_EQ(first->value("SSID"), "\"module\"");
  EXPECT_EQ(first->saveCount(), saves);
  EXPECT_EQ(dialog_->batchDialog()->table()->item(0, 2)->text(), QString::fromUtf8("已停止"));
  EXPECT_TRUE(notices_.isEmpty()) << notices_.join("|").toStdString();
  EXPECT_TRUE(dialog_->searchButton()->isEnabled());
}

// Closing with edits that never reached the module asks first, in the
// window's language; No keeps the window, Yes closes it. Without edits
// nothing is asked.
TEST_F(WindowTest, ClosingWithUnsavedEditsAsksFirst) {
  auto first = module("ACCF23000001");
  startDialog({first->portPath()});
  searchAndWait();
  CConfigPageWnd& tab = configTab();
  EXPECT_FALSE(tab.hasUnsavedEdits());

  tab.form()->ssidEdit()->setText("edited");
  EXPECT_TRUE(tab.hasUnsavedEdits());
  answerYes_ = false;
  dialog_->close();
  EXPECT_TRUE(dialog_->isVisible());
  dialog_->englishRadio()->click();
  dialog_->done(0);
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_EQ(questions_, QStringList({text(torvix::app::TextId::UnsavedEditsQuestion, torvix::kChinese),
                                     text(torvix::app::TextId::UnsavedEditsQuestion, torvix::kEnglish)}));

  // Written: nothing left to lose.
  ASSERT_EQ(tab.modify(), Outcome::Done);
  EXPECT_FALSE(tab.hasUnsavedEdits());
  questions_.clear();
  dialog_->close();
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_TRUE(questions_.isEmpty());
}

// A window that never read a module, or read one and was not edited,
// closes without a question.
TEST_F(WindowTest, ClosingWithoutEditsAsksNothing) {
  startDialog({"/dev/null-port-a"});
  dialog_->close();
  EXPECT_FALSE(dialog_->isVisible());
  auto first = module("ACCF23000001");
  startDialog({first->portPath()});
  searchAndWait();
  dialog_->close();
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_TRUE(questions_.isEmpty()) << questions_.join("|").toStdString();
}

TEST_F(WindowTest, ClosingWithUnsavedEditsAnsweredYesCloses) {
  auto first = module("ACCF23000001");
  startDialog({first->portPath()});
  searchAndWait();
  configTab().form()->ssidEdit()->setText("edited");
  answerYes_ = true;
  dialog_->close();
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(questions_.size(), 1);
  EXPECT_EQ(first->value("SSID"), "\"module\"");
}

// The Function Test page works in the network mode the module was read
// with: "Disconnect" names the access point side only in mode 2.
TEST_F(WindowTest, FunctionTestPageGetsTheModulesNetworkMode) {
  struct Case {
    const char* version;  // a model with a work type, and one without
    const char* wprt;
    int mode;
    const char* leave;
  };
  constexpr const char* kWorkTypeModel = "H1.00.00.0001,F6.10.00";
  const Case cases[] = {{kWorkTypeModel, "0", 0, "AT+WLEAV\r"},
                        {kWorkTypeModel, "2", 2, "AT+WLEAV=2\r"},
                        {kWorkTypeModel, "1", 1, "AT+WLEAV\r"},
                        {"", "1", 1, "AT+WLEAV\r"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " WPRT=" + c.wprt);
    modsim::Options options;
    options.version = c.version;
    auto first = std::make_unique<modsim::PtyModule>(options);
    first->setValue("WPRT", c.wprt);
    startDialog({first->portPath()});
    searchAndWait();
    EXPECT_EQ(dialog_->deviceRecord().networkMode, c.mode);
    auto* page = dialog_->page<torvix::pages::ui::CSetPage>();
    ASSERT_NE(page, nullptr);
    first->clearTranscript();
    QSignalSpy finished(page, &torvix::pages::ui::CSetPage::operationFinished);
    page->button("leave")->click();
    ASSERT_TRUE(finished.count() > 0 || finished.wait(30000));
    EXPECT_EQ(first->transcript(), std::vector<std::string>{c.leave});
    dialog_.reset();
  }
}

// Widening and heightening the window widens and heightens the device list.
TEST_F(WindowTest, DeviceListGrowsWithTheWindow) {
  CVarnokDlg& dialog = startDialog({"/dev/null-port-a"});
  dialog.resize(760, 560);
  QApplication::processEvents();
  const QSize before = dialog.deviceList()->size();
  dialog.resize(1200, 900);
  QApplication::processEvents();
  const QSize after = dialog.deviceList()->size();
  EXPECT_GT(after.width(), before.width() + 100);
  EXPECT_GT(after.height(), before.height() + 200);
}

// A module pulled out while its page is used: the page's action fails with
// the lost link in its own words, and the window shows the module closed
// and says so once.
TEST_F(WindowTest, EveryPageNoticesAModulePulledOut) {
  struct Case {
    const char* page;
    std::function<QString(CVarnokDlg&)> act;  // what the page shows afterwards
  };
  const Case cases[] = {
      {"configuration",
       [this](CVarnokDlg&) {
         configTab().refresh();
         return notices_.join("|");
       }},
      {"function test",
       [](CVarnokDlg& dialog) {
         auto* page = dialog.page<torvix::pages::ui::CSetPage>();
         QSignalSpy finished(page, &torvix::pages::ui::CSetPage::operationFinished);
         page->button("status")->click();
         EXPECT_TRUE(finished.count() > 0 || finished.wait(30000));
         return page->outputText();
       }},
      {"system information",
       [](CVarnokDlg& dialog) {
         // The page keeps the fields; its result names the loss.
         const int result = dialog.page<CFwPage>()->info()->refresh();
         return QString::fromStdString(ErrorCodeText(result, dialog.language()));
       }},
  };
  for (const torvix::Language language : {torvix::kChinese, torvix::kEnglish}) {
    const QString lost = QString::fromStdString(ErrorCodeText(kAtLinkLost, language));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.page) + (language == torvix::kEnglish ? " en" : " zh"));
      notices_.clear();
      auto first = module("ACCF23000001");
      startDialog({first->portPath()});
      dialog_->setLanguage(language);
      searchAndWait();
      first->inject({modsim::Fault::HangUp, 0, 0, 1});
      const QString shown = c.act(*dialog_);
      EXPECT_TRUE(shown.contains(lost)) << shown.toStdString();
      dialog_->checkLink();
      EXPECT_FALSE(dialog_->sheet()->isEnabled());
      EXPECT_TRUE(notices_.contains(lost)) << notices_.join("|").toStdString();
      dialog_.reset();
    }
  }
}

namespace {

// The System Info tab's identity block; showing the tab starts its refresh.
CInfoPage* showSystemInfo(CVarnokDlg& dialog) {
  for (int i = 0; i < dialog.sheet()->count(); ++i) {
    if (auto* page = qobject_cast<CFwPage*>(dialog.sheet()->widget(i))) {
      dialog.sheet()->setCurrentIndex(i);
      return page->info();
    }
  }
  return nullptr;
}

void saveBusyScreenshot(QWidget& window, const QString& name) {
  const QString folder = qEnvironmentVariable("TORVIX_SCREENSHOT_DIR");
  if (!folder.isEmpty()) window.grab().save(QDir(folder).filePath(name));
}

QStringList fieldTexts(const CInfoPage& page) {
  QStringList texts;
  for (int i = 0; i < 4; ++i) texts << page.field(i)->text();
  return texts;
}

}  // namespace

// The System Info tab's queries over a line paced at 9600 baud, in both
// languages: while the module holds its MAC answer the window's thread
// fires a timer and handles a click (the language radio), the tab and the
// search are locked and the busy bar shows; afterwards the identity is
// shown and the window is free again.
TEST_F(WindowTest, WindowHandlesEventsWhileSystemInfoRefreshRunsOnASlowLine) {
  for (const torvix::Language language : {torvix::kChinese, torvix::kEnglish}) {
    SCOPED_TRACE(language == torvix::kEnglish ? "en" : "zh");
    auto slow = module("ACCF23000001", 9600);
    HeldAnswer held(*slow);
    startDialog({slow->portPath()});
    dialog_->setLanguage(language);
    searchAndWait();
    const torvix::Language other = language == torvix::kEnglish ? torvix::kChinese : torvix::kEnglish;

    bool handled = false;
    bool locked = false;
    CInfoPage* info = nullptr;
    held.arm();
    whenReady(
        dialog_.get(), [&] { return held.held(); },
        [&] {
          locked = info->refreshing() && !dialog_->searchButton()->isEnabled() &&
                   !dialog_->sheet()->tabBar()->isEnabled() && !dialog_->deviceList()->isEnabled() &&
                   dialog_->progressBar()->isVisible() &&
                   !qobject_cast<CFwPage*>(info->parentWidget())->startButton()->isEnabled();
          saveBusyScreenshot(*dialog_, language == torvix::kEnglish ? "system-info-busy-en.png"
                                                                    : "system-info-busy-zh.png");
          (other == torvix::kEnglish ? dialog_->englishRadio() : dialog_->chineseRadio())->click();
          handled = info->refreshing() && dialog_->language() == other &&
                    info->label(0)->text() == (other == torvix::kEnglish ? "MAC Address:" : QString::fromUtf8("MAC地址:"));
          held.release();
        });
    info = showSystemInfo(*dialog_);
    ASSERT_NE(info, nullptr);
    QSignalSpy refreshed(info, &CInfoPage::refreshed);
    ASSERT_TRUE(refreshed.wait(30000));
    EXPECT_EQ(refreshed.first().first().toInt(), 0);
    EXPECT_TRUE(locked);
    EXPECT_TRUE(handled);
    EXPECT_FALSE(info->refreshing());
    EXPECT_EQ(fieldTexts(*info).first(), "AC-CF-23-00-00-01");
    EXPECT_TRUE(dialog_->searchButton()->isEnabled());
    EXPECT_TRUE(dialog_->sheet()->tabBar()->isEnabled());
    EXPECT_TRUE(qobject_cast<CFwPage*>(info->parentWidget())->startButton()->isEnabled());
    EXPECT_FALSE(dialog_->progressBar()->isVisible());
    EXPECT_TRUE(notices_.isEmpty()) << notices_.join("|").toStdString();
    dialog_.reset();
  }
}

// Closing the window while the System Info tab waits for the MAC address:
// the window stays until that answer is in, asks nothing more (no version
// query) and then closes.
TEST_F(WindowTest, ClosingDuringASystemInfoRefreshStopsItAfterTheCurrentQuery) {
  auto first = module("ACCF23000001");
  HeldAnswer held(*first);
  startDialog({first->portPath()});
  searchAndWait();
  first->clearTranscript();

  bool waitedForTheQuery = false;
  QSignalSpy closed(dialog_.get(), &QDialog::finished);
  held.arm();
  whenReady(
      dialog_.get(), [&] { return held.held(); },
      [&] {
        dialog_->close();
        waitedForTheQuery = dialog_->isVisible() && dialog_->closeWaiting();
        held.release();
      });
  showSystemInfo(*dialog_);
  ASSERT_TRUE(closed.wait(30000));
  EXPECT_TRUE(waitedForTheQuery);
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(first->transcript(), std::vector<std::string>{"AT+QMAC=?\r"});
  EXPECT_TRUE(notices_.isEmpty()) << notices_.join("|").toStdString();
}

// The module pulled out between the MAC and the version query of the
// System Info tab: the MAC read before stays on the tab, and the window
// shows the module closed with the lost-link message in its language.
TEST_F(WindowTest, ModulePulledOutDuringASystemInfoRefreshIsToldInTheWindowsLanguage) {
  for (const torvix::Language language : {torvix::kChinese, torvix::kEnglish}) {
    SCOPED_TRACE(language == torvix::kEnglish ? "en" : "zh");
    notices_.clear();
    auto first = module("ACCF23000001");
    startDialog({first->portPath()});
    dialog_->setLanguage(language);
    searchAndWait();
    first->setValue("QMAC", "ACCF23000009");
    first->inject({modsim::Fault::HangUp, 0, 0, 1, 1});
    CInfoPage* info = showSystemInfo(*dialog_);
    ASSERT_NE(info, nullptr);
    QSignalSpy refreshed(info, &CInfoPage::refreshed);
    ASSERT_TRUE(refreshed.wait(30000));
    EXPECT_EQ(refreshed.first().first().toInt(), kAtLinkLost);
    EXPECT_EQ(info->field(0)->text(), "AC-CF-23-00-00-09");
    const QString lost = QString::fromStdString(ErrorCodeText(kAtLinkLost, language));
    // The window's link watch tells it; the wait is only a guard.
    EXPECT_TRUE(QTest::qWaitFor([&] { return notices_.contains(lost); }, 30000)) << notices_.join("|").toStdString();
    EXPECT_EQ(notices_.count(lost), 1);
    EXPECT_FALSE(dialog_->sheet()->isEnabled());
    EXPECT_TRUE(dialog_->searchButton()->isEnabled());
    dialog_.reset();
  }
}

// A module whose scan finds its configured network ("module") and one more.
std::unique_ptr<modsim::PtyModule> joinableModule() {
  auto m = module("ACCF23000001");
  m->withModel([](modsim::AtModule& model) {
    modsim::ScanEntry configured;
    configured.bssid = "ACCF23000000";
    configured.channel = 1;
    configured.ssid = "module";
    configured.signal = 40;
    modsim::ScanEntry other = configured;
    other.bssid = "ACCF23000002";
    other.ssid = "net1";
    model.actions().setScanList({configured, other});
  });
  return m;
}

// Closing the window during a join on the Function Test page: the module
// holds its join answer; the window waits for it, polls no link status
// (the ten polls for an address would take ten seconds and more), closes,
// and the page's report says the wait for the address was stopped and
// still lists the joined network.
TEST_F(WindowTest, ClosingDuringAJoinStopsItAfterTheJoinCommand) {
  auto first = joinableModule();
  HeldAnswer held(*first);
  startDialog({first->portPath()});
  searchAndWait();
  auto* page = dialog_->page<torvix::pages::ui::CSetPage>();
  ASSERT_NE(page, nullptr);
  dialog_->sheet()->setCurrentWidget(page);
  first->clearTranscript();

  bool waitedForTheJoin = false;
  bool windowLocked = false;
  QSignalSpy finished(page, &torvix::pages::ui::CSetPage::operationFinished);
  QSignalSpy closed(dialog_.get(), &QDialog::finished);
  held.arm();
  whenReady(
      dialog_.get(), [&] { return held.held(); },
      [&] {
        windowLocked = !dialog_->searchButton()->isEnabled() && !dialog_->sheet()->tabBar()->isEnabled();
        saveBusyScreenshot(*dialog_, "function-test-busy-zh.png");
        dialog_->close();
        waitedForTheJoin = dialog_->isVisible() && dialog_->closeWaiting() && page->busy();
        held.release();
      });
  page->button("join")->click();
  ASSERT_TRUE(closed.count() > 0 || closed.wait(30000));
  EXPECT_TRUE(windowLocked);
  EXPECT_TRUE(waitedForTheJoin);
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(finished.count(), 1);
  EXPECT_EQ(first->transcript(), std::vector<std::string>{"AT+WJOIN\r"});
  EXPECT_TRUE(page->outputText().endsWith(QString::fromUtf8(
      "连接/创建网络成功，正在获取IP地址...\n获取IP地址已停止.\n"
      "网络类型 加密  基本服务集标识  信道  网络名称\n基础网   否     ACCF23000000    1    module\t\n\n")))
      << page->outputText().toStdString();
  EXPECT_TRUE(notices_.isEmpty()) << notices_.join("|").toStdString();
}

// Closing the window while the scan's progress shows: the progress closes
// at once, the scan's answer (the command on the line) is still collected
// and listed, nothing more is sent, and the window closes.
TEST_F(WindowTest, ClosingDuringAScanEndsItsProgressAndCollectsItsAnswer) {
  auto first = joinableModule();
  startDialog({first->portPath()});
  searchAndWait();
  auto* page = dialog_->page<torvix::pages::ui::CSetPage>();
  ASSERT_NE(page, nullptr);
  first->clearTranscript();

  bool progressEnded = false;
  QSignalSpy closed(dialog_.get(), &QDialog::finished);
  auto progress = [&]() -> CScan* {
    CScan* shown = page->findChild<CScan*>();
    return shown && shown->isVisible() ? shown : nullptr;
  };
  whenReady(
      dialog_.get(), [&] { return progress() != nullptr; },
      [&] {
        CScan* shown = progress();
        dialog_->close();
        progressEnded = !shown->isVisible() && dialog_->closeWaiting();
      });
  page->button("scan")->click();
  ASSERT_TRUE(closed.count() > 0 || closed.wait(30000));
  EXPECT_TRUE(progressEnded);
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(first->transcript(), std::vector<std::string>{"AT+WSCAN\r"});
  EXPECT_TRUE(page->outputText().startsWith(QString::fromUtf8("执行扫描.\n扫描完成.\n"))) << page->outputText().toStdString();
  EXPECT_TRUE(page->outputText().contains("net1")) << page->outputText().toStdString();
  EXPECT_TRUE(notices_.isEmpty()) << notices_.join("|").toStdString();
}
