// The synchronous exchanges (escape, presence test, MAC query) over a serial
// line paced at a low rate, against a module that echoes requests: answers
// arrive a byte or two at a time, and what an earlier exchange left on the
// line may still be arriving when the next request goes out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>

#include "modsim/Module.h"
#include "staCom.h"

using namespace torvix::link;

namespace {

constexpr unsigned char kModuleMac[6] = {0xAC, 0xCF, 0x23, 0x00, 0x00, 0x01};

struct SlowLine {
  unsigned baud;
  bool transparent;
};

void PrintTo(const SlowLine& line, std::ostream* out) {
  *out << line.baud << " baud" << (line.transparent ? ", transparent" : ", command mode");
}

std::string lineName(const ::testing::TestParamInfo<SlowLine>& info) {
  return std::to_string(info.param.baud) + (info.param.transparent ? "Transparent" : "Command");
}

TEST(SyncReplyStart, TailsOfEarlierAnswersAreSkipped) {
  constexpr auto none = std::string::npos;
  struct Case {
    const char* received;
    const char* request;
    std::size_t start;
  };
  const Case cases[] = {
      {"", "AT+\r", none},
      {"AT+\r+OK\r\n\r\n", "AT+\r", 0},
      {"+OK\r\n\r\n", "AT+\r", 0},
      {"\r\n+OK\r\n\r\n", "AT+\r", 2},  // an answer led by an empty line
      {"K\r\n\r\nAT+\r+OK\r\n\r\n", "AT+\r", 5},
      {"\nAT+\r", "AT+\r", 1},
      {"01\r\n\r\n+OK=ACCF23000001\r\n\r\n", "AT+QMAC=?\r", 6},
      {"K\r\n\r\n", "AT+\r", none},        // only a tail so far
      {"K\r\n\r\nAT", "AT+\r", none},      // the echo is still arriving
      {"+OK\r\n\r\nAT+\r", "AT+\r", 7},   // the echo wins over a whole stale answer
      {"xAT+\r+OK\r\n\r\n", "AT+\r", none},  // neither begins a line
      {"#junk#+OK\r\n\r\n", "AT+\r", none},
      {"+++", "+++", 0},
      {"+OK\r\n\r\n", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.received)));
    EXPECT_EQ(SyncReplyStart(c.received, c.request), c.start);
  }
}

class SlowLinkTest : public ::testing::TestWithParam<SlowLine> {
 protected:
  static modsim::Options options() {
    modsim::Options o;
    o.baud = GetParam().baud;
    o.echo = true;
    o.transparent = GetParam().transparent;
    return o;
  }
  SlowLinkTest() : module_(options()) {}
  void SetUp() override {
    ASSERT_EQ(client_.staComOpen(module_.portPath(), comm_param{static_cast<int>(GetParam().baud), 0, 0, 0}), 0);
    ASSERT_EQ(client_.staEventOpen(), 0);
  }

  // Writes `request` and reads only until `head` has arrived, so that the
  // rest of the module's reply is still on its way: what an exchange cut
  // short leaves behind.
  void leaveTailOf(const std::string& request, const std::string& head) {
    int written = 0;
    ASSERT_EQ(client_.staRawWrite(request.data(), static_cast<int>(request.size()), &written), 1);
    std::string got;
    for (int i = 0; i < 200 && got.find(head) == std::string::npos; ++i) {
      char buffer[64];
      int n = 0;
      ASSERT_EQ(client_.staRawRead(buffer, 1, &n), 1);
      got.append(buffer, static_cast<std::size_t>(n));
    }
    ASSERT_NE(got.find(head), std::string::npos) << got;
  }

  // A transaction right after the exchange under test: it fails when that
  // exchange left part of its reply on the line.
  void expectCleanLine() {
    char version[kVersionCapacity];
    EXPECT_EQ(client_.staQueryVersion(version), 0);
    EXPECT_STREQ(version, "H1.00.00.0001,F1.01.00");
  }

  void expectModuleMac() {
    unsigned char mac[6];
    ASSERT_EQ(client_.staQueryMac(mac), 0);
    EXPECT_EQ(std::memcmp(mac, kModuleMac, 6), 0);
  }

  modsim::PtyModule module_;
  staCom client_;
};

TEST_P(SlowLinkTest, EscapeWaitsForTheWholeAnswer) {
  EXPECT_EQ(client_.staExitTransparent(2), 0);
  EXPECT_FALSE(module_.inTransparentMode());
  expectCleanLine();
}

TEST_P(SlowLinkTest, EscapeAnsweredWithAnErrorIsAFailureOnceTheAnswerIsWhole) {
  module_.setAnswer("+++", "+ERR=-1\r\n\r\n");
  EXPECT_EQ(client_.staExitTransparent(2), 1);
  module_.setAnswer("+++", "");
  EXPECT_EQ(client_.staExitTransparent(2), 1) << "no answer";
  module_.clearAnswer("+++");
  EXPECT_EQ(client_.staExitTransparent(2), 0);
}

TEST_P(SlowLinkTest, ProbeSwitchesEchoOffAndLeavesNothingBehind) {
  ASSERT_EQ(client_.staExitTransparent(2), 0);
  ASSERT_TRUE(module_.echoOn());
  EXPECT_EQ(client_.staProbe(), 0);
  EXPECT_FALSE(module_.echoOn());
  expectCleanLine();
  EXPECT_EQ(client_.staProbe(), 0) << "the module answers without echo as well";
  expectCleanLine();
}

TEST_P(SlowLinkTest, ProbeSeesTheEchoBehindTheTailOfAnEarlierAnswer) {
  ASSERT_EQ(client_.staExitTransparent(2), 0);
  ASSERT_TRUE(module_.echoOn());
  // The version answer is cut after its first bytes; the rest reaches the
  // port after the presence test has gone out.
  leaveTailOf("AT+QVER=?\r", "+OK=H");
  EXPECT_EQ(client_.staProbe(), 0);
  EXPECT_FALSE(module_.echoOn()) << "the echo after the tail was not recognised";
  const auto transcript = module_.transcript();
  ASSERT_FALSE(transcript.empty());
  EXPECT_EQ(transcript.back(), "AT+E\r");
  expectCleanLine();
}

TEST_P(SlowLinkTest, MacQueryReadsTheEchoAndTheWholeAnswer) {
  ASSERT_EQ(client_.staExitTransparent(2), 0);
  ASSERT_TRUE(module_.echoOn());
  expectModuleMac();
  unsigned char mac[6];
  ASSERT_EQ(client_.staQueryApMac(mac), 0);
  EXPECT_EQ(mac[5], 0x02);
  expectCleanLine();
}

TEST_P(SlowLinkTest, MacQueryAfterTheTailOfAnEarlierAnswer) {
  ASSERT_EQ(client_.staExitTransparent(2), 0);
  leaveTailOf("AT+QVER=?\r", "+OK=H");
  expectModuleMac();
  expectCleanLine();
}

TEST_P(SlowLinkTest, UnusableMacAnswersAreReportedOnceWhole) {
  ASSERT_EQ(client_.staExitTransparent(2), 0);
  unsigned char mac[6];
  for (const char* answer : {"+OK=000000000000\r\n\r\n", "+ERR=-2\r\n\r\n"}) {
    module_.setAnswer("QMAC", answer);
    EXPECT_NE(client_.staQueryMac(mac), 0) << answer;
    EXPECT_EQ(std::memcmp(mac, "\0\0\0\0\0\0", 6), 0);
    expectCleanLine();
  }
  module_.setAnswer("QMAC", "");
  EXPECT_EQ(client_.staQueryMac(mac), kAtBadAnswer) << "the echo alone is no usable answer";
  module_.clearAnswer("QMAC");
  expectModuleMac();
}

// The search's own order, without letting the line go quiet in between.
TEST_P(SlowLinkTest, EscapeProbeAndMacBackToBack) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const int escaped = client_.staExitTransparent(2);
    EXPECT_EQ(escaped, 0);
    EXPECT_EQ(client_.staProbe(), 0);
    expectModuleMac();
  }
  EXPECT_FALSE(module_.echoOn());
  expectCleanLine();
}

INSTANTIATE_TEST_SUITE_P(LowRates, SlowLinkTest,
                         ::testing::Values(SlowLine{9600, true}, SlowLine{9600, false}, SlowLine{2400, true},
                                           SlowLine{2400, false}),
                         lineName);

}  // namespace
