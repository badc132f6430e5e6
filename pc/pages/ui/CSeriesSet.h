// The serial settings dialog: baud rate, data bits, stop bits and parity of
// the PC port. It edits a copy of the settings; OK stores the four choices
// back into the record, Cancel leaves it as it was.
#pragma once

#include <QDialog>

#include "Language.h"

#include "comm.h"

class QComboBox;
class QLabel;
class QPushButton;

class CSeriesSet : public QDialog {
  Q_OBJECT
 public:
  CSeriesSet(torvix::Language language, const comm_param& settings, QWidget* parent = nullptr);

  // The record: the settings passed in, replaced by the choices on OK.
  const comm_param& settings() const { return settings_; }

  QComboBox* baudCombo() const { return baud_; }
  QComboBox* dataBitCombo() const { return dataBits_; }
  QComboBox* stopBitCombo() const { return stopBits_; }
  QComboBox* parityCombo() const { return parity_; }

  void accept() override;

 private:
  void applyTexts(torvix::Language language);

  comm_param settings_;
  QComboBox* baud_;
  QComboBox* dataBits_;
  QComboBox* stopBits_;
  QComboBox* parity_;
  QLabel* baudLabel_;
  QLabel* parityLabel_;
  QLabel* dataLabel_;
  QLabel* stopLabel_;
  QPushButton* ok_;
  QPushButton* cancel_;
};
