// The firmware page of the "System Info" tab: the module's identity above,
// below it the download of a firmware image or of factory parameters. The
// run goes on the update worker's thread; progress and the end reach the
// page as queued calls, so the window keeps working and nothing on the
// worker touches a widget. While a run goes the page locks its own controls
// and asks the window (through lockRequested) to lock the rest.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "FwDownload.h"
#include "Language.h"

class CInfoPage;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;

namespace torvix::config {
class ParamClient;
}
namespace torvix::pages {
class FirmwareClient;
}

class CFwPage : public QWidget {
  Q_OBJECT
 public:
  enum class Mode { Firmware, FactoryParameters };

  CFwPage(torvix::pages::FirmwareClient& client, torvix::config::ParamClient& params, QWidget* parent = nullptr);
  ~CFwPage() override;

  void setLanguage(torvix::Language language);
  // The open module's model type (the second mode's caption and whether it
  // is offered) and the settings' manufacturer flag.
  void setModule(int modelType, bool manufacturer);
  // How the page shows its one message per run (a message box by default).
  void setNotice(std::function<void(const QString&)> notice) { notice_ = std::move(notice); }
  // The module writes its flash before it leaves download mode: the page
  // waits this long after a run's last block (tests shorten it).
  void setEndWaitMs(int ms) { endWaitMs_ = ms; }
  void setTransitionImage(const std::string& path) { transitionImage_ = path; }

  bool running() const { return running_; }
  CInfoPage* info() const { return info_; }
  QLineEdit* pathEdit() const { return path_; }
  QPushButton* browseButton() const { return browse_; }
  QPushButton* startButton() const { return start_; }
  QRadioButton* firmwareRadio() const { return firmwareRadio_; }
  QRadioButton* factoryRadio() const { return factoryRadio_; }
  QProgressBar* progressBar() const { return progress_; }

  // The start button: begins a run while idle, asks the run to stop while
  // one goes.
  void onStartClicked();
  void onBrowseClicked();

 signals:
  // True when a run starts, false when it has ended and the page is idle.
  void lockRequested(bool locked);
  // The run's message was shown and the page is idle again.
  void runEnded(const QString& message);

 private:
  class Observer;

  void beginRun();
  void onRunStarted();
  void onRunOutcome(torvix::pages::UpdateOutcome outcome);
  void finishRun();
  void setLocked(bool locked);
  void applyTexts();
  void updateSecondMode();
  Mode mode() const;

  torvix::pages::FirmwareClient& client_;
  torvix::config::ParamClient& params_;
  torvix::Language language_ = torvix::kChinese;
  int modelType_ = 0;
  bool manufacturer_ = false;
  bool running_ = false;
  Mode runMode_ = Mode::Firmware;
  int endWaitMs_ = 10000;
  std::string transitionImage_;
  std::function<void(const QString&)> notice_;
  torvix::pages::UpdateOutcome outcome_;

  CInfoPage* info_;
  QGroupBox* notes_;
  QLabel* noteLines_[4];
  QLabel* fileLabel_;
  QLineEdit* path_;
  QPushButton* browse_;
  QLabel* modeLabel_;
  QRadioButton* firmwareRadio_;
  QRadioButton* factoryRadio_;
  QPushButton* start_;
  QProgressBar* progress_;
  QTimer* endWait_;
  std::unique_ptr<Observer> observer_;
  // Last: ends (stopping and joining the run) before the members above.
  torvix::pages::UpdateWorker worker_;
};
