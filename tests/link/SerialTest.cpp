// The serial transport against a real pseudo-terminal: the test holds the
// master side and plays the module; the port under test is the slave side.
// Line settings are checked through the kernel's own termios view.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "AtProtocol.h"
#include "FaultInjectingTransport.h"
#include "Transport.h"
#include "comm.h"

using namespace std::chrono_literals;
using torvix::link::FaultInjectingTransport;
using torvix::link::SerialTransport;

namespace {

// 115200 baud with code 0 for data bits, stop bits and parity, which the settings-text test reads
// as 8 data bits, one stop bit and no parity.
constexpr comm_param k115200{115200, 0, 0, 0};

// Each test gets a fresh pseudo-terminal. The slave end is closed at once and only its name is
// kept, so the port under test opens it by path while the test keeps the master.
class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int slave = -1;
    char name[128] = {};
    // openpty writes the slave's path into name, which the 128-byte buffer has to hold.
    ASSERT_EQ(openpty(&master_, &slave, name, nullptr, nullptr), 0);
    close(slave);
    path_ = name;
  }
  // Tests that close the port themselves set port_ back to kInvalidPort, and those that close the
  // master set master_ to -1, so nothing here is closed a second time.
  void TearDown() override {
    ComClose(port_);
    if (master_ >= 0) close(master_);
  }

  // Asserts the whole string went out in a single write.
  void masterWrite(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Reads from the master side until `count` bytes arrived or 2 s passed.
  std::string masterRead(std::size_t count) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    // Polls in 50 ms slices so the 2 s deadline is checked between waits. Each read asks only for
    // the bytes still missing, so bytes beyond `count` stay queued. A read of zero or an error
    // ends the loop early with whatever arrived.
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
      pollfd entry{master_, POLLIN, 0};
      if (poll(&entry, 1, 50) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(master_, buffer, std::min(sizeof buffer, count - got.size()));
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  bool masterHasData(int waitMs) {
    pollfd entry{master_, POLLIN, 0};
    return poll(&entry, 1, waitMs) > 0;
  }

  // Waits until bytes written by the master are readable on the port.
  void waitPortReadable() {
    // Uses the ComOpen handle directly as a file descriptor for poll.
    pollfd entry{port_, POLLIN, 0};
    ASSERT_EQ(poll(&entry, 1, 2000), 1);
  }

  std::string portRead(std::chrono::milliseconds wait) {
    char buffer[2048];
    int got = -1;
    EXPECT_EQ(ComReadWithin(port_, buffer, sizeof buffer, &got, wait), 1);
    // got is clamped at 0 so that a read that never set it (still -1) yields an empty string
    // instead of a huge length.
    return std::string(buffer, static_cast<std::size_t>(std::max(got, 0)));
  }

  int master_ = -1;
  int port_ = kInvalidPort;
  std::string path_;
};

// A pseudo-terminal keeps rate and stop bits; the kernel fixes 8 data bits
// and no parity there, and the state read back reports what the line has.
TEST_F(PtyTest, LineSettingsReachTheLine) {
  // Each row is the requested codes, the expected termios speed, size and two-stop flag, and the
  // expected read-back state. The row {9600, 1, 1, 2} asks for 7 data bits, even parity and two
  // stop bits; the line keeps the two stop bits but reports 8 data bits and parity 0.
  const struct {
    comm_param settings;
    speed_t speed;
    tcflag_t size;
    bool twoStop;
    comm_param state;
  } cases[] = {
      {{115200, 0, 0, 0}, B115200, CS8, false, {115200, 8, 0, 0}},
      {{9600, 1, 1, 2}, B9600, CS8, true, {9600, 8, 2, 0}},
      {{2400, 0, 0, 1}, B2400, CS8, false, {2400, 8, 0, 0}},
      {{57600, 3, 1, 0}, B57600, CS8, true, {57600, 8, 2, 0}},
      {{921600, 2, 0, 1}, B921600, CS8, false, {921600, 8, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings.baud);
    port_ = ComOpen(path_, c.settings);
    ASSERT_NE(port_, kInvalidPort);
    termios tio{};
    // The master's termios is read because it reflects the settings the port applied to the slave.
    ASSERT_EQ(tcgetattr(master_, &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), c.speed);
    EXPECT_EQ(tio.c_cflag & CSIZE, c.size);
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStop);
    // Parity stays off even in rows that request it.
    EXPECT_EQ(tio.c_cflag & PARENB, 0u);
    // Raw line: no translation, no echo, no flow control.
    EXPECT_EQ(tio.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
    EXPECT_NE(tio.c_cflag & CLOCAL, 0u);

    comm_param state{};
    // The state reports what the line has, not the requested codes. For stop bits it reports 0 for
    // one stop bit and 2 for two, as the rows expect.
    ASSERT_TRUE(ComGetState(port_, &state));
    EXPECT_EQ(state.baud, c.state.baud);
    EXPECT_EQ(state.databit, c.state.databit);
    EXPECT_EQ(state.stopbit, c.state.stopbit);
    EXPECT_EQ(state.parity, c.state.parity);
    ComClose(port_);
    port_ = kInvalidPort;
  }
}

TEST_F(PtyTest, RateOutsideTheStandardListIsKept) {
  // 250000 has no standard speed constant, yet it reads back exactly.
  port_ = ComOpen(path_, {250000, 0, 0, 0});
  ASSERT_NE(port_, kInvalidPort);
  comm_param state{};
  ASSERT_TRUE(ComGetState(port_, &state));
  EXPECT_EQ(state.baud, 250000);
}

TEST_F(PtyTest, RefusedSettingsFailTheOpen) {
  // Data-bit codes 4 and -1, stop-bit code 2, parity code 3, and a zero or negative baud are each
  // refused. The accepted ranges seen elsewhere are data bits 0–3, stop bits 0–1 and parity 0–2.
  const comm_param refused[] = {
      {115200, 4, 0, 0}, {115200, -1, 0, 0}, {115200, 0, 2, 0}, {115200, 0, 0, 3}, {0, 0, 0, 0}, {-9600, 0, 0, 0},
  };
  for (const comm_param& settings : refused) {
    SCOPED_TRACE(testing::Message() << settings.baud << "," << settings.databit << "," << settings.stopbit << ","
                                    << settings.parity);
    EXPECT_EQ(ComOpen(path_, settings), kInvalidPort);
  }
  // The port was closed again each time: a good open still succeeds.
  port_ = ComOpen(path_, k115200);
  ASSERT_NE(port_, kInvalidPort);
  // ComSetUart returns 0 for a refused parity code and 1 when the new settings are applied.
  EXPECT_EQ(ComSetUart(port_, 115200, 0, 0, 7), 0);
  EXPECT_EQ(ComSetUart(port_, 9600, 1, 0, 0), 1);
}

TEST_F(PtyTest, OpenFailuresGiveTheInvalidHandle) {
  EXPECT_EQ(ComOpen("/dev/no-such-port-here", k115200), kInvalidPort);
  // A path that exists but is not a terminal fails just like a missing one.
  EXPECT_EQ(ComOpen("/dev/null", k115200), kInvalidPort);  // not a terminal
  SerialTransport transport;
  EXPECT_EQ(transport.open("/dev/no-such-port-here", k115200), kAtInvalidHandle);
  EXPECT_FALSE(transport.isOpen());

  // Busy: a port is opened by one user at a time; free again after close.
  port_ = ComOpen(path_, k115200);
  ASSERT_NE(port_, kInvalidPort);
  // The port is still open through port_, so a second open of the same path fails until it is
  // closed.
  EXPECT_EQ(transport.open(path_, k115200), kAtInvalidHandle);
  ComClose(port_);
  port_ = kInvalidPort;
  EXPECT_EQ(transport.open(path_, k115200), kAtOk);
}

TEST_F(PtyTest, DeviceNameIsLookedUpUnderDev) {
  ASSERT_EQ(path_.rfind("/dev/", 0), 0u);
  // Stripping "/dev/" leaves "pts/N", which ComOpen resolves under /dev.
  port_ = ComOpen(path_.substr(5), k115200);  // "pts/N"
  EXPECT_NE(port_, kInvalidPort);
}

TEST(SerialLine, SettingsText) {
  // Data-bit code 1 maps to 7 bits, stop-bit code 1 to two stop bits, and parity codes 0, 1 and 2
  // to N, O and E.
  EXPECT_EQ(ComLineText(9600, 1, 1, 2), "baud=9600 parity=E data=7 stop=2");
  EXPECT_EQ(ComLineText(115200, 0, 0, 0), "baud=115200 parity=N data=8 stop=1");
  EXPECT_EQ(ComLineText(2400, 0, 0, 1), "baud=2400 parity=O data=8 stop=1");
  // An out-of-range code gives an empty string rather than a partial one.
  EXPECT_EQ(ComLineText(2400, 0, 0, 3), "");  // no such parity code
}

TEST_F(PtyTest, FirstByteWaitTable) {
  const struct {
    int baud;
    int ms;
  } cases[] = {{921600, 20}, {9601, 20}, {9600, 25}, {4801, 25}, {4800, 40}, {2401, 40},
               {2400, 80},   {1201, 80}, {1200, 150}, {300, 150}, {0, 150}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baud);
    EXPECT_EQ(ComFirstByteWait(c.baud), std::chrono::milliseconds(c.ms));
  }
}

TEST_F(PtyTest, ReadWithNothingWaitingReturnsEmpty) {
  port_ = ComOpen(path_, k115200);
  ASSERT_NE(port_, kInvalidPort);
  EXPECT_EQ(portRead(30ms), "");
  char buffer[16];
  int got = -1;
  // An empty read is a success (1) with got 0, not a failure. At 115200 it waits 20 ms.
  EXPECT_EQ(ComRead(port_, buffer, sizeof buffer, &got), 1);  // baud-dependent wait
  EXPECT_EQ(got, 0);
}

TEST_F(PtyTest, FirstByteWaitEndsWhenBytesArrive) {
  port_ = ComOpen(path_, k115200);
  ASSERT_NE(port_, kInvalidPort);
  // The bytes arrive 100 ms after the read starts, so the read must be waiting when they come.
  std::thread module([this] {
    std::this_thread::sleep_for(100ms);
    masterWrite("+OK\r\n\r\n");
  });
  const auto start = std::chrono::steady_clock::now();
  std::string got = portRead(10s);
  const auto waited = std::chrono::steady_clock::now() - start;
  module.join();
  // The wait is an upper bound: the read returned with the bytes, far
  // before the 10 s bound.
  EXPECT_LT(waited, 5s);
  while (got.size() < 7) got += portRead(200ms);
  EXPECT_EQ(got, "+OK\r\n\r\n");
}

// Ten bytes are queued but only four are asked for, and the other six stay in the port for the
// next reads.
TEST_F(PtyTest, WaitingBytesAreReturnedAtOnceAndBounded) {
  port_ = ComOpen(path_, k115200);
  ASSERT_NE(port_, kInvalidPort);
  masterWrite("0123456789");
  waitPortReadable();
  char buffer[4];
  int got = 0;
  ASSERT_EQ(ComReadWithin(port_, buffer, 4, &got, 1000ms), 1);
  EXPECT_EQ(std::string(buffer, got), "0123");  // never more than asked for
  std::string rest;
  while (rest.size() < 6) rest += portRead(200ms);
  EXPECT_EQ(rest, "456789");
}

TEST_F(PtyTest, WriteDiscardsStaleInputFirst) {
  port_ = ComOpen(path_, k115200);
  ASSERT_NE(port_, kInvalidPort);
  // The late answer is already readable before the write.
  masterWrite("+OK=late echo\r\n\r\n");
  waitPortReadable();
  int written = 0;
  ASSERT_EQ(ComWrite(port_, "AT+\r", 4, &written), 1);
  EXPECT_EQ(written, 4);
  EXPECT_EQ(masterRead(4), "AT+\r");
  masterWrite("+OK\r\n\r\n");
  waitPortReadable();
  // Only the answer written after the request is read, so ComWrite threw away the stale input that
  // was waiting.
  EXPECT_EQ(portRead(200ms), "+OK\r\n\r\n");
}

TEST_F(PtyTest, EveryByteValuePassesUnchangedBothWays) {
  port_ = ComOpen(path_, k115200);
  ASSERT_NE(port_, kInvalidPort);
  std::string all;
  // All 256 values are sent, including CR, LF, NUL and the flow-control characters, which the raw
  // line settings must let through unchanged.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  int written = 0;
  ASSERT_EQ(ComWrite(port_, all.data(), static_cast<int>(all.size()), &written), 1);
  EXPECT_EQ(masterRead(all.size()), all);

  masterWrite(all);
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (got.size() < all.size() && std::chrono::steady_clock::now() < deadline) got += portRead(100ms);
  EXPECT_EQ(got, all);
}

TEST_F(PtyTest, LargeWriteGoesOutCompletelyAndInOrder) {
  port_ = ComOpen(path_, k115200);
  ASSERT_NE(port_, kInvalidPort);
  std::string data(256 * 1024, '\0');
  // A 23-character cycle makes any lost, repeated or reordered chunk show up in the comparison.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 23);
  std::string received;
  // The master is drained on a second thread while ComWrite runs, so a write held back by a full
  // line can continue until all bytes are out.
  std::thread module([&] { received = masterRead(data.size()); });
  int written = 0;
  EXPECT_EQ(ComWrite(port_, data.data(), static_cast<int>(data.size()), &written), 1);
  module.join();
  EXPECT_EQ(written, static_cast<int>(data.size()));
  EXPECT_TRUE(received == data);
}

TEST_F(PtyTest, HangUpFailsReadsAndWrites) {
  port_ = ComOpen(path_, k115200);
  ASSERT_NE(port_, kInvalidPort);
  // Closing the master hangs up the line. master_ is cleared so that TearDown does not close it
  // again.
  close(master_);
  master_ = -1;
  char buffer[16];
  int got = -1;
  const auto start = std::chrono::steady_clock::now();
  // The read fails (0) soon after the hang-up instead of waiting out its 10 s bound.
  EXPECT_EQ(ComReadWithin(port_, buffer, sizeof buffer, &got, 10s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(got, 0);
  int written = -1;
  EXPECT_EQ(ComWrite(port_, "AT+\r", 4, &written), 0);
  EXPECT_EQ(written, 0);
}

TEST_F(PtyTest, InvalidHandleAndArgumentsFail) {
  char buffer[4];
  int count = -1;
  // Every call on the invalid handle fails, and the read resets count to 0.
  EXPECT_EQ(ComRead(kInvalidPort, buffer, 4, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ComWrite(kInvalidPort, "x", 1, &count), 0);
  EXPECT_EQ(ComSetUart(kInvalidPort, 9600, 0, 0, 0), 0);
  comm_param state{};
  EXPECT_FALSE(ComGetState(kInvalidPort, &state));
  port_ = ComOpen(path_, k115200);
  ASSERT_NE(port_, kInvalidPort);
  // A negative size or a null buffer fails even on an open port.
  EXPECT_EQ(ComRead(port_, buffer, -1, &count), 0);
  EXPECT_EQ(ComWrite(port_, nullptr, 3, &count), 0);
}

TEST_F(PtyTest, TransportMovesBytesAndInjectsFaults) {
  SerialTransport serial;
  ASSERT_EQ(serial.open(path_, {9600, 0, 0, 0}), kAtOk);
  // firstByteWait follows the baud table: 25 ms at 9600 and, after setLine, 150 ms at 1200.
  EXPECT_EQ(serial.firstByteWait(), 25ms);
  EXPECT_GE(serial.pollDescriptor(), 0);
  ASSERT_TRUE(serial.setLine({1200, 0, 0, 0}));
  EXPECT_EQ(serial.firstByteWait(), 150ms);
  // A refused data-bit code makes setLine return false.
  EXPECT_FALSE(serial.setLine({1200, 9, 0, 0}));
  // Overrides the table value, so reads through the transport from here on wait 5 ms for a first
  // byte.
  serial.setFirstByteWait(5ms);

  FaultInjectingTransport faulty(serial);
  // With a limit of 1, the first write and the first read pass and the next call of each fails
  // with count 0.
  faulty.failWritesAfter(1);
  faulty.failReadsAfter(1);
  const std::uint8_t request[] = {'A', 'T', '+', '\r'};
  std::size_t count = 0;
  EXPECT_TRUE(faulty.write(request, sizeof request, count));
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(masterRead(4), "AT+\r");
  EXPECT_FALSE(faulty.write(request, sizeof request, count));
  EXPECT_EQ(count, 0u);
  // The failed write sent nothing to the master.
  EXPECT_FALSE(masterHasData(50));  // the failed write never reached the line

  masterWrite("+OK");
  std::uint8_t buffer[8];
  pollfd entry{serial.pollDescriptor(), POLLIN, 0};
  // Waits until "+OK" is in the port, so the first read is sure to return it.
  ASSERT_EQ(poll(&entry, 1, 2000), 1);
  EXPECT_TRUE(faulty.read(buffer, sizeof buffer, count));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count), "+OK");
  EXPECT_FALSE(faulty.read(buffer, sizeof buffer, count));
  EXPECT_EQ(count, 0u);
  // Failed calls are counted too, so each counter reaches 2.
  EXPECT_EQ(faulty.readCalls(), 2);
  EXPECT_EQ(faulty.writeCalls(), 2);

  // Closing through the wrapper closes the wrapped serial transport, after which its reads and
  // writes fail.
  faulty.close();
  EXPECT_FALSE(serial.isOpen());
  EXPECT_FALSE(serial.write(request, sizeof request, count));
  EXPECT_FALSE(serial.read(buffer, sizeof buffer, count));
}

TEST_F(PtyTest, PortListAddsPseudoTerminalsFromTheEnvironment) {
  // The list mixes ':' and ';' separators, repeats the pseudo-terminal and adds a missing path and
  // a non-terminal.
  const std::string extra = path_ + ":/dev/no-such-port-here:" + path_ + ";/dev/null";
  ASSERT_EQ(setenv("TORVIX_PORTS", extra.c_str(), 1), 0);
  const std::vector<PortInfo> ports = ComListPorts();
  int matches = 0;
  for (const PortInfo& port : ports) {
    if (port.name == path_) {
      ++matches;
      EXPECT_EQ(port.description, "pseudo-terminal");
    }
    EXPECT_NE(port.name, "/dev/null");
    EXPECT_NE(port.name, "/dev/no-such-port-here");
  }
  // The repeated path is listed once, and the missing path and /dev/null are left out.
  EXPECT_EQ(matches, 1);

  std::string text = "COM1;";
  int count = -1;
  // ComEnumPorts appends "name;" entries after the existing text and sets count to the number of
  // ports found, not counting entries already in the text.
  ComEnumPorts(text, count);
  EXPECT_EQ(count, static_cast<int>(ports.size()));
  EXPECT_NE(text.find(path_ + ";"), std::string::npos);
  EXPECT_EQ(text.rfind("COM1;", 0), 0u);  // appended to what was there
  unsetenv("TORVIX_PORTS");
}

}  // namespace
