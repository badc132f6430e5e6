// The function-test console's reports and the socket dialogs' checks,
// against a scripted client.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "FunctionTest.h"
#include "SocketInput.h"
#include "StoppablePageClients.h"
#include "SystemInfo.h"

using namespace torvix;
using namespace torvix::pages;

namespace {

// Builds a scan record whose BSSID bytes print as ACCF23000001 in every network line below. Type 0
// prints as Infra and 1 as Adhoc, and encryption 1 prints as Yes and 0 as No. The record is zeroed
// first and strncpy copies at most one byte less than the field, so any shorter SSID stays
// terminated.
link::NetworkRecord Network(const char* ssid, int signal, int type = 0, int encryption = 1, int channel = 6) {
  link::NetworkRecord r{};
  const unsigned char bssid[6] = {0xAC, 0xCF, 0x23, 0x00, 0x00, 0x01};
  std::memcpy(r.bssid, bssid, 6);
  r.type = static_cast<unsigned char>(type);
  r.channel = static_cast<unsigned char>(channel);
  r.encryption = static_cast<unsigned char>(encryption);
  std::strncpy(r.ssid, ssid, sizeof r.ssid - 1);
  r.signal = static_cast<signed char>(signal);
  return r;
}

// Fake module link. Each command returns the code a test has set, counts its calls where a test
// needs the count, and runs onTheLine at the point where a stop can land mid-command.
class ScriptedClient final : public FunctionTestClient {
 public:
  int joinCode = 0;
  // Each poll reads the front record but pops only while more than one remains, so {A, B} answers
  // A, then B on every later poll. A test fills this before any poll, because front() is read
  // without a check.
  std::deque<link::LinkStatusRecord> statuses;  // the last repeats
  int statusPolls = 0;
  int scanCode = 0;
  std::vector<link::NetworkRecord> networks;
  // When nonzero, a scan-results call returns this code and leaves the records untouched.
  int scanResultOverride = 0;
  int wpsCode = 0;
  // A sendTaken of -1 reports the whole length as sent. Any other value is reported as the byte
  // count taken, alongside sendCode.
  int sendCode = 0, sendTaken = -1;
  // Each raw read takes one chunk, cut to the buffer size. An empty queue reads zero bytes and
  // still returns 1.
  std::deque<std::string> rawReplies;
  std::string rawWritten;
  int frame = 0;
  // Every frame-mode change is logged in order, so a test can see the switch to text mode and
  // back.
  std::vector<int> frameModes;
  // Runs while a join, a scan's start or a raw write is on the line.
  std::function<void()> onTheLine = [] {};
  int joins = 0, scanResults = 0, rawReads = 0;

  // The join always fills in "home" at -40 whatever joinCode says, which is why join reports list
  // that network.
  int staWJoin(link::NetworkRecord* record) override {
    ++joins;
    onTheLine();
    *record = Network("home", -40);
    return joinCode;
  }
  int staWLeave(int) override { return 0; }
  int staWScan() override {
    onTheLine();
    return scanCode;
  }
  int staWScanResult(link::NetworkRecord* records) override {
    ++scanResults;
    if (scanResultOverride != 0) return scanResultOverride;
    // Copies no more than kMaxScanRecords records, however many the test queued.
    const int n = std::min<int>(static_cast<int>(networks.size()), link::kMaxScanRecords);
    for (int i = 0; i < n; ++i) records[i] = networks[static_cast<std::size_t>(i)];
    return n;
  }
  int staLinkStatus(link::LinkStatusRecord* record) override {
    ++statusPolls;
    *record = statuses.front();
    if (statuses.size() > 1) statuses.pop_front();
    return 0;
  }
  // The AP status shares the station's queue and poll counter.
  int staApLinkStatus(link::LinkStatusRecord* record) override { return staLinkStatus(record); }
  int staWpsst() override { return wpsCode; }
  int staReset() override { return 0; }
  int staSkct(link::SocketRecord* record) override {
    record->protocol = 3;
    return 0;
  }
  int staSksnd(int, int length, const void*, int* sent) override {
    *sent = sendTaken < 0 ? length : sendTaken;
    return sendCode;
  }
  int staSkrcv(int, int, void*, int, int*) override { return 0; }
  int staSkstt(int, link::SocketStatusRecord*, int* count) override {
    *count = 0;
    return 0;
  }
  int staSkcls(int) override { return 0; }
  void staSetFrameMode(int mode) override {
    frameModes.push_back(mode);
    frame = mode;
  }
  int frameMode() const override { return frame; }
  // Keeps exactly the bytes written, so a test can check the line ending the console appends to a
  // typed command.
  int staRawWrite(const void* data, int length, int* written) override {
    onTheLine();
    rawWritten.assign(static_cast<const char*>(data), static_cast<std::size_t>(length));
    *written = length;
    return 1;
  }
  int staRawRead(void* buffer, int size, int* read) override {
    ++rawReads;
    *read = 0;
    if (rawReplies.empty()) return 1;
    std::string chunk = rawReplies.front();
    rawReplies.pop_front();
    *read = std::min<int>(size, static_cast<int>(chunk.size()));
    std::memcpy(buffer, chunk.data(), static_cast<std::size_t>(*read));
    return 1;
  }
  void setSocketDataSink(SocketDataSink) override {}
};

// Builds a link-status record on a zeroed record. The address is cut one byte short of its field,
// so it stays terminated.
link::LinkStatusRecord Status(int status, const char* address) {
  link::LinkStatusRecord r{};
  r.status = status;
  std::strncpy(r.address, address, sizeof r.address - 1);
  return r;
}

// The pause callback only adds up milliseconds, so waits are checked as totals and no test sleeps.
class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() { console.setLanguage(kEnglish); }
  ScriptedClient client;
  int pausedMs = 0;
  // Declared after client and pausedMs, so both exist before the console's constructor runs,
  // because members initialize in declaration order.
  FunctionTestConsole console{client, [this](int ms) { pausedMs += ms; }};
};

// The console as the page runs it: over a client that stop() makes refuse
// every command, with the pause counted.
class StoppedConsoleTest : public ::testing::Test {
 protected:
  StoppedConsoleTest() {
    console.setLanguage(kEnglish);
    // The console asks the wrapper whether it is stopped, and the wrapper makes the client refuse
    // commands.
    console.setStopQuery([this] { return stoppable.stopped(); });
  }
  ScriptedClient client;
  // Must follow client in declaration order, because it wraps that member.
  StoppableFunctionTestClient stoppable{client};
  int pauses = 0;
  // A test sets this hook to stop the console at a chosen pause.
  std::function<void()> onPause = [] {};
  FunctionTestConsole console{stoppable, [this](int) {
                                ++pauses;
                                onPause();
                              }};
};

}  // namespace

// The input is the signal's magnitude: a record at -80 dBm appears as SignalPercent(80), shown as
// "( 1%)". Between the bends the mapping is linear, as the existing note for 31 works out.
TEST(NetworkLineTest, SignalPercentagesAtTheBends) {
  EXPECT_EQ(SignalPercent(30), 100);
  EXPECT_EQ(SignalPercent(31), 97);  // 159 - 61.38
  EXPECT_EQ(SignalPercent(55), 50);
  EXPECT_EQ(SignalPercent(79), 2);
  EXPECT_EQ(SignalPercent(80), 1);
}

// Each line ends in "\r\t". When the boolean is false, the signal column is left out, as in the
// Adhoc line.
TEST(NetworkLineTest, LinesInBothLanguages) {
  EXPECT_EQ(NetworkLine(Network("home", -80), true, kEnglish), "Infra    Yes   ACCF23000001    6   -80( 1%)  home\r\t");
  EXPECT_EQ(NetworkLine(Network("cafe", -55, 1, 0, 11), false, kEnglish), "Adhoc    No    ACCF23000001   11    cafe\r\t");
  EXPECT_EQ(NetworkLine(Network("x", -30, 2, 7), true, kChinese), "基础网   否     ACCF23000001    6   -30(100%)  x\r\t");
}

// The SSID fills its whole field with no terminator, yet the line ends after the field's bytes and
// does not read past them.
TEST(NetworkLineTest, SsidFillingItsWholeFieldStopsAtTheField) {
  link::NetworkRecord r = Network("", -50);
  std::memset(r.ssid, 'S', sizeof r.ssid);  // no terminator
  const std::string line = NetworkLine(r, false, kEnglish);
  EXPECT_EQ(line.substr(line.size() - 36), " " + std::string(33, 'S') + "\r\t");
}

// NUL becomes \x00, CR and LF become \r and \n, and a backslash is doubled. Byte 0x80 becomes
// \x80, while the length column still counts 7 raw bytes.
TEST(SocketDataTest, ReportShowsEveryByteEscaped) {
  const std::string data("a\0b\r\n\\\x80", 7);
  EXPECT_EQ(SocketDataReport(2, data.size(), data, kEnglish),
            "Socket No. Data len    Data：\r\n    2         7        a\\x00b\\r\\n\\\\\\x80 \r\n");
}

// The status never carries an address, so all ten polls run with a 1000 ms pause each, which
// totals 10000 ms. The report then still ends with the joined network's table.
TEST_F(ConsoleTest, JoinWithoutAddressPollsTenTimesAndStillListsTheNetwork) {
  client.statuses = {Status(1, "0.0.0.0")};
  const std::string out = console.join();
  EXPECT_EQ(client.statusPolls, 10);
  EXPECT_EQ(pausedMs, 10 * 1000);
  EXPECT_NE(out.find("Connect/create network complete (Getting ip address).\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("NetMode Encry   BSSID     Channel  SSID  \r\nInfra    Yes   ACCF23000001    6    home\r\t\r\n\r\n"),
            std::string::npos)
      << out;
}

// The first poll has status 0 and the second has an address, so polling ends after two polls.
TEST_F(ConsoleTest, JoinStopsPollingAtTheFirstAddress) {
  client.statuses = {Status(0, "0.0.0.0"), Status(1, "192.168.1.5")};
  const std::string out = console.join();
  EXPECT_EQ(client.statusPolls, 2);
  EXPECT_NE(out.find("getting ip address...\r\nConnect/create network complete.\r\n"), std::string::npos) << out;
}

// Sixty networks are queued, but only fifty rows come out. The rfind(..., 0) == 0 check tests that
// the output starts with the given text.
TEST_F(ConsoleTest, ScanListsAtMostFifty) {
  for (int i = 0; i < 60; ++i) client.networks.push_back(Network(("net" + std::to_string(i)).c_str(), -60));
  std::string start;
  ASSERT_TRUE(console.scanStart(start));
  const std::string out = console.scanResults();
  std::size_t lines = 0;
  // Each row ends in "\r\t" followed by "\r\n", so counting that sequence counts rows.
  for (std::size_t at = out.find("\r\t\r\n"); at != std::string::npos; at = out.find("\r\t\r\n", at + 1)) ++lines;
  EXPECT_EQ(lines, 50u);
  EXPECT_EQ(out.rfind("Scan complete.\r\nNetMode", 0), 0u);
}

// A nonzero code from the scan start or from WPS is reported as a failed serial send, and
// scanStart then returns false.
TEST_F(ConsoleTest, UnsentScanAndWpsAreReportedAsSendFailures) {
  client.scanCode = 1;
  client.wpsCode = 1;
  std::string start;
  EXPECT_FALSE(console.scanStart(start));
  EXPECT_EQ(start, "Scanning.\r\nScan failed,serial send failed!\r\n\r\n");
  EXPECT_EQ(console.wps(), "Start/Stop the WPS.\r\n\r\nStart/Stop the WPS failed.serial send failed!\r\n\r\n");
}

// Code 241 with 3 of "hello"'s 5 bytes taken gives the partial-send message. Resetting the code to
// 0 and sendTaken to -1 restores a full send.
TEST_F(ConsoleTest, PartialSendSaysHowManyBytesWent) {
  client.sendCode = 241;
  client.sendTaken = 3;
  EXPECT_EQ(console.sendSocket(1, "hello"), "Send data With a fix socket.\r\nSend failed,only 3 of 5 bytes were sent.\r\n\r\n");
  client.sendCode = 0;
  client.sendTaken = -1;
  EXPECT_EQ(console.sendSocket(1, "hello"), "Send data With a fix socket.\r\nSend succeed.\r\n\r\n\r\n");
}

// Replies arrive as an empty chunk, a chunk led by the echoed "AT+QVER\r", and a tail. The echo is
// dropped, the rest joins into one reply, and frame mode goes 0 for the command and back to 1.
TEST_F(ConsoleTest, RawCommandDropsTheEchoAndRestoresBinaryFrames) {
  client.frame = 1;
  client.rawReplies = {"", "AT+QVER\r+ok=H1", ".0\r\n\r\n"};
  const std::string out = console.rawCommand("AT+QVER");
  EXPECT_EQ(client.rawWritten, "AT+QVER\r");
  EXPECT_EQ(out, "AT+QVER\r\n+ok=H1.0\r\n\r\n\r\n");
  EXPECT_EQ(client.frameModes, (std::vector<int>{0, 1}));
}

TEST_F(ConsoleTest, RawCommandWithoutReply) {
  // With no reply queued, the console waits through 50 pauses of 100 ms each, which totals 5000
  // ms, and then reports a failure.
  EXPECT_EQ(console.rawCommand("AT+"), "AT+\r\nCommand return failed.\r\n\r\n\r\n");
  EXPECT_EQ(pausedMs, 50 * 100);
}

// --- socket dialogs ---------------------------------------------------------

TEST(SocketInputTest, EdgeTable) {
  struct Case {
    const char* number;
    const char* data;
    bool hex;
    SocketInputError error;
    std::size_t bytes;
  };
  // 500 bytes is the limit in both forms. hex500 is 500 "ab " pairs, and hex501 adds one more
  // pair.
  const std::string text500(500, 'x'), text501(501, 'x');
  std::string hex500, hex501;
  for (int i = 0; i < 500; ++i) hex500 += "ab ";
  hex501 = hex500 + "cd";
  // Socket numbers run from 1 to 256. In hex, pairs are read up to the first one that does not
  // parse, so "01 0G" and "010" each give one byte, and "zz" gives none, which is NoData.
  const Case cases[] = {
      {"256", "a", false, SocketInputError::None, 1},
      {"257", "a", false, SocketInputError::SocketNumber, 0},
      {"0", "a", false, SocketInputError::SocketNumber, 0},
      {"", "a", false, SocketInputError::SocketNumber, 0},
      {"1", "01 02 0A ff", true, SocketInputError::None, 4},
      {"1", "01 0G", true, SocketInputError::None, 1},
      {"1", "010", true, SocketInputError::None, 1},
      {"1", "zz", true, SocketInputError::NoData, 0},
      {"1", "", false, SocketInputError::NoData, 0},
      {"1", text500.c_str(), false, SocketInputError::None, 500},
      {"1", text501.c_str(), false, SocketInputError::TooMuchData, 0},
      {"1", hex500.c_str(), true, SocketInputError::None, 500},
      {"1", hex501.c_str(), true, SocketInputError::TooMuchData, 0},
  };
  for (const Case& c : cases) {
    int socket = 0;
    std::string bytes;
    const auto error = CheckSendForm(c.number, c.data, c.hex, socket, bytes);
    // The data is cut to 20 characters, so a failing 500-byte case still gives a short message.
    EXPECT_EQ(error, c.error) << c.number << " / " << std::string(c.data).substr(0, 20);
    if (error == SocketInputError::None) {
      EXPECT_EQ(bytes.size(), c.bytes) << c.data;
    }
  }
  EXPECT_EQ(HexPairsToBytes("01 02 0A ff"), std::string("\x01\x02\x0a\xff", 4));
}

// A receive count must be from 1 to 500, and 0 gets its own error.
TEST(SocketInputTest, ReceiveCounts) {
  int socket = 0, length = 0;
  EXPECT_EQ(CheckReceiveForm("1", "500", socket, length), SocketInputError::None);
  EXPECT_EQ(length, 500);
  EXPECT_EQ(CheckReceiveForm("1", "501", socket, length), SocketInputError::TooMuchData);
  EXPECT_EQ(CheckReceiveForm("1", "0", socket, length), SocketInputError::NoReceiveCount);
  EXPECT_EQ(CheckReceiveForm("257", "5", socket, length), SocketInputError::SocketNumber);
}

TEST(SocketInputTest, CreateFormRules) {
  link::SocketRecord record{};
  // The remaining fields are, in order, address, timeout, port and local port.
  SocketForm udpServer{1, 1, "10.0.0.2", "", "8080", "9000"};
  ASSERT_EQ(CheckSocketForm(udpServer, record), SocketInputError::None);
  EXPECT_EQ(record.mode, 0);  // UDP forces client
  EXPECT_STREQ(record.host, "10.0.0.2");
  // A timeout of 10000000 is accepted and one more is refused. The server form here passes with an
  // empty address and local port "0", while the client form below fails for either.
  SocketForm server{0, 1, "", "10000000", "8080", "0"};
  EXPECT_EQ(CheckSocketForm(server, record), SocketInputError::None);
  EXPECT_EQ(record.timeout, 10000000);
  server.timeout = "10000001";
  EXPECT_EQ(CheckSocketForm(server, record), SocketInputError::Timeout);
  SocketForm client{0, 0, "", "", "80", "1"};
  EXPECT_EQ(CheckSocketForm(client, record), SocketInputError::ServerAddress);
  client.address = "10.0.0.2";
  // A port above 65535 is refused.
  client.port = "65536";
  EXPECT_EQ(CheckSocketForm(client, record), SocketInputError::Port);
  client.port = "80";
  client.localPort = "0";
  EXPECT_EQ(CheckSocketForm(client, record), SocketInputError::Port);
}

// The hex view shows lowercase pairs, each followed by a space. The text view inserts "\r\n" after
// every 20 characters, so 21 characters split as 20, then 1.
TEST(SocketInputTest, ViewsKeepEveryByteIncludingLineEnds) {
  const std::string bytes("\x80\r\nA", 4);
  EXPECT_EQ(ReceivedView(bytes, true), "80 0d 0a 41 ");
  EXPECT_EQ(ReceivedView(bytes, false), bytes);
  EXPECT_EQ(ReceivedView(std::string(21, 'a'), false), std::string(20, 'a') + "\r\n" + "a");
}

// --- stopping a command (closing the window) ---------------------------------

// A join stopped while its command is on the line keeps the joined network
// and polls no more; stopped during the polls it ends at the next one; a
// join refused before it went out says it was stopped; a module's own
// refusal that comes back while stopping is still reported as such.
TEST_F(StoppedConsoleTest, JoinEndsAfterTheCommandOnTheLine) {
  // The table the first two joins end with.
  const std::string joined = "NetMode Encry   BSSID     Channel  SSID  \r\nInfra    Yes   ACCF23000001    6    home\r\t\r\n\r\n";
  client.statuses = {Status(1, "0.0.0.0")};
  // Stopping while the join command is out still reports the joined network, but no polls and no
  // pauses follow.
  client.onTheLine = [this] { stoppable.stop(); };
  EXPECT_EQ(console.join(), "Connect/create network.\r\nConnect/create network complete, getting ip address...\r\n"
                            "Get ip address is stopped.\r\n" + joined);
  EXPECT_EQ(client.statusPolls, 0);
  EXPECT_EQ(pauses, 0);

  stoppable.resume();
  client.onTheLine = [] {};
  // Stopping at the third pause leaves two polls counted for this join.
  onPause = [this] {
    if (pauses == 3) stoppable.stop();
  };
  EXPECT_NE(console.join().find("getting ip address...\r\nGet ip address is stopped.\r\n" + joined), std::string::npos);
  EXPECT_EQ(client.statusPolls, 2);

  // Nothing resumes the stop here, so this join is refused before it is sent and the join count
  // stays at 2.
  EXPECT_EQ(console.join(), "Connect/create network.\r\nConnect/create network is stopped.\r\n\r\n");
  EXPECT_EQ(client.joins, 2);

  stoppable.resume();
  // The module's own failure code outranks the stop that lands while its command is out.
  client.joinCode = 10;
  client.onTheLine = [this] { stoppable.stop(); };
  EXPECT_EQ(console.join(), "Connect/create network.\r\nConnect/create network failed,connect to the network failure!\r\n\r\n");
}

TEST_F(StoppedConsoleTest, JoinInChineseSaysItWasStopped) {
  console.setLanguage(kChinese);
  client.onTheLine = [this] { stoppable.stop(); };
  const std::string out = console.join();
  EXPECT_NE(out.find("连接/创建网络成功，正在获取IP地址...\r\n获取IP地址已停止.\r\n网络类型"), std::string::npos) << out;
  EXPECT_EQ(console.join(), "连接/创建网络.\r\n连接/创建网络已停止.\r\n\r\n");
}

// A scan stopped while its start is on the line still collects its answer
// (that is the command on the line); one stopped before it started says so
// and sends nothing.
TEST_F(StoppedConsoleTest, ScanEndsAfterTheCommandOnTheLine) {
  client.networks = {Network("home", -40)};
  client.onTheLine = [this] { stoppable.stop(); };
  std::string start;
  EXPECT_TRUE(console.scanStart(start));
  EXPECT_EQ(start, "Scanning.\r\n");
  EXPECT_EQ(console.scanResults().rfind("Scan complete.\r\n", 0), 0u);
  EXPECT_EQ(client.scanResults, 1);

  // From here on, any command reaching the link fails the test.
  client.onTheLine = [] { ADD_FAILURE() << "sent after stop"; };
  EXPECT_FALSE(console.scanStart(start));
  EXPECT_EQ(start, "Scanning.\r\nScan is stopped.\r\n\r\n");
  console.setLanguage(kChinese);
  EXPECT_FALSE(console.scanStart(start));
  EXPECT_EQ(start, "执行扫描.\r\n扫描已停止.\r\n\r\n");
}

// A typed command stopped after its write waits for no reply.
TEST_F(StoppedConsoleTest, RawCommandWaitsForNoReplyOnceStopped) {
  // A stop during the write skips the read loop entirely, so no reads and no pauses happen.
  client.onTheLine = [this] { stoppable.stop(); };
  console.rawCommand("AT+QVER");
  EXPECT_EQ(client.rawReads, 0);
  EXPECT_EQ(pauses, 0);
}

// Stopped after the MAC query, a refresh asks nothing more, still leaves the
// work state, and keeps the fields it did not read.
TEST(StoppedSystemInfoTest, RefreshEndsAfterTheQueryOnTheLine) {
  // Records the order of calls. The MAC query stops the wrapper from inside, like a window closing
  // while that query is out.
  struct Client final : SystemInfoClient {
    std::vector<std::string> calls;
    StopSwitch* stop = nullptr;
    int staWlWorkEnable(int) override { return calls.push_back("enable"), 0; }
    int staWlWorkDisable() override { return calls.push_back("disable"), 0; }
    int staQueryMac(unsigned char mac[6]) override {
      calls.push_back("mac");
      stop->stop();
      const unsigned char read[6] = {0xAC, 0xCF, 0x23, 0, 0, 9};
      std::memcpy(mac, read, 6);
      return 0;
    }
    int staQueryVersion(char*) override { return calls.push_back("version"), 0; }
  } client;
  StoppableSystemInfoClient stoppable(client);
  // Wired after construction, because the wrapper needs the client first.
  client.stop = &stoppable;
  SystemInfo info;
  // Preset, so the test can show that a stopped refresh keeps fields it never read.
  info.firmwareVersion = "1.01.00";
  EXPECT_EQ(RefreshSystemInfo(stoppable, info), kStoppedCode);
  // The disable call still goes out after the stop, and the version query does not.
  EXPECT_EQ(client.calls, (std::vector<std::string>{"enable", "mac", "disable"}));
  EXPECT_EQ(info.mac, "AC-CF-23-00-00-09");
  EXPECT_EQ(info.firmwareVersion, "1.01.00");
  // Stopped before it began, it sends nothing at all.
  client.calls.clear();
  // The wrapper is still stopped, so not even the enable call is sent.
  EXPECT_EQ(RefreshSystemInfo(stoppable, info), kStoppedCode);
  EXPECT_TRUE(client.calls.empty());
}
