/*
 * Builds the serial settings dialog from a settings record and preselects its four values. On OK,
 * it writes the chosen baud rate and the combo indexes back into the dialog's own copy of the
 * record.
 */
#include "CSeriesSet.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "Settings.h"
#include "UiText.h"

using torvix::app::TextId;
using torvix::ui::uiText;

namespace {
// Selects `index` when the list has it, else the first entry.
void selectOrFirst(QComboBox* combo, int index) {
  // Out-of-range values fall back to the first entry: a stored stop bit of 1 selects the second
  // entry, while a stored data bit of 3 selects entry 0, the only one.
  combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : 0);
}
}  // namespace

CSeriesSet::CSeriesSet(torvix::Language language, const comm_param& settings, QWidget* parent)
    : QDialog(parent),
      settings_(settings),
      baud_(new QComboBox(this)),
      dataBits_(new QComboBox(this)),
      stopBits_(new QComboBox(this)),
      parity_(new QComboBox(this)),
      baudLabel_(new QLabel(this)),
      parityLabel_(new QLabel(this)),
      dataLabel_(new QLabel(this)),
      stopLabel_(new QLabel(this)),
      ok_(new QPushButton(this)),
      cancel_(new QPushButton(this)) {
  setObjectName("CSeriesSet");
  // The baud list follows kBaudRates in order, so accept maps a combo index straight back to a
  // rate.
  for (int rate : torvix::app::kBaudRates) baud_->addItem(QString::number(rate));
  dataBits_->addItem("8");
  stopBits_->addItems({"1", "2"});
  // Three blank entries that applyTexts captions as none, odd and even; their order fixes the
  // stored parity value.
  parity_->addItems({"", "", ""});
  applyTexts(language);

  auto* grid = new QGridLayout;
  grid->addWidget(baudLabel_, 0, 0);
  grid->addWidget(baud_, 0, 1);
  grid->addWidget(parityLabel_, 1, 0);
  grid->addWidget(parity_, 1, 1);
  grid->addWidget(dataLabel_, 2, 0);
  grid->addWidget(dataBits_, 2, 1);
  grid->addWidget(stopLabel_, 3, 0);
  grid->addWidget(stopBits_, 3, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);

  // BaudRateIndex picks the entry for the stored rate.
  baud_->setCurrentIndex(torvix::app::BaudRateIndex(settings.baud));
  selectOrFirst(dataBits_, settings.databit);
  selectOrFirst(stopBits_, settings.stopbit);
  selectOrFirst(parity_, settings.parity);

  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &CSeriesSet::accept);
  connect(cancel_, &QPushButton::clicked, this, &CSeriesSet::reject);
}

void CSeriesSet::applyTexts(torvix::Language language) {
  setWindowTitle(uiText(TextId::SeriesSetTitle, language));
  baudLabel_->setText(uiText(TextId::SeriesSetBaudRate, language));
  parityLabel_->setText(uiText(TextId::SeriesSetParity, language));
  dataLabel_->setText(uiText(TextId::SeriesSetDataBit, language));
  stopLabel_->setText(uiText(TextId::SeriesSetStopBit, language));
  parity_->setItemText(0, uiText(TextId::ParityNone, language));
  parity_->setItemText(1, uiText(TextId::ParityOdd, language));
  parity_->setItemText(2, uiText(TextId::ParityEven, language));
  ok_->setText(uiText(TextId::SeriesSetOk, language));
  cancel_->setText(uiText(TextId::SeriesSetCancel, language));
}

void CSeriesSet::accept() {
  settings_.baud = torvix::app::kBaudRates[static_cast<std::size_t>(baud_->currentIndex())];
  // Data bits, stop bits and parity are stored as combo indexes, not as counts: the single data
  // bit entry "8" is stored as 0.
  settings_.databit = dataBits_->currentIndex();
  settings_.stopbit = stopBits_->currentIndex();
  settings_.parity = parity_->currentIndex();
  QDialog::accept();
}
