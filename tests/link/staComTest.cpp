// The command client against a simulated module on a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "modsim/Module.h"
#include "staCom.h"

using namespace torvix::link;
using Clock = std::chrono::steady_clock;

namespace {

modsim::Options quietModule() {
  modsim::Options o;
  o.echo = false;
  return o;
}

class ClientTest : public ::testing::Test {
 protected:
  explicit ClientTest(modsim::Options options = quietModule()) : module_(options) {}
  void SetUp() override {
    ASSERT_EQ(client_.staComOpen(module_.portPath(), comm_param{115200, 0, 0, 0}), 0);
    ASSERT_EQ(client_.staEventOpen(), 0);
  }
  int queryEncry(int& value) { return client_.staSetEncry(kParamQuery, &value); }
  int queryAtlt(int& value) { return client_.staSetAtlt(kParamQuery, &value); }

  modsim::PtyModule module_;
  staCom client_;
};

std::string hexMac(const unsigned char* m) {
  char b[13];
  std::snprintf(b, sizeof b, "%02X%02X%02X%02X%02X%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
  return b;
}

// One parameter operation: runs it in a mode on a fixed sample value and, for
// a query, shows the decoded value as "field,field,...".
using Runner = std::function<int(staCom&, int mode, std::string& shown)>;

template <class V>
Runner record(int (staCom::*op)(int, V*), V sample, std::function<std::string(const V&)> show) {
  return [=](staCom& c, int mode, std::string& shown) {
    V v = sample;
    const int r = (c.*op)(mode, &v);
    if (mode == kParamQuery) shown = show(v);
    return r;
  };
}

Runner integer(int (staCom::*op)(int, int*), int sample) {
  return record<int>(op, sample, [](const int& v) { return std::to_string(v); });
}

template <std::size_t N>
Runner text(int (staCom::*op)(int, char*), const char* sample) {
  return [=](staCom& c, int mode, std::string& shown) {
    char v[N] = {};
    std::strncpy(v, sample, N - 1);
    const int r = (c.*op)(mode, v);
    if (mode == kParamQuery) shown = v;
    return r;
  };
}

std::string showNip(const NetAddressValue& v) {
  return std::to_string(v.mode) + "," + v.address + "," + v.mask + "," + v.gateway + "," + v.dns;
}
std::string showKey(const KeyValue& v) { return std::to_string(v.format) + "," + std::to_string(v.index) + "," + v.key; }
std::string showChannel(const ChannelValue& v) { return std::to_string(v.enabled) + "," + std::to_string(v.channel); }
std::string showRate(const RateValue& v) { return std::to_string(v.mode) + "," + std::to_string(v.rate); }
std::string showAtrm(const AutoLinkValue& v) {
  return std::to_string(v.protocol) + "," + std::to_string(v.role) + "," +
         (v.role ? std::to_string(v.timeout) : std::string(v.host)) + "," + std::to_string(v.port);
}

struct ParamCase {
  const char* verb;
  Runner run;
  const char* setArguments;   // the text argument of mode 0
  const char* queryAnswer;    // payload the module answers to the query
  const char* shown;          // the decoded value
};

Runner address(int (staCom::*op)(int, NetAddressValue*, int), NetAddressValue sample) {
  return [=](staCom& c, int mode, std::string& shown) {
    NetAddressValue v = sample;
    const int r = (c.*op)(mode, &v, 0);
    if (mode == kParamQuery) shown = showNip(v);
    return r;
  };
}

const NetAddressValue kStatic{1, "192.168.1.5", "255.255.255.0", "192.168.1.1", "8.8.8.8"};

std::vector<ParamCase> paramCases() {
  return {
      {"SSID", text<33>(&staCom::staSetSsid, "home net"), "\"home net\"", "\"ab,c\"", "ab,c"},
      {"APSSID", text<33>(&staCom::staSetApSsid, "ap1"), "\"ap1\"", "ap-2", "ap-2"},
      {"BSSID", record<BssidValue>(&staCom::staSetBssid, {1, {0xAC, 0xCF, 0x23, 0, 0, 1}},
                                   [](const BssidValue& v) { return std::to_string(v.enabled) + "," + hexMac(v.mac); }),
       "1,accf23000001", "1,ACCF23000002", "1,ACCF23000002"},
      {"CHL", record<ChannelValue>(&staCom::staSetChl, {1, 6}, showChannel), "1,6", "1,11", "1,11"},
      {"APCHL", record<ChannelValue>(&staCom::staSetApChl, {0, 9}, showChannel), "0", "0", "0,0"},
      {"CHLL", integer(&staCom::staSetChll, 0x1fff), "1fff", "07ff", "2047"},
      {"ENCRY", integer(&staCom::staSetEncry, 3), "3", "6", "6"},
      {"APENCRY", integer(&staCom::staSetApEncry, 0), "0", "2", "2"},
      {"KEY", record<KeyValue>(&staCom::staSetKey, {1, 0, "pa,ss"}, showKey), "1,0,\"pa,ss\"", "0,1,\"abc,d\"", "0,1,abc,d"},
      {"APKEY", record<KeyValue>(&staCom::staSetApKey, {0, 2, "12345"}, showKey), "0,2,\"12345\"", "1,0,\"k\"", "1,0,k"},
      {"WPRT", integer(&staCom::staSetWprt, 2), "2", "1", "1"},
      {"WBGR", record<RateValue>(&staCom::staSetWbgr, {1, 7}, showRate), "1,7", "0,11", "0,11"},
      {"APWBGR", record<RateValue>(&staCom::staSetApWbgr, {0, 3}, showRate), "0,3", "1,2", "1,2"},
      {"NIP", address(&staCom::staSetNip, kStatic),
       "1,\"192.168.1.5\",\"255.255.255.0\",\"192.168.1.1\",\"8.8.8.8\"",
       "0,\"10.0.0.2\",\"255.0.0.0\",\"10.0.0.1\",\"10.0.0.1\"", "0,10.0.0.2,255.0.0.0,10.0.0.1,10.0.0.1"},
      {"APNIP", address(&staCom::staSetApNip, {0, "1.2.3.4", "", "", ""}), "0",
       "1,192.168.4.1,255.255.255.0,192.168.4.1,0.0.0.0", "1,192.168.4.1,255.255.255.0,192.168.4.1,0.0.0.0"},
      {"UART", record<UART_SQ>(&staCom::staSetUart, {115200, 0, 0, 0},
                               [](const UART_SQ& v) {
                                 return std::to_string(v.baud) + "," + std::to_string(v.ByteSize) + "," +
                                        std::to_string(v.stopBits) + "," + std::to_string(v.parity);
                               }),
       "115200,0,0,0", "9600,1,2,2", "9600,1,2,2"},
      {"ATM", integer(&staCom::staSetAtm, 1), "1", "0", "0"},
      {"ATRM", record<AutoLinkValue>(&staCom::staSetAtrm, {0, 0, "example.org", 0, 8899}, showAtrm),
       "0,0,\"example.org\",8899", "1,1,120,9000", "1,1,120,9000"},
      {"WATC", integer(&staCom::staSetWatc, 1), "1", "0", "0"},
      {"ATPT", integer(&staCom::staSetAtpt, 100), "100", "50", "50"},
      {"ATLT", integer(&staCom::staSetAtlt, 512), "512", "1000", "1000"},
      {"ESPC", integer(&staCom::staSetEspc, 0x2B), "2B", "1b", "27"},
      {"ESPT", integer(&staCom::staSetEspt, 250), "250", "300", "300"},
      {"WEBS", record<WebServerValue>(&staCom::staSetWebs, {1, 80},
                                      [](const WebServerValue& v) { return std::to_string(v.enabled) + "," + std::to_string(v.port); }),
       "1,80", "0", "0,0"},
      {"IOM", integer(&staCom::staSetIom, 2), "2", "1", "1"},
      {"CMDM", integer(&staCom::staSetCmdm, 1), "1", "0", "0"},
      {"WARM", integer(&staCom::staSetWarm, 1), "1", "0", "0"},
      {"WARC", integer(&staCom::staSetWarc, 255), "255", "3", "3"},
      {"PASS", text<7>(&staCom::staSetPass, "123456"), "\"123456\"", "\"654321\"", "654321"},
      {"WPSM", integer(&staCom::staSetWpsm, 1), "1", "0", "0"},
      {"PPPUSER", text<33>(&staCom::staSetPppUser, "user"), "\"user\"", "\"bob\"", "bob"},
      {"PPPPASS", text<33>(&staCom::staSetPppPass, "pw"), "\"pw\"", "\"secret\"", "secret"},
      {"IGMPIP", record<MulticastValue>(&staCom::staSetIgmpIp, {1, 0, "224.0.0.1", 5, 6},
                                        [](const MulticastValue& v) {
                                          return std::to_string(v.enabled) + "," + std::to_string(v.mode) + "," + v.address +
                                                 "," + std::to_string(v.first) + "," + std::to_string(v.second);
                                        }),
       "1,0,224.0.0.1,5,6", "0,0", "0,0,,0,0"},
      {"AODCFG", record<AodvValue>(&staCom::staSetAodCfg, {1, 0, 1, 0, -70},
                                   [](const AodvValue& v) {
                                     return std::to_string(v.gateway) + "," + std::to_string(v.gratuitous) + "," +
                                            std::to_string(v.destOnly) + "," + std::to_string(v.rrepAck) + "," +
                                            std::to_string(v.signal);
                                   }),
       "1,0,1,0,-70", "0,1,0,1,-85", "0,1,0,1,-85"},
      {"BRDSSID", integer(&staCom::staSetBrdSsid, 1), "1", "0", "0"},
      {"DNS", text<33>(&staCom::staSetDns, "mod.local"), "mod.local", "dev.lan", "dev.lan"},
      {"WREG", integer(&staCom::staSetWreg, 3), "3", "5", "5"},
      {"WWPS", record<WpsValue>(&staCom::staSetWwps, {1, "12345670"},
                                [](const WpsValue& v) { return std::to_string(v.enabled) + "," + v.pin; }),
       "1,12345670", "0", "0,"},
      {"DDNS", record<DdnsValue>(&staCom::staSetDdns, {1, "u", "p"},
                                 [](const DdnsValue& v) { return std::to_string(v.enabled) + "," + v.user + "," + v.password; }),
       "1,u,p", "1,me,pw", "1,me,pw"},
      {"UPNP", integer(&staCom::staSetUpnp, 1), "1", "0", "0"},
      {"DNAME", text<33>(&staCom::staSetDname, "dev"), "dev", "box", "box"},
      {"AOLM", record<AlwaysOnlineValue>(&staCom::staSetAolm, {1, "net", 3, "key12345"},
                                         [](const AlwaysOnlineValue& v) {
                                           return std::to_string(v.enabled) + "," + v.ssid + "," + std::to_string(v.encrypt) +
                                                  "," + v.key;
                                         }),
       "1,net,3,key12345", "1,x,2,k", "1,x,2,k"},
      {"PORTM", integer(&staCom::staSetPortm, 2), "2", "1", "1"},
      {"&UPDM", integer(&staCom::staUpdateMode, 1), "1", "0", "0"},
      {"&UPDP", integer(&staCom::staUpdateParams, 1), "1", "0", "0"},
  };
}

TEST_F(ClientTest, EveryParameterOperationInSetSaveAndQueryForm) {
  for (const ParamCase& c : paramCases()) {
    SCOPED_TRACE(c.verb);
    const std::string request = std::string("AT+") + c.verb + "=";
    std::string shown;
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

TEST_F(ClientTest, ModuleErrorsAndUndecodableAnswers) {
  int value = 7;
  module_.setAnswer("ENCRY", "+ERR=-4\r\n\r\n");
  EXPECT_EQ(queryEncry(value), 4);
  EXPECT_EQ(ErrorCodeText(4, 1), "parameters is invalid!");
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
  EXPECT_EQ(module_.transcript().size(), 1000u);
}

TEST_F(ClientTest, HangUpEndsTheWaitAndLaterCommandsFailFast) {
  module_.inject({modsim::Fault::HangUp, 0, 0, 1});
  int value = 0;
  const auto start = Clock::now();
  const int first = queryEncry(value);
  EXPECT_TRUE(first == 201 || first == 204) << first;
  const int second = queryEncry(value);
  EXPECT_TRUE(second == 201 || second == 204) << second;
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500)) << "a dead link is not waited on for the time-out";
}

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
  for (int i = 0; i < 100 && client_.receiving(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(client_.receiving());
  int value = 0;
  EXPECT_EQ(queryEncry(value), 203);
  EXPECT_FALSE(client_.linkOpen());
}

TEST_F(ClientTest, UpdateBlockAnnouncesThenSendsTheDataRaw) {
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

TEST(ClientLink, OpeningAMissingPortGives203) {
  staCom client;
  EXPECT_EQ(client.staComOpen("/dev/torvix-no-such-port", comm_param{115200, 0, 0, 0}), 203);
  EXPECT_EQ(client.staEventOpen(), 203);
  comm_param state{};
  EXPECT_EQ(client.staGetComState(&state), 203);
}

}  // namespace
