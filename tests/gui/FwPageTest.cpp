// The firmware page against a simulated module: a download runs on the
// worker with its progress to the end, a stop half-way leaves the module out
// of download mode and the page says the download stopped, the page and the
// window are locked only while the run goes; and, when TORVIX_SCREENSHOT_DIR
// names a folder, a picture of the page per language.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "../fw-update/TestImages.h"
#include "CFwPage.h"
#include "CInfoPage.h"
#include "GuiFixture.h"
#include "FactoryParams.h"
#include "ProfileFile.h"
#include "StaComClient.h"
#include "StaComPageClient.h"
#include "modsim/AtModule.h"
#include "modsim/Module.h"
#include "staCom.h"

namespace {

using torvix::pages::FirmwareClient;

// Forwards to the module's client; the block `gateBlock` waits until the
// test opens the gate, so a stop pressed on the page's thread is certain to
// come between two blocks, whatever the machine's load.
class GatedClient final : public FirmwareClient {
 public:
  explicit GatedClient(FirmwareClient& inner) : inner_(inner) {}
  int staWlWorkEnable(int value) override { return inner_.staWlWorkEnable(value); }
  int staWlWorkDisable() override { return inner_.staWlWorkDisable(); }
  int staQueryMac(unsigned char mac[6]) override { return inner_.staQueryMac(mac); }
  int staQueryVersion(char* version) override { return inner_.staQueryVersion(version); }
  int linkKind() const override { return inner_.linkKind(); }
  int staGetComState(comm_param* state) override { return inner_.staGetComState(state); }
  void staPurge() override { inner_.staPurge(); }
  int staExitTransparent(int tries) override { return inner_.staExitTransparent(tries); }
  int staProbe() override { return inner_.staProbe(); }
  int staGetModel(int* family, int* model) override { return inner_.staGetModel(family, model); }
  int staUpdateMode(int mode, int* value) override { return inner_.staUpdateMode(mode, value); }
  int staUpdateData(const unsigned char* block) override {
    gate(block);
    return inner_.staUpdateData(block);
  }
  int staAnnounceBlock() override { return inner_.staAnnounceBlock(); }
  torvix::link::PacedBlock staWritePacedBlock(const unsigned char* block, std::chrono::milliseconds wordWait,
                                              bool oweWord) override {
    gate(block);
    return inner_.staWritePacedBlock(block, wordWait, oweWord);
  }
  bool staAwaitOwedAnswers(std::chrono::milliseconds wait) override { return inner_.staAwaitOwedAnswers(wait); }
  std::vector<int> staTakeLateAnswers() override { return inner_.staTakeLateAnswers(); }
  int staUpdateParams(int mode, int* value) override { return inner_.staUpdateParams(mode, value); }
  int staReset() override { return inner_.staReset(); }

  // Waits until the worker holds the gated block: it has passed its stop
  // check for that block.
  void waitArrived() {
    std::unique_lock<std::mutex> lock(mutex_);
    opened_.wait(lock, [this] { return arrived_; });
  }
  void openGate() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  int gateBlock = -1;

 private:
  void gate(const unsigned char* block) {
    const int number = block[0] | block[1] << 8;
    if (number != gateBlock) return;
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_ = true;
    opened_.notify_all();
    opened_.wait(lock, [this] { return open_; });
  }
  FirmwareClient& inner_;
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
  bool arrived_ = false;
};

class FwPageTest : public GuiTest {
 protected:
  FwPageTest() : module_(options()) {}
  static modsim::Options options() {
    modsim::Options o;
    o.echo = false;
    o.version = "H1.00.00.0001,G1.05@x";  // a model of type 10: it takes factory parameters
    return o;
  }
  void SetUp() override {
    GuiTest::SetUp();
    ASSERT_EQ(com_.staComOpen(module_.portPath(), comm_param{115200, 0, 0, 0}), 0);
    ASSERT_EQ(com_.staEventOpen(), 0);
    page_ = std::make_unique<CFwPage>(gated_, params_);
    page_->setEndWaitMs(0);
    page_->setNotice([this](const QString& text) { notices_ << text; });
    QObject::connect(page_.get(), &CFwPage::lockRequested, [this](bool locked) { locks_.push_back(locked); });
  }
  void TearDown() override {
    gated_.openGate();
    page_.reset();
    GuiTest::TearDown();
  }
  // Writes an image of `blocks` full blocks and puts its path on the page.
  void chooseImage(int blocks) {
    writeFile("module.img", QByteArray::fromStdString(fwtest::shortImage(fwtest::pattern(blocks * 512, 3))));
    page_->pathEdit()->setText(QString::fromStdString(pathOf("module.img")));
  }
  QString runAndWait() {
    QSignalSpy ended(page_.get(), &CFwPage::runEnded);
    page_->onStartClicked();
    EXPECT_TRUE(ended.wait(60000));
    return ended.isEmpty() ? QString() : ended.first().first().toString();
  }
  int accepted() {
    int n = 0;
    module_.withModel([&](modsim::AtModule& m) { n = static_cast<int>(m.bootLoader().acceptedBlocks().size()); });
    return n;
  }
  int requests(const std::string& prefix) {
    int n = 0;
    for (const std::string& r : module_.transcript()) n += r.rfind(prefix, 0) == 0;
    return n;
  }

  modsim::PtyModule module_;
  torvix::link::staCom com_;
  torvix::config::StaComClient params_{com_};
  torvix::pages::StaComPageClient client_{com_, params_};
  GatedClient gated_{client_};
  std::unique_ptr<CFwPage> page_;
  std::vector<bool> locks_;
};

}  // namespace

TEST_F(FwPageTest, DownloadRunsToTheEndWithProgress) {
  chooseImage(12);
  std::vector<int> positions;
  QObject::connect(page_->progressBar(), &QProgressBar::valueChanged, [&](int v) { positions.push_back(v); });
  page_->setLanguage(torvix::kEnglish);
  EXPECT_EQ(runAndWait(), "Update firmware is finished.");
  EXPECT_EQ(notices_, QStringList{"Update firmware is finished."});
  EXPECT_EQ(page_->progressBar()->maximum(), 12);
  EXPECT_EQ(page_->progressBar()->value(), 12);
  // Every block moved the bar by one, in order, on the page's thread.
  std::vector<int> steps(12);
  for (int i = 0; i < 12; ++i) steps[i] = i + 1;
  ASSERT_GE(positions.size(), 12u);
  EXPECT_EQ(std::vector<int>(positions.end() - 12, positions.end()), steps);
  EXPECT_EQ(accepted(), 12);
  EXPECT_EQ(requests("AT+&UPDM=0"), 1);
  EXPECT_EQ(locks_, (std::vector<bool>{true, false}));
  EXPECT_FALSE(page_->running());
  EXPECT_TRUE(page_->browseButton()->isEnabled());
  EXPECT_EQ(page_->startButton()->text(), "Start!");
}

TEST_F(FwPageTest, StopHalfWayLeavesDownloadModeAndSaysSo) {
  chooseImage(10);
  gated_.gateBlock = 5;
  bool sawStopCaption = false;
  // Stop when the fifth block is reported and the sixth is on its way, then
  // let the sixth go: the run ends before the seventh.
  QObject::connect(page_->progressBar(), &QProgressBar::valueChanged, [&](int v) {
    if (v != 5) return;
    sawStopCaption = page_->startButton()->text() == "停止!" && page_->running() && !page_->browseButton()->isEnabled();
    gated_.waitArrived();
    page_->onStartClicked();
    gated_.openGate();
  });
  EXPECT_EQ(runAndWait(), "升级固件停止.");
  EXPECT_TRUE(sawStopCaption);
  EXPECT_EQ(accepted(), 6);
  EXPECT_EQ(page_->progressBar()->value(), 6);
  // The module is told to leave download mode.
  EXPECT_EQ(requests("AT+&UPDM=0"), 1);
  EXPECT_EQ(locks_, (std::vector<bool>{true, false}));
  EXPECT_EQ(page_->startButton()->text(), "开始!");
}

TEST_F(FwPageTest, RefusedFileGivesOneMessageWithItsCause) {
  writeFile("bad.img", QByteArray("not an image at all, not even close to it"));
  page_->pathEdit()->setText(QString::fromStdString(pathOf("bad.img")));
  page_->setLanguage(torvix::kEnglish);
  EXPECT_EQ(runAndWait(), "Please choose the right file to update！");
  EXPECT_EQ(notices_, QStringList{"Please choose the right file to update！"});
  // Nothing reached download mode; the page still tells the module to leave it.
  EXPECT_EQ(requests("AT+&UPDM=1"), 0);
  EXPECT_EQ(requests("AT+&UPDD"), 0);
  EXPECT_TRUE(page_->startButton()->isEnabled());
}

TEST_F(FwPageTest, PageInBothLanguages) {
  page_->resize(620, 520);
  EXPECT_EQ(page_->info()->refresh(), 0);
  EXPECT_EQ(page_->info()->field(0)->text(), "AC-CF-23-00-00-01");
  const QString folder = qEnvironmentVariable("TORVIX_SCREENSHOT_DIR");
  if (!folder.isEmpty()) page_->grab().save(QDir(folder).filePath("firmware-page-zh.png"));
  page_->setLanguage(torvix::kEnglish);
  QApplication::processEvents();
  EXPECT_EQ(page_->info()->label(0)->text(), "MAC Address:");
  EXPECT_EQ(page_->startButton()->text(), "Begin");
  // Model 8 without the manufacturer flag: the second mode is not offered.
  EXPECT_FALSE(page_->factoryRadio()->isEnabled());
  page_->setModule(9, false);
  EXPECT_TRUE(page_->factoryRadio()->isEnabled());
  EXPECT_EQ(page_->factoryRadio()->text(), "Factory paramers");
  if (!folder.isEmpty()) page_->grab().save(QDir(folder).filePath("firmware-page-en.png"));
}

TEST_F(FwPageTest, FactoryParametersFromAProfile) {
  // A profile of the module's own values with a new network name.
  torvix::config::ModuleConfig block{};
  for (torvix::config::Verb v : {torvix::config::Verb::WorkType, torvix::config::Verb::SSID, torvix::config::Verb::ENCRY,
                                 torvix::config::Verb::KEY, torvix::config::Verb::NIP, torvix::config::Verb::ATM,
                                 torvix::config::Verb::UART, torvix::config::Verb::PASS})
    params_.param(v, false, torvix::config::kParamQuery, block, 0);
  std::strcpy(block.ssid, "factory-net");
  torvix::config::ProfileFile profile;
  ASSERT_TRUE(profile.WriteProfile(block, 10, torvix::kEnglish, pathOf("Config.cfg")));
  module_.clearTranscript();

  page_->setModule(10, false);
  page_->setLanguage(torvix::kEnglish);
  ASSERT_TRUE(page_->factoryRadio()->isEnabled());
  page_->factoryRadio()->setChecked(true);
  page_->pathEdit()->setText(QString::fromStdString(pathOf("Config.cfg")));
  EXPECT_EQ(runAndWait().toStdString(), "Update default factory parameters is finished.");
  EXPECT_EQ(page_->progressBar()->maximum(), torvix::pages::kFactorySteps);
  EXPECT_EQ(requests("AT+&UPDP=1"), 1);
  EXPECT_EQ(requests("AT+&UPDP=0"), 1);
  EXPECT_EQ(module_.value("SSID"), "\"factory-net\"");
  EXPECT_EQ(locks_, (std::vector<bool>{true, false}));
}
