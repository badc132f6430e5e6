// The "Smart Config" page: hands a network key and the address of the PC's
// access point to unconfigured modules through the PC's own Wi-Fi adapter.
// All work is in SmartConfigSession; the page binds its controls to it, shows
// the pass's progress and marshals the worker's reports to the window thread.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

#include "Language.h"
#include "SmartConfigSession.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace torvix::ui {

class CSmartConfigDlg : public QWidget {
  Q_OBJECT

 public:
  CSmartConfigDlg(std::unique_ptr<smartcfg::SmartConfigSession> session, QWidget* parent = nullptr);
  ~CSmartConfigDlg() override;

  void setLanguage(Language language);
  // Reads the PC's connection again: network name, access point, adapter.
  // The message area is rewritten only when the connection changed, so a
  // pass's report stays readable.
  void refreshConnection();
  // How the page shows a message box; the window may replace it.
  void setNotice(std::function<void(const QString&)> notice) { notice_ = std::move(notice); }

  QLineEdit* ssidEdit() const { return ssid_; }
  QLineEdit* keyEdit() const { return key_; }
  QPushButton* configureButton() const { return configure_; }
  QPlainTextEdit* messageArea() const { return messages_; }
  QProgressBar* progressBar() const { return progress_; }

 private:
  void onConfigure();
  void onProgress(std::size_t done, std::size_t total);
  void onFinished(const smartcfg::PassReport& report);
  void showConnection(const smartcfg::ConnectionState& state);
  void updateConnection(bool rewrite);
  void appendMessage(const QString& text);
  void notify(const QString& text);
  void applyTexts();

  std::unique_ptr<smartcfg::SmartConfigSession> session_;
  Language language_ = kChinese;
  QLabel* ssidLabel_;
  QLabel* keyLabel_;
  QLineEdit* ssid_;
  QLineEdit* key_;
  QPushButton* configure_;
  QProgressBar* progress_;
  QPlainTextEdit* messages_;
  QTimer* watch_;
  std::function<void(const QString&)> notice_;
  QString shownConnection_;  // what the message area says about the connection
};

}  // namespace torvix::ui
