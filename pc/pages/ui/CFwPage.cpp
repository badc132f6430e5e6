/*
 * Runs the firmware page: either a download of a firmware image or a write of factory parameters,
 * started from the start button and carried out on the update worker's thread. beginRun freezes
 * the mode and builds the run. The Observer posts the start and the progress back as queued calls.
 * onRunOutcome stores the outcome and, after a firmware run that sent blocks, waits on a
 * single-shot timer before finishRun shows the message and unlocks the page. running_ is true from
 * onRunStarted to finishRun; it sets what the start button does and blocks the info block's
 * refresh.
 */
#include "CFwPage.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

#include "CInfoPage.h"
#include "FactoryParams.h"
#include "FirmwareClient.h"
#include "Log.h"
#include "ProfileFile.h"
#include "UpdateTexts.h"

using torvix::Bilingual;
using torvix::pages::UpdateEnd;
using torvix::pages::UpdateOutcome;
using torvix::pages::UpdateText;
using torvix::pages::UpdateTextFor;

namespace {

// Models from this one on offer factory parameters as the second mode.
constexpr int kFactoryModelFrom = 9;
// Bytes per block of a firmware download; it sets the progress bar's range for a chosen image.
constexpr int kBlockDataBytes = 512;

// Indexes into kCaptions in the same order; Note1 to Note4 must stay consecutive because
// applyTexts adds an offset to Note1.
enum Caption {
  Notes, Note1, Note2, Note3, Note4, FileLabel, Browse, ModeLabel, FirmwareMode, FactoryMode, BootLoaderMode,
  Begin, Stop, Start,
};
constexpr Bilingual kCaptions[] = {
    {"注意事项", "Notes"},
    {"1、模块连接端口必须使用物理串口", "1、The module connector must use physical serial port."},
    {"2、模块串口必须设置为波特率115200bps/8位数据位/1位停止位/无校验/无流控",
     "2、The module's baud rate serial port must be set/115200bps/8 databit/1 stopbit/no parity/no flow."},
    {"3、升级过程中请勿中途停止或断开串口电缆, 否则会导致模块损坏",
     "3、Never disconnect the serial cable or stop during the updating process, it may break the module."},
    {"4、升级完成后, 必须对模块重新上电, 并检查版本信息",
     "4、 Once the update complete, please powered off and re-power electricity and check the version."},
    {"请输入升级文件:", "Please select the update file:"},
    {"浏览", "Browse"},
    {"升级模式:", "Update Mode:"},
    {"升级主程序固件", "main program firmware"},
    {"升级默认出厂参数", "Factory paramers"},
    {"升级引导程序", "Bootloader firmware"},
    {"开始", "Begin"},
    {"停止!", "Stop!"},
    {"开始!", "Start!"},
};

// Rounds up: 1025 bytes give (1025 + 511) / 512 = 3 blocks, 512 bytes give 1, and an empty file
// gives 0.
int blockCount(qint64 bytes) { return static_cast<int>((bytes + kBlockDataBytes - 1) / kBlockDataBytes); }

}  // namespace

// Carries the worker's reports to the page's thread; it touches no widget.
class CFwPage::Observer final : public torvix::pages::UpdateObserver {
 public:
  explicit Observer(CFwPage* page) : page_(page) {}
  void range(int steps) override {
    QMetaObject::invokeMethod(page_, [page = page_, steps] { page->progress_->setRange(0, steps); },
                              Qt::QueuedConnection);
  }
  // Posts onRunStarted, which sets running_ and turns the start button into Stop.
  void started() override { QMetaObject::invokeMethod(page_, [page = page_] { page->onRunStarted(); }, Qt::QueuedConnection); }
  // Posts one queued increment per reported step; the bar's range was set before the run or by
  // range().
  void step() override {
    QMetaObject::invokeMethod(page_, [page = page_] { page->progress_->setValue(page->progress_->value() + 1); },
                              Qt::QueuedConnection);
  }

 private:
  CFwPage* page_;
};

CFwPage::CFwPage(torvix::pages::FirmwareClient& client, torvix::config::ParamClient& params, QWidget* parent)
    : QWidget(parent),
      client_(client),
      params_(params),
      info_(new CInfoPage(client, this)),
      notes_(new QGroupBox(this)),
      fileLabel_(new QLabel(this)),
      path_(new QLineEdit(this)),
      browse_(new QPushButton(this)),
      modeLabel_(new QLabel(this)),
      firmwareRadio_(new QRadioButton(this)),
      factoryRadio_(new QRadioButton(this)),
      start_(new QPushButton(this)),
      progress_(new QProgressBar(this)),
      endWait_(new QTimer(this)),
      observer_(std::make_unique<Observer>(this)) {
  setObjectName("CFwPage");
  // While a run goes, a refresh of the module identity reads nothing, so the info block never
  // queries the line during the download.
  info_->setBusyQuery([this] { return running_; });
  // The identity of the module a download goes to belongs in the log.
  connect(info_, &CInfoPage::refreshed, this, [this](int result) {
    // Only a complete read is logged; skipped or failed refreshes report a non-zero result.
    if (result != 0) return;
    const torvix::pages::SystemInfo& shown = info_->info();
    TLOG_INFO(shown.mac);
    TLOG_INFO("HWVER：" << shown.hardwareVersion);
    TLOG_INFO("FWVER：" << shown.firmwareVersion);
    TLOG_INFO("VERDATETIME：" << shown.releaseTime);
  });
  auto* notesLayout = new QVBoxLayout(notes_);
  for (QLabel*& line : noteLines_) {
    line = new QLabel(notes_);
    line->setWordWrap(true);
    notesLayout->addWidget(line);
  }
  // Firmware is the default mode; updateSecondMode below may leave the factory choice disabled.
  firmwareRadio_->setChecked(true);
  progress_->setTextVisible(false);
  endWait_->setSingleShot(true);
  // The end wait after a firmware run leads into finishRun.
  connect(endWait_, &QTimer::timeout, this, &CFwPage::finishRun);
  connect(browse_, &QPushButton::clicked, this, &CFwPage::onBrowseClicked);
  connect(start_, &QPushButton::clicked, this, &CFwPage::onStartClicked);

  auto* grid = new QGridLayout;
  grid->addWidget(fileLabel_, 0, 0);
  grid->addWidget(path_, 0, 1);
  grid->addWidget(browse_, 0, 2);
  auto* modes = new QHBoxLayout;
  modes->addWidget(firmwareRadio_);
  modes->addWidget(factoryRadio_);
  modes->addStretch();
  grid->addWidget(modeLabel_, 1, 0);
  grid->addLayout(modes, 1, 1, 1, 2);
  grid->addWidget(progress_, 2, 0, 1, 2);
  grid->addWidget(start_, 2, 2);
  grid->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(info_);
  layout->addWidget(notes_);
  layout->addLayout(grid);
  layout->addStretch();
  // Both depend on modelType_, which stays 0 until setModule is called.
  updateSecondMode();
  applyTexts();
}

CFwPage::~CFwPage() {
  // Stopping and joining here, before any member is destroyed, keeps the run from reaching
  // observer_ or the widgets after they are gone.
  worker_.requestStop();
  worker_.wait();
}

void CFwPage::setLanguage(torvix::Language language) {
  language_ = language;
  info_->setLanguage(language);
  applyTexts();
}

void CFwPage::setModule(int modelType, bool manufacturer) {
  modelType_ = modelType;
  manufacturer_ = manufacturer;
  updateSecondMode();
  applyTexts();
}

CFwPage::Mode CFwPage::mode() const { return factoryRadio_->isChecked() ? Mode::FactoryParameters : Mode::Firmware; }

void CFwPage::onBrowseClicked() {
  // The file filter follows the mode that is checked at the time of browsing.
  const bool firmware = mode() == Mode::Firmware;
  const QString path = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                    firmware ? "FIRMWARE(*.IMG *.img)" : "Config.cfg(*.cfg)");
  if (path.isEmpty()) return;
  path_->setText(path);
  if (firmware) {
    // For a firmware image the bar's range is the file's block count, so a 1025-byte image shows 3
    // steps.
    progress_->setRange(0, blockCount(QFileInfo(path).size()));
    progress_->setValue(0);
  }
}

void CFwPage::onStartClicked() {
  // While a run goes, the button acts as Stop: it only asks the worker to stop, and it stays
  // disabled until finishRun enables it again.
  if (running_) {
    worker_.requestStop();
    start_->setEnabled(false);
    return;
  }
  beginRun();
}

void CFwPage::beginRun() {
  // The mode is frozen for the run, so onRunOutcome and finishRun see the mode that started it
  // even if the radios change.
  runMode_ = mode();
  const std::string path = path_->text().toStdString();
  std::function<UpdateOutcome(std::atomic<bool>&)> run;
  if (runMode_ == Mode::FactoryParameters) {
    torvix::config::ModuleConfig block{};
    torvix::config::ProfileFile profile;
    // A profile that fails to read or reports any fault starts no run; the faults, one per line,
    // go to notice_ when one is set.
    if (!profile.ReadProfile(block, modelType_, language_, path) || !profile.faults().empty()) {
      QString faults;
      for (const auto& fault : profile.faults()) faults += QString::fromStdString(fault.message) + "\n";
      if (notice_) notice_(faults.trimmed());
      return;
    }
    progress_->setRange(0, torvix::pages::kFactorySteps);
    // The block is copied into the closure, and this run posts onRunStarted itself before the
    // write begins.
    run = [this, block](std::atomic<bool>& stop) {
      QMetaObject::invokeMethod(this, [this] { onRunStarted(); }, Qt::QueuedConnection);
      return torvix::pages::RunFactoryParameterWrite(client_, params_, block, *observer_, stop);
    };
  } else {
    // No start call is posted on this path; for a firmware run, the page turns to Stop only when
    // the observer's started() is called.
    progress_->setRange(0, blockCount(QFileInfo(path_->text()).size()));
    torvix::pages::UpdateOptions options;
    options.language = language_;
    options.transitionImagePath = transitionImage_;
    run = [this, path, options](std::atomic<bool>& stop) {
      return torvix::pages::RunFirmwareDownload(client_, path, *observer_, stop, options);
    };
  }
  progress_->setValue(0);
  // The button stays disabled until onRunStarted enables it as Stop, so a second click cannot
  // start another run in the meantime.
  start_->setEnabled(false);
  // The worker runs the chosen closure and posts its outcome back, so onRunOutcome runs on the
  // page's thread.
  worker_.start([this, run = std::move(run)](std::atomic<bool>& stop) {
    UpdateOutcome outcome = run(stop);
    QMetaObject::invokeMethod(this, [this, outcome] { onRunOutcome(outcome); }, Qt::QueuedConnection);
  });
}

void CFwPage::onRunStarted() {
  running_ = true;
  progress_->setValue(0);
  start_->setText(QString::fromUtf8(kCaptions[Stop].in(language_)));
  start_->setEnabled(true);
  setLocked(true);
}

void CFwPage::onRunOutcome(UpdateOutcome outcome) {
  outcome_ = std::move(outcome);
  // The button stays disabled through the end wait; finishRun enables it.
  start_->setEnabled(false);
  // The module writes its flash after the last block of a firmware run; a
  // run refused before any block has nothing to wait for. The wait is a
  // timer, so the window keeps working meanwhile.
  const bool sentBlocks = outcome_.reason.empty() && !(outcome_.end == UpdateEnd::Failed && outcome_.block == 0 &&
                                                       outcome_.code == 0);
  // Factory writes never wait, and neither does any run when endWaitMs_ is zero or negative.
  if (runMode_ == Mode::Firmware && sentBlocks && endWaitMs_ > 0) {
    endWait_->start(endWaitMs_);
    return;
  }
  finishRun();
}

void CFwPage::finishRun() {
  // A firmware run's message comes from FinishFirmwareDownload, which is given the client and the
  // stored outcome; a factory write's message comes from the outcome alone.
  std::string message = runMode_ == Mode::Firmware
                            ? torvix::pages::FinishFirmwareDownload(client_, outcome_, language_)
                            : torvix::pages::FactoryWriteMessage(outcome_, language_);
  // running_ is cleared before setLocked, so updateSecondMode can enable the factory choice again.
  running_ = false;
  start_->setText(QString::fromUtf8(kCaptions[Start].in(language_)));
  start_->setEnabled(true);
  setLocked(false);
  const QString text = QString::fromStdString(message);
  // Each run shows one message, through notice_ when one is set and a message box otherwise;
  // runEnded follows in either case.
  if (notice_) {
    notice_(text);
  } else {
    QMessageBox::information(this, QString(), text);
  }
  emit runEnded(text);
}

// Locking disables the factory choice outright; unlocking derives it again from the model and the
// manufacturer flag.
void CFwPage::setLocked(bool locked) {
  browse_->setEnabled(!locked);
  path_->setReadOnly(locked);
  firmwareRadio_->setEnabled(!locked);
  if (locked) {
    factoryRadio_->setEnabled(false);
  } else {
    updateSecondMode();
  }
  emit lockRequested(locked);
}

void CFwPage::updateSecondMode() {
  // The factory choice is offered from model 9 on, or for any model when the manufacturer flag is
  // set. For example, model 5 without the flag disables it and moves a checked factory choice back
  // to firmware.
  const bool offered = modelType_ >= kFactoryModelFrom || manufacturer_;
  factoryRadio_->setEnabled(offered && !running_);
  if (!offered && factoryRadio_->isChecked()) firmwareRadio_->setChecked(true);
}

void CFwPage::applyTexts() {
  auto text = [this](Caption caption) { return QString::fromUtf8(kCaptions[caption].in(language_)); };
  notes_->setTitle(text(Notes));
  for (int i = 0; i < 4; ++i) noteLines_[i]->setText(text(static_cast<Caption>(Note1 + i)));
  fileLabel_->setText(text(FileLabel));
  browse_->setText(text(Browse));
  modeLabel_->setText(text(ModeLabel));
  firmwareRadio_->setText(text(FirmwareMode));
  // The same radio is captioned for factory parameters from model 9 on and for the boot loader
  // below that, while mode() reports it as FactoryParameters in both cases.
  factoryRadio_->setText(text(modelType_ >= kFactoryModelFrom ? FactoryMode : BootLoaderMode));
  // The texts are rebuilt on each language change, so the button keeps its Stop caption during a
  // run.
  start_->setText(text(running_ ? Stop : Begin));
}
