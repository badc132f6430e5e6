/*
 * Builds the Smart Config page around a SmartConfigSession it owns, which does the actual work.
 * The constructor lays out the name and key edits, the Configure button, a progress bar and a
 * message area. It shows the PC's connection at once and then polls it every five seconds while no
 * pass runs. Configure hands the edits' UTF-8 text to the session's start; its progress and
 * finished callbacks are re-posted as queued calls, so onProgress and onFinished touch widgets
 * only on the page's thread. shownConnection_ remembers the last connection shown, so the message
 * area is cleared only when that connection changes.
 */
#include "CSmartConfigDlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace torvix::ui {

namespace {

using smartcfg::StartResult;

// The page's texts, {Chinese, English}.
enum class Say {
  // The enumerators must stay in the same order as the rows of kTexts, because say() indexes the
  // array with the enumerator's value; a new text needs an enumerator and a row at the same
  // position.
  SsidLabel,
  KeyLabel,
  Configure,
  NoService,
  NoAdapter,
  EmptySsid,
  KeyTooLong,
  NoAccessPoint,
  Connected,
  NotConnected,
  Sending,
  Done,
  Failed,
  Stopped,
};

// In each row, %1, %2 and %3 are filled by QString::arg, lowest number first. The Sending row
// shows why the numbers matter: its Chinese text also keeps %1 for the probe count and %2 for the
// adapter, although the words come in a different order.
constexpr Bilingual kTexts[] = {
    {"SSID: ", "SSID: "},
    {"密码: ", "Password: "},
    {"配置", "Configure"},
    {"本机没有可用的无线网络服务（NetworkManager 或 nl80211）。\r\n配置工具无法工作。",
     "No Wi-Fi service (NetworkManager or nl80211) is available on this PC. \r\nThe configuration tool can not work."},
    {"本机没有无线网卡。\r\n配置工具无法工作。",
     "Your manchine has no wireless network card. \r\nThe configration tool can not work."},
    {"SSID不能为空！", "The SSID can not be empty!"},
    {"密码太长：最多 288 个字符。", "The key is too long: at most 288 characters."},
    {"本机没有连接无线路由器：请先把电脑连到模块要加入的网络。",
     "This PC is not connected to an access point: connect it first to the network the modules should join."},
    {"已连接 %1（%2），经由 %3。", "Connected to %1 (%2) through %3."},
    {"网卡 %1 没有连接无线路由器。", "The adapter %1 is not connected to an access point."},
    {"正在经由 %2 发送 %1 个探测请求……", "Sending %1 probes through %2..."},
    {"完成：%1 个探测请求已发送。", "Done: %1 probes sent."},
    {"%1 个探测请求中有 %2 个发送失败：", "%2 of %1 probes could not be sent:"},
    {"发送已停止。", "Sending stopped."},
};

// The id must name an existing row, since the cast value is used directly as the array index.
QString say(Say id, Language language) { return QString::fromUtf8(kTexts[static_cast<int>(id)].in(language)); }

// The connection is read again this often while idle; it stands for the Wi-Fi
// service's connection notifications, which differ between backends.
constexpr int kConnectionPollMs = 5000;

}  // namespace

// Each child widget gets `this` as its parent, so Qt deletes them with the page; the page takes
// ownership of the session.
CSmartConfigDlg::CSmartConfigDlg(std::unique_ptr<smartcfg::SmartConfigSession> session, QWidget* parent)
    : QWidget(parent),
      session_(std::move(session)),
      ssidLabel_(new QLabel(this)),
      keyLabel_(new QLabel(this)),
      ssid_(new QLineEdit(this)),
      key_(new QLineEdit(this)),
      configure_(new QPushButton(this)),
      progress_(new QProgressBar(this)),
      messages_(new QPlainTextEdit(this)),
      watch_(new QTimer(this)) {
  key_->setEchoMode(QLineEdit::Password);
  // Caps the network name at 32 characters in the edit.
  ssid_->setMaxLength(32);
  messages_->setReadOnly(true);
  progress_->setTextVisible(true);
  progress_->setValue(0);
  auto* layout = new QGridLayout(this);
  layout->addWidget(ssidLabel_, 0, 0);
  layout->addWidget(ssid_, 0, 1);
  layout->addWidget(keyLabel_, 1, 0);
  layout->addWidget(key_, 1, 1);
  layout->addWidget(configure_, 2, 1, Qt::AlignLeft);
  layout->addWidget(progress_, 3, 0, 1, 2);
  layout->addWidget(messages_, 4, 0, 1, 2);
  layout->setRowStretch(4, 1);
  connect(configure_, &QPushButton::clicked, this, &CSmartConfigDlg::onConfigure);
  // The poll is skipped while a pass runs, so a connection change cannot clear the pass's messages
  // halfway through.
  connect(watch_, &QTimer::timeout, this, [this] {
    if (!session_->busy()) refreshConnection();
  });
  applyTexts();
  // Reads the connection once before the timer starts, so the page is filled immediately rather
  // than after the first five-second tick.
  refreshConnection();
  watch_->start(kConnectionPollMs);
}

// Ends any running pass before the session and the widgets are destroyed.
CSmartConfigDlg::~CSmartConfigDlg() { session_->stop(); }

void CSmartConfigDlg::setLanguage(Language language) {
  language_ = language;
  applyTexts();
  // Passes rewrite=true, so the connection message is redrawn in the new language even though the
  // connection key is unchanged. It is skipped while busy so a running pass's output stays.
  if (!session_->busy()) updateConnection(true);
}

void CSmartConfigDlg::applyTexts() {
  ssidLabel_->setText(say(Say::SsidLabel, language_));
  keyLabel_->setText(say(Say::KeyLabel, language_));
  configure_->setText(say(Say::Configure, language_));
}

void CSmartConfigDlg::refreshConnection() { updateConnection(false); }

void CSmartConfigDlg::updateConnection(bool rewrite) {
  const smartcfg::ConnectionState state = session_->readConnection();
  // The key joins adapter, SSID, formatted BSSID and error with '|', then appends the three flags
  // as digits. The result changes whenever any shown part of the state changes.
  const QString key = QString::fromStdString(state.adapter + "|" + state.ssid + "|" + smartcfg::formatMac(state.bssid) +
                                             "|" + state.error) +
                      QString::number(state.serviceAvailable) + QString::number(state.hasAdapter) +
                      QString::number(state.connected);
  if (rewrite || key != shownConnection_) {
    shownConnection_ = key;
    messages_->clear();
    showConnection(state);
  }
  // Configure depends only on the service, the adapter and an idle session, not on being
  // connected. The not-connected case is left to start's NoAccessPoint result, handled in
  // onConfigure.
  configure_->setEnabled(state.serviceAvailable && state.hasAdapter && !session_->busy());
}

void CSmartConfigDlg::showConnection(const smartcfg::ConnectionState& state) {
  // Only the first missing condition is reported, checked in order: service, then adapter, then
  // connection. The session's error text is shown only in the no-service case.
  if (!state.serviceAvailable) {
    appendMessage(say(Say::NoService, language_));
    if (!state.error.empty()) appendMessage(QString::fromStdString(state.error));
  } else if (!state.hasAdapter) {
    appendMessage(say(Say::NoAdapter, language_));
  } else if (state.connected) {
    // The user may have typed another name; only an empty edit is filled.
    if (ssid_->text().isEmpty()) ssid_->setText(QString::fromStdString(state.ssid));
    appendMessage(say(Say::Connected, language_)
                      .arg(QString::fromStdString(state.ssid), QString::fromStdString(smartcfg::formatMac(state.bssid)),
                           QString::fromStdString(state.adapter)));
  } else {
    appendMessage(say(Say::NotConnected, language_).arg(QString::fromStdString(state.adapter)));
  }
}

void CSmartConfigDlg::onConfigure() {
  const QByteArray ssid = ssid_->text().toUtf8();
  const QByteArray key = key_->text().toUtf8();
  smartcfg::PassEvents events;
  // These callbacks may run off the page's thread. invokeMethod with Qt::QueuedConnection posts a
  // lambda to the page's event loop; done, total and the report are captured by value, so nothing
  // refers back to the caller's objects.
  events.progress = [this](std::size_t done, std::size_t total) {
    QMetaObject::invokeMethod(this, [this, done, total] { onProgress(done, total); }, Qt::QueuedConnection);
  };
  events.finished = [this](const smartcfg::PassReport& report) {
    QMetaObject::invokeMethod(this, [this, report] { onFinished(report); }, Qt::QueuedConnection);
  };
  const StartResult result = session_->start(ssid.toStdString(), key.toStdString(), std::move(events));
  // Only Started reaches the UI changes below; every refusal returns early. NoService and
  // NoAdapter re-read the connection, so the message area explains the problem instead of a
  // message box. Busy is ignored.
  switch (result) {
    case StartResult::Started:
      break;
    case StartResult::EmptySsid:
      notify(say(Say::EmptySsid, language_));
      return;
    case StartResult::KeyTooLong:
      notify(say(Say::KeyTooLong, language_));
      return;
    case StartResult::NoAccessPoint:
      notify(say(Say::NoAccessPoint, language_));
      return;
    case StartResult::NoService:
    case StartResult::NoAdapter:
      refreshConnection();
      return;
    case StartResult::Busy:
      return;
  }
  // Disabled here and enabled again only in onFinished; the idle poll leaves it alone while the
  // session is busy.
  configure_->setEnabled(false);
  progress_->setValue(0);
  // The chained .arg calls fill %1 with the pass length and %2 with the adapter, in both
  // languages.
  appendMessage(say(Say::Sending, language_)
                    .arg(session_->passLength())
                    .arg(QString::fromStdString(session_->connection().adapter)));
}

void CSmartConfigDlg::onProgress(std::size_t done, std::size_t total) {
  // The maximum is set on every report because the total arrives only with progress; both counts
  // are narrowed to int for the bar.
  progress_->setMaximum(static_cast<int>(total));
  progress_->setValue(static_cast<int>(done));
}

void CSmartConfigDlg::onFinished(const smartcfg::PassReport& report) {
  // A stopped pass is reported as stopped, whatever its counts. Otherwise, for example, sent 95
  // and failed 5 reads "5 of 100 probes could not be sent:" followed by one line per error.
  if (report.stopped) {
    appendMessage(say(Say::Stopped, language_));
  } else if (report.failed == 0) {
    appendMessage(say(Say::Done, language_).arg(report.sent));
  } else {
    appendMessage(say(Say::Failed, language_).arg(report.sent + report.failed).arg(report.failed));
    for (const std::string& line : report.errors) appendMessage(QString::fromStdString(line));
  }
  // Re-enabled regardless of the connection; the next idle poll sets it again from the connection
  // state.
  configure_->setEnabled(true);
}

void CSmartConfigDlg::appendMessage(const QString& text) { messages_->appendPlainText(text); }

// Without a sink set through setNotice, the text is shown in an information box owned by the page.
void CSmartConfigDlg::notify(const QString& text) {
  if (notice_) {
    notice_(text);
    return;
  }
  QMessageBox::information(this, QString(), text);
}

}  // namespace torvix::ui
