// Every answer belongs to its request, whatever its timing and whether the
// module echoes: answers that come after their request timed out, that come
// in pieces, or that the next request's answer follows only after a pause.
// The simulated module holds answers back until a given later request has
// arrived, so the order of events on the line is fixed, not left to the
// machine's load.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "modsim/Module.h"
#include "staCom.h"

using namespace torvix::link;

namespace {

constexpr int kQuery = 2;

// Where the matcher finds the answer, in bytes as they arrive.
TEST(MatchTextAnswer, FindsTheRequestsOwnAnswerByOrder) {
  constexpr auto none = AnswerMatch::npos;
  const std::string req = "AT+ENCRY=?\r";
  struct Case {
    const char* name;
    std::string received;
    int owed;
    bool expectEcho;
    std::size_t begin;  // none: keep reading
    bool echoSeen;
  };
  const std::string big = "+OK=" + std::string(kForcedCompleteBytes, '7');
  const Case cases[] = {
      {"nothing yet", "", 0, false, none, false},
      {"plain answer", "+OK=5\r\n\r\n", 0, false, 0, false},
      {"answer after its echo", req + "+OK=5\r\n\r\n", 0, false, req.size(), true},
      {"echo with a line feed", req + "\n+OK=5\r\n\r\n", 0, true, req.size() + 1, true},
      {"echo still arriving", "AT+ENC", 0, false, none, false},
      {"echo whole, answer not", req + "+OK=", 0, true, none, true},
      {"late answer ahead of the echo", "+OK=1\r\n\r\n" + req + "+OK=5\r\n\r\n", 0, false, 9 + req.size(), true},
      {"late answer, echo known, echo not yet", "+OK=1\r\n\r\n", 0, true, none, false},
      {"owed answer without echo", "+OK=1\r\n\r\n+OK=5\r\n\r\n", 1, false, 9, false},
      {"owed answer, ours not yet", "+OK=1\r\n\r\n+OK=", 1, false, none, false},
      {"two owed, one came", "+OK=1\r\n\r\n+ERR=-4\r\n\r\n", 2, false, none, false},
      {"earlier echo and its answer skipped", "AT+E\r+OK\r\n\r\n+OK=5\r\n\r\n", 1, false, 12, false},
      {"earlier echo alone is no answer", "AT+E\r\n+OK=5\r\n\r\n", 0, false, 6, false},
      {"error answer", "+ERR=-4\r\n\r\n", 0, false, 0, false},
      {"oversize is complete by size", big, 0, true, 0, false},
      {"empty request: first answer", "+OK\r\n\r\n", 0, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string request = std::string(c.name) == "empty request: first answer" ? "" : req;
    const AnswerMatch m = MatchTextAnswer(c.received, request, c.owed, c.expectEcho);
    EXPECT_EQ(m.found, c.begin != none);
    if (c.begin != none) EXPECT_EQ(m.begin, c.begin);
    EXPECT_EQ(m.echoSeen, c.echoSeen);
  }
}

TEST(MatchTextAnswer, EveryPrefixOfTheBytesWaitsOrAgrees) {
  // The tail of a cut answer, the switch-off's echo and answer, then the
  // request's own: when the two earlier answers are owed, or the module is
  // known to echo, no prefix of the bytes yields an answer before the own.
  const std::string req = "AT+ATLT=?\r";
  const std::string whole = "1\r\n\r\nAT+E\r+OK\r\n\r\n" + req + "+OK=777\r\n\r\n";
  const std::pair<int, bool> knowledge[] = {{2, false}, {0, true}, {1, true}, {2, true}};
  for (const auto& [owed, echo] : knowledge) {
    {
      const AnswerMatch full = MatchTextAnswer(whole, req, owed, echo);
      ASSERT_TRUE(full.found);
      EXPECT_EQ(whole.substr(full.begin, full.end - full.begin), "+OK=777\r\n\r\n");
      for (std::size_t n = 0; n < whole.size(); ++n) {
        const AnswerMatch part = MatchTextAnswer(std::string_view(whole).substr(0, n), req, owed, echo);
        EXPECT_FALSE(part.found) << "after " << n << " bytes, owed " << owed;
      }
    }
  }
}

TEST(CountPendingAnswers, CompleteAndPartial) {
  EXPECT_EQ(CountPendingAnswers("").complete, 0);
  EXPECT_FALSE(CountPendingAnswers("").partial);
  const PendingAnswers two = CountPendingAnswers("+OK\r\n\r\nAT+E\r+ERR=-1\r\n\r\n+OK=");
  EXPECT_EQ(two.complete, 2);
  EXPECT_TRUE(two.partial);
  EXPECT_FALSE(CountPendingAnswers("+OK=1\r\n\r\n").partial);
  const std::string bytes = "+OK\r\n\r\nAT+E\r+ERR=-1\r\n\r\n+OK=";
  const CompleteAnswers split = SplitCompleteAnswers(bytes);
  EXPECT_EQ(split.answers, (std::vector<std::string_view>{"+OK\r\n\r\n", "+ERR=-1\r\n\r\n"}));
  EXPECT_EQ(split.consumed, bytes.size() - 4);
}

struct Line {
  bool echo;
  unsigned baud;
};

void PrintTo(const Line& line, std::ostream* out) {
  *out << (line.echo ? "echo" : "no echo") << ", " << (line.baud ? std::to_string(line.baud) + " baud" : "unpaced");
}

std::string lineName(const ::testing::TestParamInfo<Line>& info) {
  return std::string(info.param.echo ? "Echo" : "NoEcho") + (info.param.baud ? std::to_string(info.param.baud) : "Unpaced");
}

class LateAnswerTest : public ::testing::TestWithParam<Line> {
 protected:
  static modsim::Options options() {
    modsim::Options o;
    o.echo = GetParam().echo;
    o.baud = GetParam().baud;
    return o;
  }
  LateAnswerTest() : module_(options()) {}
  void SetUp() override {
    const int baud = GetParam().baud ? static_cast<int>(GetParam().baud) : 115200;
    ASSERT_EQ(client_.staComOpen(module_.portPath(), comm_param{baud, 0, 0, 0}), 0);
    ASSERT_EQ(client_.staEventOpen(), 0);
    module_.setValue("ENCRY", "5");
    module_.setValue("ATLT", "777");
    module_.setValue("WPRT", "1");
  }

  // Each query must come back with its own verb's value.
  void expectOwnAnswers(const char* when) {
    SCOPED_TRACE(when);
    int value = -1;
    EXPECT_EQ(client_.staSetAtlt(kQuery, &value), 0);
    EXPECT_EQ(value, 777);
    value = -1;
    EXPECT_EQ(client_.staSetEncry(kQuery, &value), 0);
    EXPECT_EQ(value, 5);
    value = -1;
    EXPECT_EQ(client_.staSetWprt(kQuery, &value), 0);
    EXPECT_EQ(value, 1);
  }

  modsim::PtyModule module_;
  staCom client_;
};

// The first query's answer comes only once the second request has arrived:
// the first times out, the second must not take the late answer for its own.
TEST_P(LateAnswerTest, AnswerAfterTheTimeOutIsNotTheNextRequestsAnswer) {
  struct Case {
    const char* name;
    std::vector<modsim::FaultSpec> faults;
  };
  const Case cases[] = {
      {"late answer, next answer at once", {{modsim::Fault::AfterNextRequest, 0, 0, 1}}},
      // The pause after the late answer is longer than any wait for "more".
      {"late answer, next answer 300 ms later",
       {{modsim::Fault::AfterNextRequest, 0, 0, 1}, {modsim::Fault::Delay, 300, 0, 1, 1}}},
      {"late answer in pieces, next answer later",
       {{modsim::Fault::AfterNextRequest, 0, 0, 1},
        {modsim::Fault::SplitBytes, 0, 0, 1},
        {modsim::Fault::Delay, 300, 0, 1, 1}}},
      {"late answer 200 ms after the next request, next answer in pieces",
       {{modsim::Fault::AfterNextRequest, 200, 0, 1}, {modsim::Fault::SplitBytes, 0, 0, 1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& f : c.faults) module_.inject(f);
    int value = -1;
    EXPECT_EQ(client_.staSetEncry(kQuery, &value), kAtNoResponse);
    value = -1;
    EXPECT_EQ(client_.staSetAtlt(kQuery, &value), 0);
    EXPECT_EQ(value, 777) << "the late answer of the query before was taken";
    EXPECT_EQ(client_.staTakeLateAnswers(), std::vector<int>{0}) << "the late answer is kept for its request";
    expectOwnAnswers("after the late answer");
    EXPECT_TRUE(client_.staTakeLateAnswers().empty());
    module_.clearFaults();
  }
}

// Two requests time out in a row; both answers arrive behind the third.
TEST_P(LateAnswerTest, TwoLateAnswersInARow) {
  module_.inject({modsim::Fault::Silence, 0, 0, 1});
  int value = -1;
  EXPECT_EQ(client_.staSetEncry(kQuery, &value), kAtNoResponse);
  module_.inject({modsim::Fault::AfterNextRequest, 0, 0, 1});
  EXPECT_EQ(client_.staSetWprt(kQuery, &value), kAtNoResponse);
  module_.inject({modsim::Fault::Delay, 300, 0, 1, 1});
  value = -1;
  EXPECT_EQ(client_.staSetAtlt(kQuery, &value), 0);
  EXPECT_EQ(value, 777);
  expectOwnAnswers("after two late answers");
}

// A lost answer (the module never sends it) does not make the next request
// wait for ever or take a wrong answer.
TEST_P(LateAnswerTest, LostAnswerThenOwnAnswers) {
  module_.inject({modsim::Fault::Silence, 0, 0, 1});
  int value = -1;
  EXPECT_EQ(client_.staSetEncry(kQuery, &value), kAtNoResponse);
  expectOwnAnswers("after a lost answer");
  // The answer taken in place of the lost one is nobody's late answer.
  EXPECT_TRUE(client_.staTakeLateAnswers().empty());
}

// A late answer within the time-out is still the request's own.
TEST_P(LateAnswerTest, SlowAnswerWithinTheTimeOutIsTaken) {
  module_.inject({modsim::Fault::Delay, 300, 0, 1});
  int value = -1;
  EXPECT_EQ(client_.staSetEncry(kQuery, &value), 0);
  EXPECT_EQ(value, 5);
  expectOwnAnswers("after a slow answer");
}

INSTANTIATE_TEST_SUITE_P(Lines, LateAnswerTest,
                         ::testing::Values(Line{true, 0}, Line{false, 0}, Line{true, 9600}, Line{false, 9600}),
                         lineName);

// The presence test switches an echoing module's echo off; the answer to the
// switch-off may come after the presence test has given up reading it.
class ProbeLateAnswerTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(ProbeLateAnswerTest, LateEchoSwitchOffAnswerIsNotTheVersion) {
  struct Case {
    const char* name;
    modsim::FaultSpec fault;  // aimed at the second answer: the one to AT+E
  };
  const Case cases[] = {
      {"switch-off answered 300 ms late", {modsim::Fault::Delay, 300, 0, 1, 1}},
      {"switch-off answered after the version query", {modsim::Fault::AfterNextRequest, 0, 0, 1, 1}},
      {"switch-off answered 100 ms after the version query", {modsim::Fault::AfterNextRequest, 100, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    modsim::Options o;
    o.echo = true;
    o.baud = GetParam();
    modsim::PtyModule module(o);
    staCom client;
    ASSERT_EQ(client.staComOpen(module.portPath(), comm_param{GetParam() ? static_cast<int>(GetParam()) : 115200, 0, 0, 0}), 0);
    ASSERT_EQ(client.staEventOpen(), 0);
    module.inject(c.fault);
    EXPECT_EQ(client.staProbe(), 0);
    char version[kVersionCapacity];
    EXPECT_EQ(client.staQueryVersion(version), 0);
    EXPECT_STREQ(version, "H1.00.00.0001,F1.01.00");
    EXPECT_FALSE(module.echoOn());
    int value = -1;
    EXPECT_EQ(client.staSetWprt(kQuery, &value), 0) << "and the request after it gets its own answer";
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, ProbeLateAnswerTest, ::testing::Values(0u, 9600u));

}  // namespace
