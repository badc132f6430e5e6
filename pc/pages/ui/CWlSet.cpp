/*
 * Builds the wireless-link settings dialog over its own copies of the password and MAC. The
 * constructor fills the edits from those copies and ties the MAC edit's enabled state to the
 * checkbox. accept checks the password, then the MAC if the box is checked, and reports the first
 * refusal through showMessage_ while keeping the dialog open. Only when both checks pass are the
 * copies overwritten and the dialog closed, so password() and mac() still return the values passed
 * in after a Cancel or a refused OK.
 */
#include "CWlSet.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "Settings.h"
#include "UiText.h"

using torvix::app::TextId;
using torvix::ui::uiText;

CWlSet::CWlSet(torvix::Language language, const Password& password, const Mac& mac, QWidget* parent)
    : QDialog(parent),
      language_(language),
      password_(password),
      mac_(mac),
      passwordLabel_(new QLabel(this)),
      passwordEdit_(new QLineEdit(this)),
      fixMac_(new QCheckBox(this)),
      macEdit_(new QLineEdit(this)),
      ok_(new QPushButton(this)),
      cancel_(new QPushButton(this)) {
  setObjectName("CWlSet");
  applyTexts();
  // The default sink reads windowTitle when it is called, so it picks up the localized title;
  // tests replace it through setMessageSink.
  showMessage_ = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };

  passwordEdit_->setMaxLength(6);
  // Each of the six stored bytes becomes one Latin-1 character, so the edit always starts with
  // exactly six characters.
  passwordEdit_->setText(QString::fromLatin1(reinterpret_cast<const char*>(password_.data()), 6));
  macEdit_->setMaxLength(12);

  const std::string macText = torvix::app::MacText(mac_);
  // The box starts checked unless the MAC equals kNoFixedMac. When unchecked, the edit starts
  // empty and disabled.
  const bool fixed = mac_ != torvix::app::kNoFixedMac;
  fixMac_->setChecked(fixed);
  macEdit_->setEnabled(fixed);
  macEdit_->setText(fixed ? QString::fromStdString(macText) : QString());
  // Disabling the edit keeps its text, but accept reads it only while the box is checked.
  connect(fixMac_, &QCheckBox::toggled, macEdit_, &QLineEdit::setEnabled);

  auto* grid = new QGridLayout;
  grid->addWidget(passwordLabel_, 0, 0);
  grid->addWidget(passwordEdit_, 0, 1);
  grid->addWidget(fixMac_, 1, 0);
  grid->addWidget(macEdit_, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);

  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &CWlSet::accept);
  connect(cancel_, &QPushButton::clicked, this, &CWlSet::reject);
}

void CWlSet::applyTexts() {
  setWindowTitle(uiText(TextId::WlSetTitle, language_));
  passwordLabel_->setText(uiText(TextId::WlSetPassword, language_));
  fixMac_->setText(uiText(TextId::WlSetFixMac, language_));
  ok_->setText(uiText(TextId::WlSetOk, language_));
  cancel_->setText(uiText(TextId::WlSetCancel, language_));
}

void CWlSet::accept() {
  // The password travels as six bytes: characters outside printable ASCII
  // would not fit one byte each, so they are refused like a wrong length.
  const QByteArray password = passwordEdit_->text().toUtf8();
  if (!torvix::app::IsValidLinkPassword(std::string_view(password.constData(), password.size()))) {
    showMessage_(uiText(TextId::WlSetPasswordLength, language_));
    return;
  }
  // Starts as the no-fixed marker, so an unchecked box stores kNoFixedMac.
  Mac mac = torvix::app::kNoFixedMac;
  if (fixMac_->isChecked()) {
    const QByteArray text = macEdit_->text().toUtf8();
    if (!torvix::app::ParseMacText(std::string_view(text.constData(), text.size()), mac)) {
      showMessage_(uiText(TextId::WlSetBadMac, language_));
      return;
    }
  }
  // Copies password.size() bytes into the six-byte array, so this relies on the check above
  // admitting exactly six bytes.
  std::copy(password.begin(), password.end(), password_.begin());
  // Both fields are written only after both checks have passed.
  mac_ = mac;
  QDialog::accept();
}
