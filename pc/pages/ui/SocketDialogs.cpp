/*
 * Implements the socket dialogs of the function-test page: create, socket number, send and
 * receive. The first three build a form and, on their OK-style button, pass the raw texts to a
 * checker: CheckSocketForm, ParseSocketNumber or CheckSendForm. An error shows its localized
 * message and keeps the dialog open; success accepts it. The receive dialog stays open instead,
 * calls the client itself and shows the bytes it gets as text or hex. Notices go to the function
 * the caller supplies or, without one, to a message box owned by the dialog.
 */
#include "SocketDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>

#include "AtProtocol.h"
#include "FunctionTestClient.h"

namespace torvix::pages::ui {

namespace {

// Picks the column for the language and decodes it as UTF-8.
QString tr2(const Bilingual& text, Language language) { return QString::fromUtf8(text.in(language)); }

// An empty NoticeFn is replaced by a message box titled with the owner's title. The lambda keeps a
// raw owner pointer and is stored in that same dialog's member, so it does not outlive the dialog.
NoticeFn orMessageBox(NoticeFn notice, QWidget* owner) {
  if (notice) return notice;
  return [owner](const QString& text) { QMessageBox::information(owner, owner->windowTitle(), text); };
}

// Limits the edit to three characters; the value itself is checked later by the form parsers.
QLineEdit* makeNumberEdit(QWidget* parent, const char* initial) {
  auto* edit = new QLineEdit(QString::fromLatin1(initial), parent);
  edit->setMaxLength(3);
  return edit;
}

// OK and Cancel (or the given captions) in a row at the bottom right.
QPushButton* addButtons(QDialog* dialog, QBoxLayout* layout, const QString& okText, const QString& cancelText) {
  // Only Cancel is wired here. The caller connects the returned button itself, because each dialog
  // checks its input before accepting.
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* ok = new QPushButton(okText, dialog);
  auto* cancel = new QPushButton(cancelText, dialog);
  ok->setDefault(true);
  row->addWidget(ok);
  row->addWidget(cancel);
  layout->addLayout(row);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  return ok;
}

constexpr Bilingual kOk{"确定", "OK"};
constexpr Bilingual kCancel{"取消", "Cancel"};
constexpr Bilingual kSocketNo{"socket号:", "Socket No.:"};
constexpr Bilingual kHex{"十六进制数", "Hexadecimal"};

}  // namespace

// --- create ----------------------------------------------------------------

CSocketSet::CSocketSet(const link::SocketRecord& record, Language language, NoticeFn notice, QWidget* parent)
    : QDialog(parent),
      language_(language),
      notice_(orMessageBox(std::move(notice), this)),
      protocol_(new QComboBox(this)),
      role_(new QComboBox(this)),
      address_(new QLineEdit(this)),
      timeout_(new QLineEdit(this)),
      port_(new QLineEdit(this)),
      localPort_(new QLineEdit(this)),
      portLabel_(new QLabel(this)) {
  setObjectName("CSocketSet");
  setWindowTitle(tr2({"建立socket", "Socket Setting"}, language));
  protocol_->addItems({"TCP", "UDP"});
  role_->addItems({tr2({"客户端", "Client"}, language), tr2({"服务器", "Server"}, language)});
  address_->setMaxLength(31);
  timeout_->setMaxLength(8);
  port_->setMaxLength(5);
  localPort_->setMaxLength(5);

  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  form->addRow(tr2({"协议类型:", "ProtocolType:"}, language), protocol_);
  form->addRow(tr2({"C/S模式:", "C/S Mode:"}, language), role_);
  form->addRow(tr2({"服务器地址:", "ServerAddr:"}, language), address_);
  form->addRow(portLabel_, port_);
  form->addRow(tr2({"本地端口:", "Local Port:"}, language), localPort_);
  auto* timeoutRow = new QHBoxLayout;
  timeoutRow->addWidget(timeout_);
  timeoutRow->addWidget(new QLabel(tr2({"秒(范围0～10000000,0表示总是)", "s(0～10000000,0 means always)"}, language), this));
  form->addRow(tr2({"TCP连接超时:", "TCP Time Out:"}, language), timeoutRow);
  layout->addLayout(form);
  ok_ = addButtons(this, layout, tr2(kOk, language), tr2(kCancel, language));

  // Protocol 1 selects UDP and any other value selects TCP; any nonzero mode selects Server.
  protocol_->setCurrentIndex(record.protocol == 1 ? 1 : 0);
  role_->setCurrentIndex(record.mode != 0 ? 1 : 0);
  // A server record shows its timeout, a client record its host. strnlen bounds the host by its
  // array, so a host without a terminator is still read safely in length; an empty host is shown
  // as 0.0.0.0.
  if (record.mode != 0) {
    timeout_->setText(QString::number(record.timeout));
  } else {
    const std::size_t n = strnlen(record.host, sizeof record.host);
    address_->setText(n == 0 ? QStringLiteral("0.0.0.0") : QString::fromLatin1(record.host, static_cast<int>(n)));
  }
  port_->setText(QString::number(record.port));
  localPort_->setText(QString::number(record.localPort));
  // Runs once after filling, so a UDP record is forced to Client and a server record gets its
  // fields cleared. It is connected only afterwards, so the setCurrentIndex calls above do not
  // trigger it early.
  applyStates();
  connect(protocol_, &QComboBox::currentIndexChanged, this, [this] { applyStates(); });
  connect(role_, &QComboBox::currentIndexChanged, this, [this] { applyStates(); });
  connect(ok_, &QPushButton::clicked, this, &CSocketSet::onOk);
}

void CSocketSet::applyStates() {
  // For example, TCP with Server selected leaves the address empty and disabled, the timeout
  // enabled, the local port fixed at "0" and disabled, and the port label reading "Listen Port".
  const bool udp = protocol_->currentIndex() == 1;
  // If the role was Server, this emits currentIndexChanged and re-enters applyStates once; that
  // inner pass sees Client and settles the same way.
  if (udp) role_->setCurrentIndex(0);
  role_->setEnabled(!udp);
  const bool server = !udp && role_->currentIndex() == 1;
  address_->setEnabled(!server);
  if (server) address_->clear();
  timeout_->setEnabled(server);
  if (!server) timeout_->clear();
  localPort_->setEnabled(!server);
  if (server) localPort_->setText("0");
  portLabel_->setText(server ? tr2({"监听端口:", "Listen Port:"}, language_) : tr2({"远端端口:", "Remote Port:"}, language_));
}

void CSocketSet::onOk() {
  SocketForm form;
  form.protocol = protocol_->currentIndex();
  form.role = role_->currentIndex();
  form.address = address_->text().toStdString();
  form.timeout = timeout_->text().toStdString();
  form.port = port_->text().toStdString();
  form.localPort = localPort_->text().toStdString();
  // The raw texts go unparsed to CheckSocketForm together with record_. Any result other than None
  // shows its message and leaves the dialog open.
  if (const auto error = CheckSocketForm(form, record_); error != SocketInputError::None) {
    notice_(QString::fromUtf8(SocketInputMessage(error, language_)));
    return;
  }
  accept();
}

// --- socket number -----------------------------------------------------------

CSocketRelative::CSocketRelative(Language language, NoticeFn notice, QWidget* parent)
    : QDialog(parent), language_(language), notice_(orMessageBox(std::move(notice), this)), number_(makeNumberEdit(this, "1")) {
  setObjectName("CSocketRelative");
  setWindowTitle(tr2({"socket相关", "Socket Relevance"}, language));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  form->addRow(tr2({"Socket号:", "Socket Number:"}, language), number_);
  layout->addLayout(form);
  ok_ = addButtons(this, layout, tr2(kOk, language), tr2(kCancel, language));
  connect(ok_, &QPushButton::clicked, this, [this] {
    // ParseSocketNumber receives socket_ alongside the text; the edit starts at "1".
    if (const auto error = ParseSocketNumber(number_->text().toStdString(), socket_); error != SocketInputError::None) {
      notice_(QString::fromUtf8(SocketInputMessage(error, language_)));
      return;
    }
    accept();
  });
}

// --- send --------------------------------------------------------------------

CSocketSend::CSocketSend(Language language, NoticeFn notice, QWidget* parent)
    : QDialog(parent),
      language_(language),
      notice_(orMessageBox(std::move(notice), this)),
      number_(makeNumberEdit(this, "1")),
      text_(new QPlainTextEdit(this)),
      hex_(new QCheckBox(tr2(kHex, language), this)) {
  setObjectName("CSocketSend");
  setWindowTitle(tr2({"socket数据发送", "Socket Send"}, language));
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(tr2(kSocketNo, language), this));
  row->addWidget(number_);
  row->addWidget(hex_);
  row->addStretch();
  layout->addLayout(row);
  layout->addWidget(text_);
  send_ = addButtons(this, layout, tr2({"发送", "Send"}, language), tr2(kCancel, language));
  connect(send_, &QPushButton::clicked, this, [this] {
    // The number, the text and the hex flag go unparsed to CheckSendForm together with socket_ and
    // data_.
    const auto error = CheckSendForm(number_->text().toStdString(), text_->toPlainText().toStdString(),
                                     hex_->isChecked(), socket_, data_);
    if (error != SocketInputError::None) {
      notice_(QString::fromUtf8(SocketInputMessage(error, language_)));
      return;
    }
    accept();
  });
}

// --- receive -----------------------------------------------------------------

CSocketRecv::CSocketRecv(FunctionTestClient& client, Language language, NoticeFn notice, QWidget* parent)
    : QDialog(parent),
      client_(client),
      language_(language),
      notice_(orMessageBox(std::move(notice), this)),
      number_(makeNumberEdit(this, "1")),
      count_(makeNumberEdit(this, "0")),
      hex_(new QCheckBox(tr2(kHex, language), this)),
      output_(new QPlainTextEdit(this)) {
  setObjectName("CSocketRecv");
  setWindowTitle(tr2({"socket数据接收", "Socket Receive"}, language));
  output_->setReadOnly(true);
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(tr2(kSocketNo, language), this));
  row->addWidget(number_);
  row->addWidget(new QLabel(tr2({"数据个数:", "Data Bytes:"}, language), this));
  row->addWidget(count_);
  row->addWidget(hex_);
  row->addStretch();
  layout->addLayout(row);
  layout->addWidget(output_);
  receive_ = addButtons(this, layout, tr2({"接收", "Receive"}, language), tr2({"退出", "Cancel"}, language));
  // Removes the default that addButtons set, so pressing Enter does not start a read.
  receive_->setDefault(false);
  connect(receive_, &QPushButton::clicked, this, &CSocketRecv::onReceive);
  // Re-renders the bytes already held without reading again.
  connect(hex_, &QCheckBox::toggled, this, [this] { showReceived(); });
}

void CSocketRecv::onReceive() {
  int socket = 0, length = 0;
  const auto error = CheckReceiveForm(number_->text().toStdString(), count_->text().toStdString(), socket, length);
  if (error != SocketInputError::None) {
    notice_(QString::fromUtf8(SocketInputMessage(error, language_)));
    return;
  }
  // Cleared before the read, so a failed or empty read leaves both the box and the held bytes
  // empty.
  output_->clear();
  received_.clear();
  char buffer[512] = {};
  int got = 0;
  // A nonzero code is shown with its ErrorCodeText appended; the buffer's size is passed so the
  // client knows how much room there is.
  if (const int code = client_.staSkrcv(socket, length, buffer, static_cast<int>(sizeof buffer), &got); code != 0) {
    notice_(tr2({"接收失败,", "Received failed,"}, language_) + QString::fromUtf8(::ErrorCodeText(code, language_)));
    return;
  }
  if (got <= 0) {
    notice_(tr2({"没有接收到数据!", "No data is received !"}, language_));
    return;
  }
  // got is clamped to 512, so the copy never reads past the buffer.
  received_.assign(buffer, static_cast<std::size_t>(std::min<int>(got, sizeof buffer)));
  showReceived();
}

// Both views are made from the received bytes, so switching never loses a
// carriage return or line feed of the data.
void CSocketRecv::showReceived() {
  const std::string view = ReceivedView(received_, hex_->isChecked());
  // Latin-1 maps each byte of the view to exactly one character.
  output_->setPlainText(QString::fromLatin1(view.data(), static_cast<qsizetype>(view.size())));
}

}  // namespace torvix::pages::ui
