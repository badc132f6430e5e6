// The scan progress dialog: a caption-less window with one progress bar that
// fills in eleven steps of 200 ms (about 2.2 s) while a module scans, then
// closes itself. The steps are paced by a short-lived worker thread; it only
// posts positions to the dialog, the dialog's own thread moves the bar.
#pragma once

#include <QDialog>

#include "Language.h"

#include <atomic>
#include <chrono>
#include <thread>

class QProgressBar;

class CScan : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kSteps = 10;
  static constexpr std::chrono::milliseconds kStepPause{200};

  explicit CScan(torvix::Language language, QWidget* parent = nullptr);
  ~CScan() override;

  QProgressBar* progressBar() const { return bar_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void startWorker();
  void stopWorker();
  void step(int position);

  QProgressBar* bar_;
  std::thread worker_;
  std::atomic<bool> stop_{false};
};
