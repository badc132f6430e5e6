// The progress of "Modify All": one row per module (port, device ID, state,
// result), updated as each module goes, with Stop while the batch runs and
// Close once it has ended. The window opens it beside itself and keeps it
// open after the end, so the user can read every module's result.
#pragma once

#include <QDialog>

#include <functional>
#include <vector>

#include "BatchModify.h"

class QPushButton;
class QTableWidget;

class CBatchDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CBatchDlg(QWidget* parent = nullptr);

  // A new batch over these modules (every row Waiting); `stop` is what the
  // Stop button asks for.
  void start(const std::vector<torvix::app::BatchReport>& modules, torvix::Language language,
             std::function<void()> stop);
  // One module's report.
  void update(const torvix::app::BatchReport& report);
  // The batch has ended: Stop becomes Close.
  void finish();
  bool running() const { return running_; }

  QTableWidget* table() const { return table_; }
  QPushButton* button() const { return button_; }

 private:
  void applyTexts();
  void setCell(int row, int column, const std::string& text);

  QTableWidget* table_;
  QPushButton* button_;
  torvix::Language language_ = torvix::kChinese;
  std::function<void()> stop_;
  bool running_ = false;
};
