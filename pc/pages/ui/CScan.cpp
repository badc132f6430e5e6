/*
 * Paces a modal progress dialog with a worker thread that posts each bar position back to the
 * dialog, which closes itself once the bar is full.
 */
#include "CScan.h"

#include <QMetaObject>
#include <QProgressBar>
#include <QVBoxLayout>


CScan::CScan(torvix::Language /*language*/, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), bar_(new QProgressBar(this)) {
  setObjectName("CScan");
  bar_->setRange(0, kSteps);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(bar_);
  setModal(true);
  resize(260, 40);
}

CScan::~CScan() { stopWorker(); }

void CScan::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A thread that has finished but was not joined still counts as joinable, so the pacing runs
  // once per dialog.
  if (!worker_.joinable()) startWorker();
}

void CScan::startWorker() {
  stop_ = false;
  worker_ = std::thread([this] {
    // Sleep in small slices so that closing the dialog early never waits a
    // whole step for the thread.
    for (int position = 0; position <= kSteps; ++position) {
      const auto until = std::chrono::steady_clock::now() + kStepPause;
      while (std::chrono::steady_clock::now() < until) {
        if (stop_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      QMetaObject::invokeMethod(this, [this, position] { step(position); }, Qt::QueuedConnection);
    }
  });
}

void CScan::stopWorker() {
  stop_ = true;
  if (worker_.joinable()) worker_.join();
}

void CScan::step(int position) {
  bar_->setValue(position);
  // Position kSteps is the eleventh post, after about 11 × 200 ms; accepting ends the dialog's
  // exec().
  if (position == kSteps) accept();
}
