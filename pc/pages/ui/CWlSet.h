// The wireless-link settings dialog: the module's six-character system
// password and an optional fixed MAC address to talk to over the air. It
// edits a copy of both; OK checks the texts (stopping at the first fault and
// showing its message) and stores them, Cancel leaves the record unchanged.
#pragma once

#include <QDialog>

#include "Language.h"

#include <array>
#include <cstdint>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CWlSet : public QDialog {
  Q_OBJECT
 public:
  using Password = std::array<std::uint8_t, 6>;
  using Mac = std::array<std::uint8_t, 6>;  // all 0xFF: no fixed address

  CWlSet(torvix::Language language, const Password& password, const Mac& mac, QWidget* parent = nullptr);

  const Password& password() const { return password_; }
  const Mac& mac() const { return mac_; }

  // How a refusal is shown; a modal message box unless replaced (tests).
  void setMessageSink(std::function<void(const QString&)> sink) { showMessage_ = std::move(sink); }

  QLineEdit* passwordEdit() const { return passwordEdit_; }
  QLineEdit* macEdit() const { return macEdit_; }
  QCheckBox* fixMacCheck() const { return fixMac_; }

  void accept() override;

 private:
  void applyTexts();

  torvix::Language language_;
  Password password_;
  Mac mac_;
  QLabel* passwordLabel_;
  QLineEdit* passwordEdit_;
  QCheckBox* fixMac_;
  QLineEdit* macEdit_;
  QPushButton* ok_;
  QPushButton* cancel_;
  std::function<void(const QString&)> showMessage_;
};
