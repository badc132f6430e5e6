// The command client against a simulated module on a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "modsim/Module.h"
#include "ParamCases.h"
#include "staCom.h"

using namespace torvix::link;
using namespace param_cases;
using Clock = std::chrono::steady_clock;

namespace {

// With echo off, the module's answers begin directly with "+OK" or "+ERR" and carry no copy of the
// request.
modsim::Options quietModule() {
  modsim::Options o;
  o.echo = false;
  return o;
}

class ClientTest : public ::testing::Test {
 protected:
  // The options are taken as a parameter so EchoingClientTest can build the module with default
  // options, which have echo on.
  explicit ClientTest(modsim::Options options = quietModule()) : module_(options) {}
  // Every test gets a fresh module and client, opened at 115200 with the receive thread already
  // running.
  void SetUp() override {
    ASSERT_EQ(client_.staComOpen(module_.portPath(), comm_param{115200, 0, 0, 0}), 0);
    ASSERT_EQ(client_.staEventOpen(), 0);
  }
  int queryEncry(int& value) { return client_.staSetEncry(kParamQuery, &value); }
  int queryAtlt(int& value) { return client_.staSetAtlt(kParamQuery, &value); }

  modsim::PtyModule module_;
  staCom client_;
};

// For each verb the module answers set and set-and-save with a bare "+OK" and the query with that
// case's value. The transcript must then hold exactly three requests: "AT+<verb>=<args>\r", then
// the same with "!" before the arguments, then "AT+<verb>=?\r".
TEST_F(ClientTest, EveryParameterOperationInSetSaveAndQueryForm) {
  for (const ParamCase& c : paramCases()) {
    SCOPED_TRACE(c.verb);
    const std::string request = std::string("AT+") + c.verb + "=";
    std::string shown;
    // The transcript is cleared for each case so that only this verb's three requests are
    // compared.
    module_.clearTranscript();
    module_.setAnswer(c.verb, "+OK\r\n\r\n");
    EXPECT_EQ(c.run(client_, kParamSet, shown), 0);
    EXPECT_EQ(c.run(client_, kParamSetAndSave, shown), 0);
    module_.setAnswer(c.verb, std::string("+OK=") + c.queryAnswer + "\r\n\r\n");
    EXPECT_EQ(c.run(client_, kParamQuery, shown), 0);
    EXPECT_EQ(shown, c.shown);
    const std::vector<std::string> expected = {request + c.setArguments + "\r", request + "!" + c.setArguments + "\r",
                                               request + "?\r"};
    EXPECT_EQ(module_.transcript(), expected);
  }
}

// The server auto-link value has an empty host, and that field is left out of the request entirely
// ("1,1,300,8080"). NIP with the extra argument 1 sends all four addresses even though the DHCP
// flag is 0.
TEST_F(ClientTest, ServerAutoLinkAndForcedStaticAddressForms) {
  AutoLinkValue server{1, 1, "", 300, 8080};
  NetAddressValue dhcp{0, "10.0.0.9", "255.0.0.0", "10.0.0.1", "10.0.0.1"};
  module_.setAnswer("ATRM", "+OK\r\n\r\n");
  module_.setAnswer("NIP", "+OK\r\n\r\n");
  EXPECT_EQ(client_.staSetAtrm(kParamSet, &server), 0);
  EXPECT_EQ(client_.staSetNip(kParamSet, &dhcp, 1), 0);
  const std::vector<std::string> expected = {"AT+ATRM=1,1,300,8080\r",
                                             "AT+NIP=0,\"10.0.0.9\",\"255.0.0.0\",\"10.0.0.1\",\"10.0.0.1\"\r"};
  EXPECT_EQ(module_.transcript(), expected);
}

// No fixed answers are set here, so the module's own store answers. A set-and-save raises its save
// count, and the query reads back what was stored.
TEST_F(ClientTest, QueryAgainstTheModuleStoreAndSaveReachFlash) {
  char ssid[33] = "lab-net";
  const int savesBefore = module_.saveCount();
  ASSERT_EQ(client_.staSetSsid(kParamSetAndSave, ssid), 0);
  EXPECT_GT(module_.saveCount(), savesBefore);
  char back[33] = "junk";
  ASSERT_EQ(client_.staSetSsid(kParamQuery, back), 0);
  EXPECT_STREQ(back, "lab-net");
  EXPECT_EQ(client_.staSaveParams(), 0);
}

// CR, LF and quotes would end the request or break a quoted field. Each such value is refused with
// 4, and the empty transcript shows that nothing reached the line.
TEST_F(ClientTest, ValuesThatWouldBreakTheRequestAreRefusedBeforeSending) {
  const char* bad[] = {"a\rb", "a\nb", "a\"b", "x\",\"y"};
  for (const char* value : bad) {
    SCOPED_TRACE(value);
    char ssid[33] = {};
    std::strncpy(ssid, value, 32);
    EXPECT_EQ(client_.staSetSsid(kParamSet, ssid), 4);
    KeyValue key{1, 0, {}};
    std::strncpy(key.key, value, sizeof key.key - 1);
    EXPECT_EQ(client_.staSetKey(kParamSetAndSave, &key), 4);
  }
  // A comma would shift the fields of an unquoted list.
  DdnsValue ddns{1, "a,b", "p"};
  EXPECT_EQ(client_.staSetDdns(kParamSet, &ddns), 4);
  NetAddressValue nip{1, "1.2.3.4\r", "", "", ""};
  EXPECT_EQ(client_.staSetNip(kParamSet, &nip), 4);
  EXPECT_TRUE(module_.transcript().empty());
}

// Module code -4 becomes result 4. An undecodable or missing value gives 255, as does an SSID of
// 40 characters, which exceeds the 32-character field.
TEST_F(ClientTest, ModuleErrorsAndUndecodableAnswers) {
  int value = 7;
  module_.setAnswer("ENCRY", "+ERR=-4\r\n\r\n");
  EXPECT_EQ(queryEncry(value), 4);
  EXPECT_EQ(ErrorCodeText(4, torvix::kEnglish), "parameters is invalid!");
  module_.setAnswer("ENCRY", "+OK=x7\r\n\r\n");
  value = 7;
  EXPECT_EQ(queryEncry(value), 255);
  EXPECT_EQ(value, 0) << "an undecodable answer leaves the value cleared";
  module_.setAnswer("ENCRY", "+OK\r\n\r\n");
  EXPECT_EQ(queryEncry(value), 255) << "a query answered without a value";
  char ssid[33];
  module_.setAnswer("SSID", "+OK=\"" + std::string(40, 'n') + "\"\r\n\r\n");
  EXPECT_EQ(client_.staSetSsid(kParamQuery, ssid), 255) << "longer than the SSID field";
  module_.setAnswer("SSID", "+OK=\"wrong\"\r\n\r\n");
  EXPECT_EQ(client_.staSetSsid(kParamQuery, ssid), 0);
  EXPECT_STREQ(ssid, "wrong");
}

// Link faults: each answer is checked, and so is the command after it.
TEST_F(ClientTest, SplitOversizeJunkAndUnterminatedAnswers) {
  module_.setValue("ENCRY", "5");
  module_.setValue("ATLT", "777");
  int value = 0;
  struct FaultCase {
    const char* name;
    modsim::FaultSpec fault;
    int expected;
  };
  const FaultCase cases[] = {
      {"split", {modsim::Fault::SplitBytes, 0, 0, 1}, 0},
      {"delayed within the time-out", {modsim::Fault::Delay, 400, 0, 1}, 0},
      {"junk first", {modsim::Fault::Junk, 0, 8, 1}, 255},
      {"payload over the answer buffer", {modsim::Fault::Oversize, 0, 3000, 1}, 255},
      {"answer over the receive bound", {modsim::Fault::Oversize, 0, 7000, 1}, 255},
      {"answer over the receive buffer", {modsim::Fault::Oversize, 0, 20000, 1}, 255},
      {"unterminated", {modsim::Fault::NoTerminator, 0, 0, 1}, 201},
  };
  // After each faulted ENCRY query, the ATLT query must still read 777, so any bytes the fault
  // left on the line must not be taken as its answer.
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    module_.inject(c.fault);
    value = -1;
    EXPECT_EQ(queryEncry(value), c.expected);
    if (c.expected == 0) EXPECT_EQ(value, 5);
    value = -1;
    EXPECT_EQ(queryAtlt(value), 0) << "the next command gets its own answer";
    EXPECT_EQ(value, 777);
  }
}

// The 201 must come only after at least 3000 ms, and the next query must work normally again.
TEST_F(ClientTest, SilenceGivesNoResponseAfterTheOperationsTimeOut) {
  module_.inject({modsim::Fault::Silence, 0, 0, 1});
  int value = 0;
  const auto start = Clock::now();
  EXPECT_EQ(queryEncry(value), 201);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(3000));
  module_.setValue("ENCRY", "4");
  EXPECT_EQ(queryEncry(value), 0);
  EXPECT_EQ(value, 4);
}

// In one case the ENCRY answer is held back and sent with the next answer; in the other it arrives
// after the 3000 ms time-out. In both, ATLT must read 777, not the stale 5.
TEST_F(ClientTest, LateAnswersNeverBecomeTheNextCommandsAnswer) {
  module_.setValue("ENCRY", "5");
  module_.setValue("ATLT", "777");
  int value = 0;
  // Held back and sent together with the next answer.
  module_.inject({modsim::Fault::TwoAnswersInOneWrite, 0, 0, 1});
  EXPECT_EQ(queryEncry(value), 201);
  EXPECT_EQ(queryAtlt(value), 0);
  EXPECT_EQ(value, 777);
  // Arrives after this command gave up and the next one was sent.
  module_.inject({modsim::Fault::Delay, 3300, 0, 1});
  EXPECT_EQ(queryEncry(value), 201);
  EXPECT_EQ(queryAtlt(value), 0);
  EXPECT_EQ(value, 777);
  EXPECT_EQ(queryEncry(value), 0);
  EXPECT_EQ(value, 5);
}

TEST_F(ClientTest, ThousandAlternatingQueriesNeverMixAnswers) {
  module_.setValue("ENCRY", "5");
  module_.setValue("ATLT", "777");
  for (int i = 0; i < 1000; ++i) {
    int value = -1;
    if (i % 2 == 0) {
      ASSERT_EQ(queryEncry(value), 0) << i;
      ASSERT_EQ(value, 5) << i;
    } else {
      ASSERT_EQ(queryAtlt(value), 0) << i;
      ASSERT_EQ(value, 777) << i;
    }
  }
  // Exactly 1000 requests show that each query was sent once, with no retries.
  EXPECT_EQ(module_.transcript().size(), 1000u);
}

TEST_F(ClientTest, HangUpEndsTheWaitAndLaterCommandsFailFast) {
  module_.inject({modsim::Fault::HangUp, 0, 0, 1});
  int value = 0;
  const auto start = Clock::now();
  // A hang-up is a lost link, not a module that did not answer.
  EXPECT_EQ(queryEncry(value), kAtLinkLost);
  EXPECT_TRUE(client_.linkLost());
  EXPECT_EQ(queryEncry(value), kAtLinkLost);
  // Waiting out the time-out would take 3000 ms per command: two commands
  // together stay under one time-out however loaded the machine.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(3000)) << "a dead link is not waited on for the time-out";
}

// Without the receive thread, a query returns 200; after staClose it returns 204.
TEST_F(ClientTest, CloseWhileTheReceiveThreadWaitsAndWithoutAThread) {
  client_.staEventClose();
  EXPECT_FALSE(client_.receiving());
  int value = 0;
  EXPECT_EQ(queryEncry(value), 200);
  ASSERT_EQ(client_.staEventOpen(), 0);
  module_.setValue("ENCRY", "2");
  EXPECT_EQ(queryEncry(value), 0);
  client_.staClose();
  EXPECT_FALSE(client_.linkOpen());
  EXPECT_EQ(queryEncry(value), 204);
}

TEST_F(ClientTest, LinkCancelledEndsTheThreadAndTheOwnerCloses) {
  client_.signalLinkCancelled();
  // Polls for up to about 500 ms (100 × 5 ms) for the receive thread to stop.
  for (int i = 0; i < 100 && client_.receiving(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(client_.receiving());
  int value = 0;
  EXPECT_EQ(queryEncry(value), 203);
  EXPECT_FALSE(client_.linkOpen());
}

TEST_F(ClientTest, UpdateBlockAnnouncesThenSendsTheDataRaw) {
  // A block is 528 data bytes followed by one more byte, here 1. The announcement carries only the
  // data length, 528.
  unsigned char block[529];
  for (int i = 0; i < 528; ++i) block[i] = static_cast<unsigned char>('A' + i % 26);
  block[528] = 1;
  module_.setAnswer("&UPDD", "+OK\r\n\r\n");
  EXPECT_EQ(client_.staUpdateData(block), 0);
  const auto transcript = module_.transcript();
  ASSERT_FALSE(transcript.empty());
  EXPECT_EQ(transcript.front(), "AT+&UPDD=528\r");
}

TEST_F(ClientTest, FrameModeStaysTextOnTextLinks) {
  // On a serial link the request for binary frames is ignored.
  client_.staSetFrameMode(1);
  EXPECT_EQ(client_.frameMode(), 0);
  EXPECT_STREQ(LinkKindLabel(kLinkSerial), "UART");
  EXPECT_STREQ(LinkKindLabel(kLinkWireless), "-");
  EXPECT_STREQ(LinkKindLabel(kLinkBridgeSdio), "SDIO");
}

class EchoingClientTest : public ClientTest {
 protected:
  EchoingClientTest() : ClientTest(modsim::Options{}) {}
};

// With echo on, the answer is read past the echoed request. The first probe sends "AT+" and then
// "AT+E" to switch echo off; the second probe sends only "AT+".
TEST_F(EchoingClientTest, AnswersAfterAnEchoAreReadAndProbeSwitchesEchoOff) {
  module_.setValue("ENCRY", "6");
  int value = 0;
  EXPECT_EQ(queryEncry(value), 0);
  EXPECT_EQ(value, 6);
  ASSERT_TRUE(module_.echoOn());
  EXPECT_EQ(client_.staProbe(), 0);
  EXPECT_FALSE(module_.echoOn());
  const std::vector<std::string> tail = {"AT+\r", "AT+E\r"};
  const auto transcript = module_.transcript();
  ASSERT_GE(transcript.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(transcript.end() - 2, transcript.end()), tail);
  EXPECT_EQ(client_.staProbe(), 0) << "a quiet module answers the presence test too";
  EXPECT_EQ(module_.transcript().back(), "AT+\r");
}

// A port that does not exist makes open, event open and the state query each return 203.
TEST(ClientLink, OpeningAMissingPortGives203) {
  staCom client;
  EXPECT_EQ(client.staComOpen("/dev/torvix-no-such-port", comm_param{115200, 0, 0, 0}), 203);
  EXPECT_EQ(client.staEventOpen(), 203);
  comm_param state{};
  EXPECT_EQ(client.staGetComState(&state), 203);
}

}  // namespace
