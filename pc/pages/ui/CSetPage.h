// The "Function Test" page: wireless and socket commands one at a time, a
// free command line, and the output box their reports are appended to. Every
// command runs on a worker thread (a join polls for up to ten seconds, a scan
// waits for its results); the report comes back to the page's thread as a
// queued call, and the buttons stay disabled until it has. stop() ends a
// running command after the one on the line, as the configuration tab's
// actions end (the client refuses further commands, pauses end at once): a
// join or scan then says it was stopped. Socket data the module pushes is
// shown as it arrives.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "FunctionTest.h"
#include "Language.h"
#include "SocketDialogs.h"
#include "StoppablePageClients.h"
#include "staActions.h"

class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace torvix::pages::ui {

class CSetPage : public QWidget {
  Q_OBJECT
 public:
  // Lines the output box keeps; older ones go first.
  static constexpr int kOutputLines = 5000;

  explicit CSetPage(FunctionTestClient& client, QWidget* parent = nullptr);
  ~CSetPage() override;

  void setLanguage(Language language);
  // The module's network mode (0 station, 1 ad hoc, 2 access point), read
  // from `source` at each command: the main window's device record.
  void setNetworkModeSource(std::function<int()> source) { modeSource_ = std::move(source); }
  // Notices (a refused dialog entry, "search again" after a reset).
  void setNotice(NoticeFn notice) { notice_ = std::move(notice); }
  // Runs a socket dialog; by default modally. Tests fill and press them.
  void setDialogRunner(std::function<bool(QDialog&)> run) { runDialog_ = std::move(run); }
  // The pause between join polls and raw reads; tests make it instant.
  void setPause(FunctionTestConsole::Pause pause) { pause_ = std::move(pause); }
  // What runs while the module scans (the progress dialog by default).
  void setScanWait(std::function<void()> wait) { scanWait_ = std::move(wait); }

  const link::SocketRecord& socketParameters() const { return socketParameters_; }
  // A command runs (its report has not been appended yet).
  bool busy() const { return busy_; }
  // Ends a running command after the one on the line (a join's polls and a
  // scan's wait are cut short); the page is idle once its report is in.
  void stop();
  QString outputText() const;
  QPlainTextEdit* output() const { return output_; }
  QLineEdit* inputLine() const { return input_; }
  QPushButton* button(const char* name) const;

 signals:
  // An operation's report was appended.
  void operationFinished();
  // A command started (true) or the page is idle again.
  void busyChanged(bool busy);

 private:
  void buildButtons();
  void applyCaptions();
  void append(const std::string& report);
  void clearOutput();
  // Runs `work` on a worker thread with a console of the current language and
  // mode; `done` gets its report on the page's thread.
  void run(std::function<std::string(FunctionTestConsole&)> work,
           std::function<void(const std::string&)> done = nullptr);
  void finish();
  void setBusy(bool busy);
  void notice(const QString& text);

  void onScan();
  void onReset();
  void onCreate();
  void onQuery();
  void onClose();
  void onSend();
  void onReceive();
  void onRawSend();

  StoppableFunctionTestClient client_;
  Language language_ = kChinese;
  std::function<int()> modeSource_ = [] { return int{kStation}; };
  link::SocketRecord socketParameters_{};
  NoticeFn notice_;
  std::function<bool(QDialog&)> runDialog_;
  FunctionTestConsole::Pause pause_;
  std::function<void()> scanWait_;
  QPointer<QDialog> scanProgress_;  // the progress dialog while a scan waits
  std::thread worker_;
  bool busy_ = false;

  QGroupBox* wireless_;
  QGroupBox* sockets_;
  QGroupBox* console_;
  QPlainTextEdit* output_;
  QLineEdit* input_;
};

}  // namespace torvix::pages::ui
