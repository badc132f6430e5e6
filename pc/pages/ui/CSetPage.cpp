/*
 * Runs the function test page: buttons for wireless and socket commands plus a free command line.
 * Each command runs one at a time on a worker thread through a FunctionTestConsole, and its report
 * is appended to the output box. run sets the page busy, runs the command off the window's thread
 * and posts the report back. A done callback may chain another command (the scan) or finish with a
 * notice; without one, finish clears busy and resumes the client. stop() stops the client and
 * closes a scan's progress dialog, and pushed socket data reaches the box from the client's
 * receive thread as queued calls.
 */
#include "CSetPage.h"

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

#include "CScan.h"

namespace torvix::pages::ui {

namespace {

// Pairs a button's object name, by which button() finds it, with its two captions.
struct Caption {
  const char* name;
  Bilingual text;
};

constexpr Caption kWirelessButtons[] = {
    {"join", {"加网", "Connect"}},  {"leave", {"断网", "Disconnect"}}, {"scan", {"扫描", "Scan"}},
    {"status", {"状态", "Status"}}, {"reset", {"复位", "Reset"}},      {"wps", {"WPS", "WPS"}},
};
constexpr Caption kSocketButtons[] = {
    {"create", {"建立", "Create"}}, {"close", {"关闭", "Close"}},     {"query", {"查询", "Query"}},
    {"send", {"发送", "Send"}},     {"receive", {"接收", "Receive"}},
};
constexpr Caption kConsoleButtons[] = {
    {"rawSend", {"发送", "Send"}},
    {"clear", {"清空", "Clear"}},
};
constexpr Bilingual kWirelessFrame{"无线网络命令", "Wireless Network Command"};
constexpr Bilingual kSocketFrame{"Socket命令", "Socket Command"};
constexpr Bilingual kConsoleFrame{"输入输出框", "Input/Output Box"};
constexpr Bilingual kClearMenu{"清空", "Clear"};
constexpr Bilingual kSearchAgain{"请重新搜索模块！", "Please search module again！"};

// The slice in which a command's pause looks for stop().
constexpr int kPauseSliceMs = 50;

// `pause`, cut into slices so that a stop ends it within one.
FunctionTestConsole::Pause StoppablePause(FunctionTestConsole::Pause pause, const StopSwitch& stop) {
  // The stop switch is held by reference, so it must outlive the returned pause.
  return [pause = std::move(pause), &stop](int ms) {
    // For example, 120 ms becomes pauses of 50, 50 and 20 ms; a stop seen before a slice ends the
    // wait, so it runs over by at most one slice.
    for (int waited = 0; waited < ms && !stop.stopped(); waited += kPauseSliceMs) {
      pause(std::min(kPauseSliceMs, ms - waited));
    }
  };
}

// The reports use CR LF line ends (and CR tab after a network line); the box
// takes LF.
QString ForOutputBox(const std::string& report) {
  QString text = QString::fromUtf8(report.data(), static_cast<qsizetype>(report.size()));
  // Order matters: CR LF pairs become LF first, then any CR left over is dropped, so "ok\r\n"
  // gives "ok\n" and "net\r\tx" gives "net\tx".
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.remove(QLatin1Char('\r'));
  return text;
}

}  // namespace

CSetPage::CSetPage(FunctionTestClient& client, QWidget* parent)
    : QWidget(parent),
      client_(client),
      runDialog_([](QDialog& dialog) { return dialog.exec() == QDialog::Accepted; }),
      pause_([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }),
      wireless_(new QGroupBox(this)),
      sockets_(new QGroupBox(this)),
      console_(new QGroupBox(this)),
      output_(new QPlainTextEdit(this)),
      input_(new QLineEdit(QStringLiteral("AT+"), this)) {
  setObjectName("CSetPage");
  // Shows the scan's progress modally; scanProgress_ points at it so that stop() can reject it
  // early.
  scanWait_ = [this] {
    CScan progress(language_, this);
    scanProgress_ = &progress;
    progress.exec();
  };
  output_->setReadOnly(true);
  // Older lines drop off once the box holds kOutputLines lines.
  output_->setMaximumBlockCount(kOutputLines);
  output_->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* clear = new QAction(output_);
  clear->setObjectName("clearMenu");
  output_->addAction(clear);
  connect(clear, &QAction::triggered, this, &CSetPage::clearOutput);
  buildButtons();
  applyCaptions();

  // Pushed socket data arrives on the client's receive thread.
  QPointer<CSetPage> self(this);
  // The QPointer is checked on both threads: the receive thread posts nothing once the page is
  // gone, and a post already queued does nothing if the page was deleted since.
  client_.setSocketDataSink([self](int socket, std::size_t length, const std::string& data) {
    if (!self) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, socket, length, data] {
          if (self) self->append(SocketDataReport(socket, length, data, self->language_));
        },
        Qt::QueuedConnection);
  });
}

CSetPage::~CSetPage() {
  // Clearing the sink first keeps the receive thread from calling into a page being destroyed;
  // stop then ends a running command so that the join returns.
  client_.setSocketDataSink({});
  client_.stop();
  if (worker_.joinable()) worker_.join();
}

void CSetPage::buildButtons() {
  // A generic lambda, so that both caption arrays, which differ in length, pass by reference.
  auto addRow = [this](QGroupBox* box, auto& captions) {
    auto* row = new QHBoxLayout(box);
    for (const Caption& caption : captions) {
      auto* b = new QPushButton(box);
      b->setObjectName(caption.name);
      row->addWidget(b);
    }
    row->addStretch();
  };
  addRow(wireless_, kWirelessButtons);
  addRow(sockets_, kSocketButtons);

  auto* consoleLayout = new QVBoxLayout(console_);
  auto* line = new QHBoxLayout;
  line->addWidget(input_, 1);
  for (const Caption& caption : kConsoleButtons) {
    auto* b = new QPushButton(console_);
    b->setObjectName(caption.name);
    line->addWidget(b);
  }
  consoleLayout->addLayout(line);
  consoleLayout->addWidget(output_, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(wireless_);
  layout->addWidget(sockets_);
  layout->addWidget(console_, 1);

  connect(button("join"), &QPushButton::clicked, this, [this] { run([](FunctionTestConsole& c) { return c.join(); }); });
  connect(button("leave"), &QPushButton::clicked, this, [this] { run([](FunctionTestConsole& c) { return c.leave(); }); });
  connect(button("status"), &QPushButton::clicked, this, [this] { run([](FunctionTestConsole& c) { return c.status(); }); });
  connect(button("wps"), &QPushButton::clicked, this, [this] { run([](FunctionTestConsole& c) { return c.wps(); }); });
  // The page carries a WPS button, wired like the others, that is not shown.
  button("wps")->hide();
  connect(button("scan"), &QPushButton::clicked, this, &CSetPage::onScan);
  connect(button("reset"), &QPushButton::clicked, this, &CSetPage::onReset);
  connect(button("create"), &QPushButton::clicked, this, &CSetPage::onCreate);
  connect(button("close"), &QPushButton::clicked, this, &CSetPage::onClose);
  connect(button("query"), &QPushButton::clicked, this, &CSetPage::onQuery);
  connect(button("send"), &QPushButton::clicked, this, &CSetPage::onSend);
  connect(button("receive"), &QPushButton::clicked, this, &CSetPage::onReceive);
  connect(button("rawSend"), &QPushButton::clicked, this, &CSetPage::onRawSend);
  connect(input_, &QLineEdit::returnPressed, this, &CSetPage::onRawSend);
  connect(button("clear"), &QPushButton::clicked, this, &CSetPage::clearOutput);
}

QPushButton* CSetPage::button(const char* name) const { return findChild<QPushButton*>(QString::fromLatin1(name)); }

void CSetPage::setLanguage(Language language) {
  language_ = language;
  applyCaptions();
}

void CSetPage::applyCaptions() {
  auto text = [this](const Bilingual& b) { return QString::fromUtf8(b.in(language_)); };
  wireless_->setTitle(text(kWirelessFrame));
  sockets_->setTitle(text(kSocketFrame));
  console_->setTitle(text(kConsoleFrame));
  for (const Caption& c : kWirelessButtons) button(c.name)->setText(text(c.text));
  for (const Caption& c : kSocketButtons) button(c.name)->setText(text(c.text));
  for (const Caption& c : kConsoleButtons) button(c.name)->setText(text(c.text));
  // The clear action is the only action added to the box, so it is the first one.
  output_->actions().first()->setText(text(kClearMenu));
}

QString CSetPage::outputText() const { return output_->toPlainText(); }

// Appended at the end, never replacing what is there; the box keeps the last
// kOutputLines lines.
void CSetPage::append(const std::string& report) {
  // A cursor of its own at the document's end, so the text goes after the last line whatever the
  // user has selected.
  QTextCursor cursor(output_->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(ForOutputBox(report));
  // Keeps the newest report in view.
  output_->verticalScrollBar()->setValue(output_->verticalScrollBar()->maximum());
}

void CSetPage::clearOutput() { output_->clear(); }

void CSetPage::notice(const QString& text) {
  if (notice_)
    notice_(text);
  else
    QMessageBox::information(this, window()->windowTitle(), text);
}

void CSetPage::setBusy(bool busy) {
  // A scan runs two commands around its wait: one busy span.
  if (busy == busy_) return;
  busy_ = busy;
  wireless_->setEnabled(!busy);
  sockets_->setEnabled(!busy);
  input_->setEnabled(!busy);
  // The raw send button sits in the console box, which stays enabled so that the output can still
  // be read and cleared.
  button("rawSend")->setEnabled(!busy);
  emit busyChanged(busy);
}

void CSetPage::stop() {
  // When the page is not busy, a stop leaves the client untouched.
  if (!busy_) return;
  client_.stop();
  if (scanProgress_) scanProgress_->reject();
}

void CSetPage::run(std::function<std::string(FunctionTestConsole&)> work,
                   std::function<void(const std::string&)> done) {
  if (worker_.joinable()) worker_.join();  // the last one has reported already
  setBusy(true);
  QPointer<CSetPage> self(this);
  worker_ = std::thread([this, self, work = std::move(work), done = std::move(done), language = language_,
                         mode = modeSource_(), pause = StoppablePause(pause_, client_)]() mutable {
    FunctionTestConsole console(client_, pause);
    console.setLanguage(language);
    console.setNetworkMode(mode);
    // The console learns of a stop through the client's own stopped flag.
    console.setStopQuery([this] { return client_.stopped(); });
    std::string report = work(console);
    QMetaObject::invokeMethod(
        self.data(),
        [self, report = std::move(report), done = std::move(done)] {
          if (!self) return;
          self->append(report);
          // A done callback takes over the end: it must call finish or run another command, or the
          // page stays busy.
          if (done) {
            done(report);
          } else {
            self->finish();
          }
        },
        Qt::QueuedConnection);
  });
}

void CSetPage::finish() {
  // The next command finds a client that works again.
  client_.resume();
  setBusy(false);
  emit operationFinished();
}

void CSetPage::onScan() {
  // Shared by the worker, which sets it, and the done callback, which reads it only after the
  // report has been posted back.
  auto started = std::make_shared<bool>(false);
  run(
      [started](FunctionTestConsole& c) {
        std::string report;
        *started = c.scanStart(report);
        return report;
      },
      [this, started](const std::string&) {
        // A scan that did not start ends at once, showing only the start report.
        if (!*started) return finish();
        // A stop skips (or ends) the progress wait; the scan's answer is
        // still collected: it is the command on the line.
        if (!client_.stopped()) scanWait_();
        // Called while busy is still set, so setBusy(true) changes nothing and the two commands
        // form one busy span; this second run finishes through the default path.
        run([](FunctionTestConsole& c) { return c.scanResults(); });
      });
}

void CSetPage::onReset() {
  run([](FunctionTestConsole& c) { return c.reset(); },
      [this](const std::string&) {
        // Finished before the notice, so the page is idle while the message shows.
        finish();
        notice(QString::fromUtf8(kSearchAgain.in(language_)));
      });
}

void CSetPage::onCreate() {
  CSocketSet dialog(socketParameters_, language_, notice_, this);
  if (!runDialog_(dialog)) return;
  // Kept so the next dialog opens with the last accepted parameters.
  socketParameters_ = dialog.record();
  const link::SocketRecord parameters = socketParameters_;
  run([parameters](FunctionTestConsole& c) { return c.createSocket(parameters); });
}

void CSetPage::onQuery() {
  CSocketRelative dialog(language_, notice_, this);
  if (!runDialog_(dialog)) return;
  const int socket = dialog.socket();
  run([socket](FunctionTestConsole& c) { return c.querySocket(socket); });
}

void CSetPage::onClose() {
  CSocketRelative dialog(language_, notice_, this);
  if (!runDialog_(dialog)) return;
  const int socket = dialog.socket();
  run([socket](FunctionTestConsole& c) { return c.closeSocket(socket); });
}

void CSetPage::onSend() {
  CSocketSend dialog(language_, notice_, this);
  if (!runDialog_(dialog)) return;
  const int socket = dialog.socket();
  run([socket, data = dialog.data()](FunctionTestConsole& c) { return c.sendSocket(socket, data); });
}

void CSetPage::onReceive() {
  CSocketRecv dialog(client_, language_, notice_, this);
  // Only the dialog runs here; it is given the client itself, and no command goes through run.
  runDialog_(dialog);
}

void CSetPage::onRawSend() {
  // Pressing Return in the line edit also calls this; a line sent while a command runs is dropped.
  if (busy_) return;
  const std::string line = input_->text().toStdString();
  run([line](FunctionTestConsole& c) { return c.rawCommand(line); });
}

}  // namespace torvix::pages::ui
