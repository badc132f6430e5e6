// The Function Test page against a simulated module: join without an
// address, a scan of more networks than the page lists, the socket commands
// through their dialogs and the dialogs' refusals.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>

#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "CScan.h"
#include "CSetPage.h"
#include "GuiFixture.h"
#include "modsim/AtModule.h"
#include "modsim/Module.h"

using torvix::pages::ui::CSetPage;
using torvix::pages::ui::CSocketRecv;
using torvix::pages::ui::CSocketRelative;
using torvix::pages::ui::CSocketSend;
using torvix::pages::ui::CSocketSet;

namespace {

// Builds one scan entry from its index. BSSID is "ACCF2300" plus the index as four hex digits,
// channel runs 1 to 11, encryption alternates (odd indices are encrypted) and signal is 30 plus
// the index. For example, i = 49 gives "ACCF23000031", channel 1 + 49 % 11 = 6 and signal 79.
modsim::ScanEntry Entry(int i, const std::string& ssid) {
  modsim::ScanEntry e;
  char bssid[13];
  // The 13-byte buffer holds the 12 characters plus the terminator. Masking to 0xFFFF keeps the
  // index at four hex digits, so the output never outgrows the buffer.
  std::snprintf(bssid, sizeof bssid, "ACCF2300%04X", static_cast<unsigned>(i) & 0xFFFFu);
  e.bssid = bssid;
  e.channel = 1 + i % 11;
  e.encryption = i % 2;
  e.ssid = ssid;
  e.signal = 30 + i;
  return e;
}

class FunctionTestPageTest : public GuiTest {
 protected:
  // Starts a simulated module whose scan list has `networks` entries, opens the main window on its
  // port and searches, then returns the window's CSetPage. Entry 0 is named "module" and the rest
  // are "net1" onward. Every dialog the page opens afterwards goes to dialogScript_, so a test
  // sets the script before the click that opens the dialog.
  CSetPage& openModule(int networks = 3) {
    module_ = std::make_unique<modsim::PtyModule>();
    module_->withModel([networks](modsim::AtModule& m) {
      std::vector<modsim::ScanEntry> list;
      list.push_back(Entry(0, "module"));  // the module's configured network
      // The loop starts at 1, so `networks` counts entry 0. A value of 60 gives "module" plus net1
      // to net59.
      for (int i = 1; i < networks; ++i) list.push_back(Entry(i, "net" + std::to_string(i)));
      m.actions().setScanList(std::move(list));
    });
    CVarnokDlg& dialog = startDialog({module_->portPath()});
    searchAndWait();
    CSetPage& page = *dialog.page<CSetPage>();
    // Gives the page a pause that returns at once.
    page.setPause([](int) {});
    page.setLanguage(torvix::kEnglish);
    // The script's return value is what the page receives from the dialog runner. Each script here
    // returns whether the dialog ended accepted.
    page.setDialogRunner([this](QDialog& d) { return dialogScript_(d); });
    return page;
  }

  // Clicks `name` and waits for the report.
  QString click(CSetPage& page, const char* name) {
    // Only the text appended after this point is returned, so reports from earlier clicks cannot
    // satisfy a test's checks. The spy exists before the click, so a report emitted during the
    // click is still caught.
    const QString before = page.outputText();
    QSignalSpy done(&page, &CSetPage::operationFinished);
    page.button(name)->click();
    EXPECT_TRUE(done.wait(60000)) << name;
    return page.outputText().mid(before.size());
  }

  std::unique_ptr<modsim::PtyModule> module_;
  // By default the runner returns false and never touches the dialog.
  std::function<bool(QDialog&)> dialogScript_ = [](QDialog&) { return false; };
};

}  // namespace

TEST_F(FunctionTestPageTest, JoinWithoutAddressStillListsTheNetwork) {
  CSetPage& page = openModule();
  const QString out = click(page, "join");
  EXPECT_TRUE(out.contains("Connect/create network complete (Getting ip address).\n")) << out.toStdString();
  // Entry 0 appears as Infra, unencrypted, channel 1, with its SSID followed by a tab.
  EXPECT_TRUE(out.contains("NetMode Encry   BSSID     Channel  SSID  \nInfra    No    ACCF23000000    1    module\t\n\n"))
      << out.toStdString();
  // After the join ends, its button is enabled again.
  EXPECT_TRUE(page.button("join")->isEnabled());
}

// Sixty networks are scanned but the page lists only fifty. Each listed row ends in "\t\n", so
// counting that pair counts the rows.
TEST_F(FunctionTestPageTest, ScanOfSixtyListsFifty) {
  CSetPage& page = openModule(60);
  page.setScanWait([] {});
  const QString out = click(page, "scan");
  EXPECT_TRUE(out.startsWith("Scanning.\nScan complete.\nNetMode")) << out.toStdString();
  EXPECT_EQ(out.count("\t\n"), 50) << out.toStdString();
  // The last listed row is index 49. Its BSSID ends in 0x31, its channel is 1 + 49 % 11 = 6 and
  // its signal of 30 + 49 is shown as -79.
  EXPECT_TRUE(out.contains("ACCF23000031    6   -79( 2%)  net49\t\n")) << out.toStdString();
  EXPECT_FALSE(out.contains("net50"));
}

// A real CScan dialog runs inside the scan wait. exec() blocks until it ends, and `shown` is true
// only if it ends accepted; the test itself never clicks it.
TEST_F(FunctionTestPageTest, ScanShowsTheProgressDialog) {
  CSetPage& page = openModule(2);
  bool shown = false;
  page.setScanWait([&] {
    CScan progress(torvix::kEnglish, &page);
    shown = progress.exec() == QDialog::Accepted;
  });
  const QString out = click(page, "scan");
  EXPECT_TRUE(shown);
  EXPECT_TRUE(out.contains("net1")) << out.toStdString();
}

TEST_F(FunctionTestPageTest, SocketCreateSendReceiveThroughTheDialogs) {
  CSetPage& page = openModule();
  // Index 0 in both lists is used for the protocol and the role. The dialog is accepted only if
  // the page takes the entries when OK is clicked.
  dialogScript_ = [](QDialog& d) {
    auto& set = dynamic_cast<CSocketSet&>(d);
    set.protocolList()->setCurrentIndex(0);
    set.roleList()->setCurrentIndex(0);
    set.addressEdit()->setText("10.0.0.2");
    set.portEdit()->setText("8080");
    set.localPortEdit()->setText("9000");
    set.okButton()->click();
    return d.result() == QDialog::Accepted;
  };
  QString out = click(page, "create");
  // The number follows a full-width colon. The first socket created on a fresh module is number 1.
  ASSERT_TRUE(out.contains("Create succeed.The socket number is：1")) << out.toStdString();
  // The host typed into the dialog ends up in the page's socket parameters.
  EXPECT_STREQ(page.socketParameters().host, "10.0.0.2");

  dialogScript_ = [](QDialog& d) {
    auto& send = dynamic_cast<CSocketSend&>(d);
    // With hex checked, "00 0d 0a ff" is sent as four raw bytes, including a NUL, a CR and an LF.
    send.hexBox()->setChecked(true);
    send.dataEdit()->setPlainText("00 0d 0a ff");
    send.sendButton()->click();
    return d.result() == QDialog::Accepted;
  };
  out = click(page, "send");
  EXPECT_TRUE(out.contains("Send succeed.")) << out.toStdString();
  // The module reads the data after its answer; a query answered after it
  // means the data has been taken.
  dialogScript_ = [](QDialog& d) {
    // OK is clicked without a socket number being typed, so the dialog's own default is used.
    dynamic_cast<CSocketRelative&>(d).okButton()->click();
    return d.result() == QDialog::Accepted;
  };
  out = click(page, "query");
  EXPECT_TRUE(out.contains("Get socket succeed.")) << out.toStdString();
  std::string sent;
  // Reads what socket 1 received and queues four bytes for the page to read back. The last byte,
  // 0x80, lies outside ASCII.
  module_->withModel([&](modsim::AtModule& m) {
    sent = m.actions().sockets().at(1).sent;
    m.actions().pushSocketData(1, std::string("A\r\n\x80", 4));
  });
  EXPECT_EQ(sent, std::string("\x00\x0d\x0a\xff", 4));

  std::string received;
  QString hexView, textView;
  // Receives 4 bytes, then reads the output in hex. It switches to the text view and back to hex
  // before reading again. Returning false reports the dialog as not accepted.
  dialogScript_ = [&](QDialog& d) {
    auto& recv = dynamic_cast<CSocketRecv&>(d);
    recv.countEdit()->setText("4");
    recv.receiveButton()->click();
    received = recv.received();
    recv.hexBox()->setChecked(true);
    hexView = recv.output()->toPlainText();
    recv.hexBox()->setChecked(false);
    recv.hexBox()->setChecked(true);
    textView = recv.output()->toPlainText();
    return false;
  };
  // Clicked directly, without waiting for operationFinished. The script has already run when
  // click() returns.
  page.button("receive")->click();
  EXPECT_EQ(received, std::string("A\r\n\x80", 4));
  // The hex view shows each byte as two lower-case digits followed by a space.
  EXPECT_EQ(hexView, "41 0d 0a 80 ");
  EXPECT_EQ(textView, hexView);  // a round trip through the text view keeps CR and LF
}

TEST_F(FunctionTestPageTest, DialogEdgeTable) {
  CSetPage& page = openModule();
  // Notices from the page are collected in the fixture's list.
  page.setNotice([this](const QString& text) { notices_ << text; });
  struct Case {
    const char* number;
    QString data;
    bool hex;
    bool accepted;
    const char* notice;
  };
  QString hex500, hex501;
  // hex500 is 500 groups of "ab ", which is 500 bytes with a trailing space. Appending "cd" makes
  // 501 bytes.
  for (int i = 0; i < 500; ++i) hex500 += "ab ";
  hex501 = hex500 + "cd";
  // The limits come from the rows: socket 256 is taken and 257 refused, and 500 bytes are taken
  // and 501 refused, counted as characters in text mode and as bytes in hex mode.
  const Case cases[] = {
      {"256", "x", false, true, ""},
      {"257", "x", false, false, "Please input the right socket number!"},
      {"1", "01 02 0A ff", true, true, ""},
      {"1", QString(500, 'x'), false, true, ""},
      {"1", QString(501, 'x'), false, false, "Send data number need less than 500!"},
      {"1", hex500, true, true, ""},
      {"1", hex501, true, false, "Send data number need less than 500!"},
  };
  for (const Case& c : cases) {
    notices_.clear();
    // A fresh dialog per case keeps earlier input out of later cases. Its notice function writes
    // into the same list the loop clears.
    CSocketSend send(torvix::kEnglish, [this](const QString& t) { notices_ << t; });
    send.numberEdit()->setText(c.number);
    send.dataEdit()->setPlainText(c.data);
    send.hexBox()->setChecked(c.hex);
    send.sendButton()->click();
    // On failure, the message shows the socket number and the first 12 characters of the data.
    EXPECT_EQ(send.result() == QDialog::Accepted, c.accepted) << c.number << " " << c.data.left(12).toStdString();
    // Joining with "|" makes a second notice visible in the comparison. An empty expected string
    // means the dialog gave no notice.
    EXPECT_EQ(notices_.join("|"), QString(c.notice));
  }

  // UDP forces the role to client, even after server was chosen.
  torvix::link::SocketRecord record{};
  // Starts from a zero-filled record. Role index 1 (server) relabels the port as the listening
  // port and disables the local port.
  CSocketSet set(record, torvix::kEnglish, [](const QString&) {});
  set.roleList()->setCurrentIndex(1);
  EXPECT_EQ(set.portLabel()->text(), "Listen Port:");
  EXPECT_FALSE(set.localPortEdit()->isEnabled());
  // Protocol index 1 (UDP) puts the role back to index 0, locks the role list and relabels the
  // port as remote.
  set.protocolList()->setCurrentIndex(1);
  EXPECT_EQ(set.roleList()->currentIndex(), 0);
  EXPECT_FALSE(set.roleList()->isEnabled());
  EXPECT_EQ(set.portLabel()->text(), "Remote Port:");

  // Receive counts: 501 refused; 500 goes to the module (which has nothing).
  QStringList receiveNotices;
  // A refused count gives the limit notice. A count of 500 passes the dialog and reaches the
  // module, whose different answer proves it was not refused.
  dialogScript_ = [&](QDialog& d) {
    auto& recv = dynamic_cast<CSocketRecv&>(d);
    for (const char* count : {"501", "500"}) {
      notices_.clear();
      recv.countEdit()->setText(count);
      recv.receiveButton()->click();
      receiveNotices << notices_.join("|");
    }
    return false;
  };
  page.button("receive")->click();
  ASSERT_EQ(receiveNotices.size(), 2);
  EXPECT_EQ(receiveNotices[0], "Send data number need less than 500!");
  EXPECT_NE(receiveNotices[1], receiveNotices[0]);
}

namespace {

// A client that only keeps the page's socket-data sink, to push data as the
// receive thread would.
class SinkOnlyClient final : public torvix::pages::FunctionTestClient {
 public:
  // Set by setSocketDataSink. Every other call does nothing and returns 0.
  SocketDataSink sink;
  int staWJoin(torvix::link::NetworkRecord*) override { return 0; }
  int staWLeave(int) override { return 0; }
  int staWScan() override { return 0; }
  int staWScanResult(torvix::link::NetworkRecord*) override { return 0; }
  int staLinkStatus(torvix::link::LinkStatusRecord*) override { return 0; }
  int staApLinkStatus(torvix::link::LinkStatusRecord*) override { return 0; }
  int staWpsst() override { return 0; }
  int staReset() override { return 0; }
  int staSkct(torvix::link::SocketRecord*) override { return 0; }
  int staSksnd(int, int, const void*, int*) override { return 0; }
  int staSkrcv(int, int, void*, int, int*) override { return 0; }
  int staSkstt(int, torvix::link::SocketStatusRecord*, int*) override { return 0; }
  int staSkcls(int) override { return 0; }
  void staSetFrameMode(int) override {}
  int frameMode() const override { return 0; }
  int staRawWrite(const void*, int, int*) override { return 0; }
  int staRawRead(void*, int, int*) override { return 0; }
  void setSocketDataSink(SocketDataSink s) override { sink = std::move(s); }
};

}  // namespace

// The page registers a sink with its client when constructed and clears it when destroyed. Data is
// pushed from another thread, and processEvents() lets the page show it.
TEST_F(GuiTest, PushedSocketDataIsShownEscapedAndTheOutputIsCapped) {
  SinkOnlyClient client;
  {
    CSetPage page(client);
    page.setLanguage(torvix::kEnglish);
    ASSERT_TRUE(client.sink);
    // From another thread, as the receive thread delivers it.
    std::thread([&] { client.sink(3, 5, std::string("a\0b\r\n", 5)); }).join();
    QCoreApplication::processEvents();
    // Bytes that cannot be printed are escaped: NUL as \x00, CR as \r and LF as \n.
    EXPECT_EQ(page.outputText(), "Socket No. Data len    Data：\n    3         5        a\\x00b\\r\\n \n");

    // Pushing kOutputLines more lines forces the output past its cap. Once the cap is reached, the
    // oldest lines are dropped first.
    for (int i = 0; i < CSetPage::kOutputLines; ++i) client.sink(1, 1, "z");
    QCoreApplication::processEvents();
    EXPECT_LE(page.output()->document()->blockCount(), CSetPage::kOutputLines);
    EXPECT_FALSE(page.outputText().contains("a\\x00b"));  // the oldest lines went first
    EXPECT_TRUE(page.outputText().endsWith("z \n"));
  }
  EXPECT_FALSE(client.sink);  // the page unregisters itself
}

namespace {

// A loopback peer: a TCP listener or a UDP socket on 127.0.0.1.
struct LoopbackPeer {
  // A port of zero lets the system choose a free port on loopback, which getsockname() then
  // reports. The receive timeout lets a read give up after 30 seconds. A TCP socket also listens,
  // with a backlog of one.
  explicit LoopbackPeer(int type) : fd(::socket(AF_INET, type, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    timeval limit{30, 0};  // only a safety net against a hang
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (type == SOCK_STREAM) ::listen(fd, 1);
  }
  ~LoopbackPeer() { ::close(fd); }
  int fd;
  int port = 0;
};

// Reads a port the system has just handed out. The probe closes its socket on return, which frees
// the port for the module's local end.
int FreeLoopbackPort() {
  LoopbackPeer probe(SOCK_DGRAM);
  return probe.port;
}

// Reads until `count` bytes have arrived or recv() returns zero or less (peer closed, error or
// timeout). The result can be short, and the caller's comparison then fails.
std::string ReadExactly(int fd, std::size_t count) {
  std::string data;
  char buffer[2048];
  while (data.size() < count) {
    // Each read asks for no more than is still missing, capped at the buffer size.
    const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, count - data.size()), 0);
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

}  // namespace

// The same create, send, receive and close sequence runs once over TCP and once over UDP, against
// a peer on loopback.
TEST_F(FunctionTestPageTest, SocketsReachARealLoopbackPeer) {
  CSetPage& page = openModule();
  for (const int type : {SOCK_STREAM, SOCK_DGRAM}) {
    SCOPED_TRACE(type == SOCK_STREAM ? "TCP" : "UDP");
    LoopbackPeer peer(type);
    const int localPort = FreeLoopbackPort();
    dialogScript_ = [&](QDialog& d) {
      auto& set = dynamic_cast<CSocketSet&>(d);
      set.protocolList()->setCurrentIndex(type == SOCK_STREAM ? 0 : 1);
      set.roleList()->setCurrentIndex(0);
      set.addressEdit()->setText("127.0.0.1");
      set.portEdit()->setText(QString::number(peer.port));
      set.localPortEdit()->setText(QString::number(localPort));
      set.okButton()->click();
      return d.result() == QDialog::Accepted;
    };
    QString out = click(page, "create");
    ASSERT_TRUE(out.contains("Create succeed.")) << out.toStdString();
    // The socket number is the text after the full-width colon.
    const int socket = out.section(QString::fromUtf8("："), 1).trimmed().toInt();
    // For TCP, accept() takes the module's connection. For UDP, the peer's own socket is used.
    const int link = type == SOCK_STREAM ? ::accept(peer.fd, nullptr, nullptr) : peer.fd;
    ASSERT_GE(link, 0);

    dialogScript_ = [&](QDialog& d) {
      auto& send = dynamic_cast<CSocketSend&>(d);
      send.numberEdit()->setText(QString::number(socket));
      send.hexBox()->setChecked(true);
      send.dataEdit()->setPlainText("00 0d 0a 80 ff");
      send.sendButton()->click();
      return d.result() == QDialog::Accepted;
    };
    out = click(page, "send");
    EXPECT_TRUE(out.contains("Send succeed.")) << out.toStdString();
    EXPECT_EQ(ReadExactly(link, 5), std::string("\x00\x0d\x0a\x80\xff", 5));

    // 1,024 bytes of every value, back through the receive dialog.
    std::string binary;
    // 1,024 bytes cycling through 0 to 255, four times over.
    for (int i = 0; i < 1024; ++i) binary += static_cast<char>(i & 0xff);
    if (type == SOCK_STREAM) {
      ASSERT_EQ(::send(link, binary.data(), binary.size(), 0), 1024);
    } else {
      sockaddr_in module{};
      module.sin_family = AF_INET;
      module.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      // Over UDP, the bytes go to the local port given in the create dialog.
      module.sin_port = htons(static_cast<std::uint16_t>(localPort));
      ASSERT_EQ(::sendto(link, binary.data(), binary.size(), 0, reinterpret_cast<sockaddr*>(&module), sizeof module), 1024);
    }
    std::string received;
    dialogScript_ = [&](QDialog& d) {
      auto& recv = dynamic_cast<CSocketRecv&>(d);
      recv.numberEdit()->setText(QString::number(socket));
      // Three receives of 500, 500 and 24 bytes add up to the 1,024 sent. Each result is appended
      // in order.
      for (const char* count : {"500", "500", "24"}) {
        recv.countEdit()->setText(count);
        recv.receiveButton()->click();
        received += recv.received();
      }
      return false;
    };
    page.button("receive")->click();
    EXPECT_EQ(received, binary);
    // The accepted TCP connection is closed before the module's socket is closed through the close
    // dialog.
    if (type == SOCK_STREAM) ::close(link);

    dialogScript_ = [&](QDialog& d) {
      dynamic_cast<CSocketRelative&>(d).numberEdit()->setText(QString::number(socket));
      dynamic_cast<CSocketRelative&>(d).okButton()->click();
      return d.result() == QDialog::Accepted;
    };
    out = click(page, "close");
    EXPECT_TRUE(out.contains("Close succeed.")) << out.toStdString();
  }
}
