/*
 * Shows the progress of one batch in a read-only table with one row per module, and has a single
 * button whose role depends on `running_`. `start` sizes the table and fills the first reports,
 * and `update` rewrites one row per report. While the batch runs, the button calls the stop
 * callback. After `finish`, the button closes the dialog. `applyTexts` puts the title, headings
 * and button caption in `language_`, and `finish` runs it again so the caption changes from Stop
 * to Close.
 */
#include "CBatchDlg.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "Texts.h"
#include "AtProtocol.h"
#include "UiText.h"

using torvix::app::BatchReport;
using torvix::app::BatchState;
using torvix::app::TextId;
using torvix::ui::uiText;

namespace {

// Column indexes into the table; `kColumns` (4) is their count and sizes the table.
enum Column { kPort, kMac, kState, kResult, kColumns };

}  // namespace

CBatchDlg::CBatchDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("CBatchDlg");
  table_ = new QTableWidget(0, kColumns, this);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->verticalHeader()->hide();
  // A failure's text may take two lines; every row fits its own.
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table_->horizontalHeader()->setSectionResizeMode(kResult, QHeaderView::Stretch);
  table_->setWordWrap(true);
  button_ = new QPushButton(this);
  // While running, a click asks for a stop once and greys the button, so a second click cannot
  // repeat it; `finish` enables it again. After the end, a click closes the dialog with accept.
  connect(button_, &QPushButton::clicked, this, [this] {
    if (running_) {
      if (stop_) stop_();
      button_->setEnabled(false);
    } else {
      accept();
    }
  });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_, 1);
  layout->addWidget(button_, 0, Qt::AlignRight);
  resize(720, 300);
}

// The row count is set before the first `update`, because `update` drops rows outside the table.
// The language is stored first so that the state texts come out in it.
void CBatchDlg::start(const std::vector<BatchReport>& modules, torvix::Language language, std::function<void()> stop) {
  language_ = language;
  stop_ = std::move(stop);
  running_ = true;
  table_->setRowCount(static_cast<int>(modules.size()));
  for (const BatchReport& report : modules) update(report);
  applyTexts();
  button_->setEnabled(true);
}

void CBatchDlg::update(const BatchReport& report) {
  // A report whose row lies outside the table is dropped without notice.
  if (report.row < 0 || report.row >= table_->rowCount()) return;
  setCell(report.row, kPort, report.port);
  setCell(report.row, kMac, report.mac);
  setCell(report.row, kState, torvix::app::BatchStateText(report.state, language_));
  // A failed report with no message shows the text for its error code; every other report shows
  // its message as given, even when that is empty.
  setCell(report.row, kResult, report.message.empty() && report.state == BatchState::Failed
                                   ? ErrorCodeText(report.code, language_)
                                   : report.message);
}

void CBatchDlg::finish() {
  running_ = false;
  button_->setEnabled(true);
  applyTexts();
}

void CBatchDlg::applyTexts() {
  setWindowTitle(uiText(TextId::BatchTitle, language_));
  table_->setHorizontalHeaderLabels({uiText(TextId::BatchColumnPort, language_),
                                     uiText(TextId::BatchColumnMac, language_),
                                     uiText(TextId::BatchColumnState, language_),
                                     uiText(TextId::BatchColumnResult, language_)});
  // These are sized again after each relabelling, because the headings' width changes with the
  // language; the result column stretches instead.
  table_->resizeColumnToContents(kPort);
  table_->resizeColumnToContents(kMac);
  table_->resizeColumnToContents(kState);
  button_->setText(uiText(running_ ? TextId::BatchStop : TextId::BatchClose, language_));
}

void CBatchDlg::setCell(int row, int column, const std::string& text) {
  // Each call makes a new item, and `setItem` replaces whatever the cell held. The tooltip shows
  // the full text when the cell cuts it off.
  auto* item = new QTableWidgetItem(QString::fromUtf8(text.c_str()));
  item->setToolTip(item->text());
  table_->setItem(row, column, item);
}
