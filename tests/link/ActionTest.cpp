// Action and status commands of the command client against the simulated
// module, and their answer decoders on their own.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "modsim/AtModule.h"
#include "modsim/Module.h"
#include "staCom.h"

using namespace torvix::link;

namespace {

// Options for a simulated module that does not echo requests and reports the given version string
// when asked for it.
modsim::Options quietModule(std::string version = "") {
  modsim::Options o;
  o.echo = false;
  o.version = std::move(version);
  return o;
}

// Builds count distinct networks whose fields follow from the index. For i = 49: the BSSID ends in
// 31 (49 in two upper-case hex digits), channel 1 + 49 % 13 = 11, the fourth field 49 % 5 = 4, the
// name net49 and the signal 40 + 49 = 89. FormatNetwork prints that entry as
// ACCF23010031,0,11,4,net49,89.
std::vector<modsim::ScanEntry> networks(int count) {
  std::vector<modsim::ScanEntry> out;
  for (int i = 0; i < count; ++i) {
    // Twelve BSSID characters plus the terminating null.
    char bssid[13];
    std::snprintf(bssid, sizeof bssid, "ACCF230100%02X", i);
    out.push_back({bssid, 0, 1 + i % 13, i % 5, "net" + std::to_string(i), 40 + i});
  }
  return out;
}

// Fixture that puts a command client on the simulated module's pseudo-terminal. The constructor
// takes the module options so that VersionTest and TransparentTest can start the module in another
// state. Each test then begins with both the port and the event channel open.
class ActionTest : public ::testing::Test {
 protected:
  explicit ActionTest(modsim::Options options = quietModule()) : module_(options) {}
  void SetUp() override {
    // The first field of comm_param is the rate; as with every client call here, 0 is success.
    ASSERT_EQ(client_.staComOpen(module_.portPath(), comm_param{115200, 0, 0, 0}), 0);
    ASSERT_EQ(client_.staEventOpen(), 0);
  }
  // Edits the live model of the simulated module through the module's own accessor.
  void model(const std::function<void(modsim::AtModule&)>& edit) { module_.withModel(edit); }
  // Returns a copy of the action model made inside withModel, so checks read a snapshot and never
  // the live model.
  modsim::ActionModel actions() {
    modsim::ActionModel copy;
    model([&](modsim::AtModule& m) { copy = m.actions(); });
    return copy;
  }
  // staSkct writes the socket number the module assigns back into the record's protocol field, and
  // that number is returned; the first socket of a test comes back as 1.
  int connect(const char* host = "10.0.0.2") {
    SocketRecord record{0, 0, {}, 0, 8899, 0};
    std::strcpy(record.host, host);
    EXPECT_EQ(client_.staSkct(&record), 0);
    return record.protocol;
  }

  modsim::PtyModule module_;
  staCom client_;
};

TEST(ModelTables, VersionToModelTypeAndFamily) {
  struct Case {
    const char* version;
    int model;
    int family;
  };
  // The model type depends only on the firmware part after the comma, while the family depends on
  // the whole string. For example, G firmware gives family 3 and B gives 2; F6.20.ab gives 3 but
  // F6.20.ac gives 1. A string with no firmware part gives model 1 and family 0.
  const Case cases[] = {
      {"H1.00.00.0001,F1.03.00", 2, 1},   {"H1.00.00.0001,F2.03.00", 2, 1},
      {"H1.00.00.0001,F1.03.001", 1, 1},  // not exactly F1.03.00, not F1.03.d
      {"H1.00.00.0001,F1.03.d5", 4, 1},   {"H1.00.00.0001,F2.03.d", 4, 1},
      {"H1.00.00.0001,F1.03.e3", 5, 1},   {"H1.00.00.0001,F1.03.e4", 1, 1},
      {"H1.00.00.0001,F6.10.01", 7, 1},   {"H1.00.00.0001,F3.01.5b", 7, 1},
      {"H1.00.00.0001,F6.20.ab", 7, 3},   {"H1.00.00.0001,F6.20.ac", 7, 1},
      {"H1.00.00.0001,F6.20.ab@x", 7, 3}, {"H1.00.00.0001,F3.01.5c", 6, 1},
      {"H1.00.00.0001,F1.05.00", 6, 1},   {"H1.00.00.0001,F2.05", 6, 1},
      {"H1.00.00.0001,F3", 6, 1},         {"H1.00.00.0001,F6.30.2", 8, 1},
      {"H1.00.00.0001,F6.3", 1, 1},       {"H1.00.00.0001,G1.01", 9, 3},
      {"H1.00.00.0001,G1.02.7", 10, 3},   {"H1.00.00.0001,G1.05@x", 10, 3},
      {"H1.00.00.0001,GF.00", 10, 3},     {"H1.00.00.0001,G0.99", 1, 3},
      {"H1.00.00.0001,GG.00", 1, 3},      {"H1.00.00.0001,Ga.00", 1, 3},
      {"H1.00.00.0001,B2.00", 1, 2},      {"F1.00,X1.00", 1, 0},  // the first character counts for nothing
      {"H1.00.00.0001", 1, 0},            {"", 1, 0},
  };
  // Both lookups are checked on the same string, and SCOPED_TRACE names that string in any
  // failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(ModelTypeForFirmware(FirmwarePart(c.version)), c.model);
    EXPECT_EQ(FamilyCodeForVersion(c.version), c.family);
  }
}

TEST(ActionDecoders, VersionAnswersTextAndBinary) {
  char v[kVersionCapacity];
  // A text answer is copied up to its terminator, without the trailing line ends.
  EXPECT_EQ(DecodeVersionPayload("H1.00.00.0001,F1.03.00\r\n\r\n", false, v, sizeof v), 0);
  EXPECT_STREQ(v, "H1.00.00.0001,F1.03.00");
  // A shorter text answer such as F1.03 is refused with 1 rather than copied.
  EXPECT_EQ(DecodeVersionPayload("F1.03\r\n\r\n", false, v, sizeof v), 1);
  // A binary answer is exactly ten bytes.
  const std::string binary("H\x01\x00\x00\x00\x01" "F\x01\x03\xd5", 10);
  // The binary form expands to the same text form: the bytes after the letter H become
  // 1.00.00.0001, and those after the letter F become 1.03.d5.
  EXPECT_EQ(DecodeVersionPayload(binary, true, v, sizeof v), 0);
  EXPECT_STREQ(v, "H1.00.00.0001,F1.03.d5");
  // One byte short of ten is refused with 1.
  EXPECT_EQ(DecodeVersionPayload(binary.substr(0, 9), true, v, sizeof v), 1);
}

TEST(ActionDecoders, NetworksMacsAndAddresses) {
  NetworkRecord r;
  // Quotes around the BSSID and the name are taken off. A comma inside a quoted name stays part of
  // the name, and FormatNetwork writes the name back unquoted.
  ASSERT_TRUE(DecodeNetworkText("\"0ACCF23000009\",1,6,3,\"a,b\",-70", r));
  EXPECT_EQ(FormatNetwork(r), "ACCF23000009,1,6,3,a,b,-70");
  // Each of these lines fails on one field: a signal of 128, a BSSID of 11 digits, channel 300,
  // and a name of 40 characters.
  EXPECT_FALSE(DecodeNetworkText("ACCF23000009,1,6,3,x,128", r));
  EXPECT_FALSE(DecodeNetworkText("ACCF2300000,1,6,3,x,1", r));  // 11 digits
  EXPECT_FALSE(DecodeNetworkText("ACCF23000009,1,300,3,x,1", r));
  EXPECT_FALSE(DecodeNetworkText("ACCF23000009,1,6,3," + std::string(40, 's') + ",1", r));

  unsigned char mac[6];
  // A text MAC may be lower case, but it needs all twelve digits and the terminator. An all-zero
  // MAC is refused, whether it comes as text or as six binary bytes.
  EXPECT_TRUE(DecodeMacPayload("accf23000001\r\n\r\n", false, mac));
  EXPECT_FALSE(DecodeMacPayload("000000000000\r\n\r\n", false, mac));
  EXPECT_FALSE(DecodeMacPayload(std::string(6, '\0'), true, mac));
  EXPECT_FALSE(DecodeMacPayload("ACCF2300001\r\n\r\n", false, mac));
  EXPECT_FALSE(DecodeMacPayload("ACCF23000001", false, mac));  // no terminator

  unsigned char ip[4];
  // ParseIpv4 wants exactly four dot-separated decimal parts, each 0 to 255. It accepts no signs,
  // no empty parts and nothing after the last part.
  for (const char* bad : {"1.2.3", "1.2.3.4.5", "256.1.1.1", "a.b.c.d", "1..2.3", "", "1.2.3.4 ", "+1.2.3.4", "1.2.3.-4"}) {
    EXPECT_FALSE(ParseIpv4(bad, ip)) << bad;
  }
  ASSERT_TRUE(ParseIpv4("192.168.0.255", ip));
  EXPECT_EQ(ip[3], 255);
}

TEST(SimulatedNetworks, ListFileLines) {
  std::vector<modsim::ScanEntry> list;
  int bad = 0;
  // Comment lines starting with # and blank lines are skipped, and CRLF endings are accepted. A
  // name may contain a comma and a space, as in home, sweet.
  ASSERT_TRUE(modsim::ParseScanList("# in range\nACCF23AA0001,0,6,3,home, sweet,60\r\n\nACCF23AA0002,1,11,0,g,-70\n", list, bad));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].ssid, "home, sweet");
  EXPECT_EQ(list[1].signal, -70);
  EXPECT_EQ(list[1].type, 1);
  // The second line has a ten-digit BSSID, so the whole parse fails.
  EXPECT_FALSE(modsim::ParseScanList("ACCF23AA0001,0,6,3,x,1\nACCF23AA00,0,6,3,x,1\n", list, bad));
  // bad holds 2, the line of the bad entry, and the list keeps the two entries from the call
  // before.
  EXPECT_EQ(bad, 2);
  EXPECT_EQ(list.size(), 2u);  // left as it was
}

TEST_F(ActionTest, ScanOfSixtyNetworksGivesFifty) {
  // The module is given 60 networks, but staWScanResult hands back no more than 50 records.
  model([](modsim::AtModule& m) { m.actions().setScanList(networks(60)); });
  ASSERT_EQ(client_.staWScan(), 0);
  NetworkRecord records[kMaxScanRecords];
  ASSERT_EQ(client_.staWScanResult(records), 50);
  // The first and fiftieth records come in the module's order; see networks() for how their fields
  // follow from the index.
  EXPECT_EQ(FormatNetwork(records[0]), "ACCF23010000,0,1,0,net0,40");
  EXPECT_EQ(FormatNetwork(records[49]), "ACCF23010031,0,11,4,net49,89");
}

// Fifty networks with 32-character names make an answer of about 3 KB,
// more than a 2 KB answer buffer would hold.
TEST_F(ActionTest, ScanOfFiftyLongNamesIsReadWhole) {
  std::vector<modsim::ScanEntry> list = networks(50);
  // Keeps the last two characters of each generated name behind 30 n's, so every name is 32
  // characters long. For example, net7 becomes 30 n's followed by t7.
  for (modsim::ScanEntry& entry : list) entry.ssid = std::string(30, 'n') + entry.ssid.substr(entry.ssid.size() - 2);
  model([&](modsim::AtModule& m) { m.actions().setScanList(list); });
  ASSERT_EQ(client_.staWScan(), 0);
  NetworkRecord records[kMaxScanRecords];
  ASSERT_EQ(client_.staWScanResult(records), 50);
  EXPECT_EQ(FormatNetwork(records[49]), "ACCF23010031,0,11,4," + list[49].ssid + ",89");
}

TEST_F(ActionTest, EmptyScanAndModuleErrors) {
  NetworkRecord records[kMaxScanRecords];
  // With no networks set the scan still succeeds, and the result count is 0.
  ASSERT_EQ(client_.staWScan(), 0);
  EXPECT_EQ(client_.staWScanResult(records), 0);
  // An error answer to the scan makes the module's own error code, -8, the result of
  // staWScanResult.
  module_.setAnswer("WSCAN", "+ERR=-8\r\n\r\n");
  ASSERT_EQ(client_.staWScan(), 0);
  EXPECT_EQ(client_.staWScanResult(records), -8);
  // A first record describing no network means none.
  module_.setAnswer("WSCAN", "+OK=ACCF23000001,0,0,0,x,1\r\n\r\n");
  ASSERT_EQ(client_.staWScan(), 0);
  EXPECT_EQ(client_.staWScanResult(records), 0);
}

TEST_F(ActionTest, JoinGivesTheNetworkAndChannelZeroIsAFailure) {
  model([](modsim::AtModule& m) {
    m.actions().setScanList(networks(3));
    // The SSID value names net2, which networks(3) puts on channel 1 + 2 % 13 = 3.
    m.setValue("SSID", "\"net2\"");
  });
  NetworkRecord joined;
  ASSERT_EQ(client_.staWJoin(&joined), 0);
  EXPECT_STREQ(joined.ssid, "net2");
  EXPECT_EQ(joined.channel, 3);
  EXPECT_TRUE(actions().joined());
  // Leaving clears the joined flag in the module's action model.
  EXPECT_EQ(client_.staWLeave(0), 0);
  EXPECT_FALSE(actions().joined());
  // A join answer whose record has channel 0 gives 255.
  module_.setAnswer("WJOIN", "+OK=ACCF23000001,0,0,0,x,1\r\n\r\n");
  EXPECT_EQ(client_.staWJoin(&joined), 255);
  module_.clearAnswer("WJOIN");
  model([](modsim::AtModule& m) { m.setValue("SSID", "\"absent\""); });
  // An SSID that is not in the scan list gives 10.
  EXPECT_EQ(client_.staWJoin(&joined), 10);
}

TEST_F(ActionTest, SocketConnectSendReceiveStatusClose) {
  // Clearing first means the transcript check at the end sees only this test's requests.
  module_.clearTranscript();
  const int socket = connect();
  ASSERT_EQ(socket, 1);
  const std::string data = "0123456789";
  int sent = -1;
  ASSERT_EQ(client_.staSksnd(socket, 10, data.data(), &sent), 0);
  EXPECT_EQ(sent, 10);
  model([&](modsim::AtModule& m) { m.actions().pushSocketData(socket, "hello world"); });
  char buffer[64] = {};
  int received = 0;
  // The data follows the answer in the same read: no further read is needed.
  ASSERT_EQ(client_.staSkrcv(socket, 5, buffer, sizeof buffer, &received), 0);
  EXPECT_EQ(std::string(buffer, received), "hello");
  SocketStatusRecord status[kMaxSocketStatusRecords];
  int count = 0;
  ASSERT_EQ(client_.staSkstt(socket, status, &count), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(status[0].socket, 1);
  EXPECT_STREQ(status[0].address, "10.0.0.2");
  EXPECT_EQ(status[0].values[0], 8899);
  // 11 - 5 = 6.
  EXPECT_EQ(status[0].values[2], 6);  // bytes still waiting
  EXPECT_EQ(client_.staSkcls(socket), 0);
  // A second close of the same socket gets 12 from the module.
  EXPECT_EQ(client_.staSkcls(socket), 12);
  EXPECT_EQ(actions().sockets().size(), 0u);
  // Requests end in a carriage return, and the socket number the module assigned is used from the
  // send onward.
  const std::vector<std::string> requests = {"AT+SKCT=0,0,10.0.0.2,8899,0\r", "AT+SKSND=1,10\r", "AT+SKRCV=1,5\r",
                                             "AT+SKSTT=1\r", "AT+SKCLS=1\r", "AT+SKCLS=1\r"};
  EXPECT_EQ(module_.transcript(), requests);
}

TEST_F(ActionTest, SendNeverReadsPastTheDataAndReportsAShortSend) {
  const int socket = connect();
  // The module asks for more than the caller has: only the data goes.
  model([](modsim::AtModule& m) { m.actions().setSendAnswerOverride(100); });
  int sent = -1;
  ASSERT_EQ(client_.staSksnd(socket, 4, "abcd", &sent), 0);
  EXPECT_EQ(sent, 4);
  // The module takes fewer than offered: a failure that says how many went.
  model([](modsim::AtModule& m) {
    m.actions().setSendAnswerOverride(-1);
    // The override of -1 goes back to normal answers, and a window of 3 makes the module take
    // three of the six bytes offered.
    m.actions().setSendWindow(3);
  });
  ASSERT_EQ(client_.staSksnd(socket, 6, "efghij", &sent), kAtRawWriteFailed);
  EXPECT_EQ(sent, 3);
  // The module's copy of the sent bytes fills on its own thread, so this waits up to about a
  // second for all 7 bytes: abcd plus efg.
  for (int i = 0; i < 100 && actions().sockets().at(socket).sent.size() < 7; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(actions().sockets().at(socket).sent, "abcdefg");
}

TEST_F(ActionTest, ReceiveKeepsWhatTheModuleSendsUpToTheCallersBuffer) {
  const int socket = connect();
  struct Case {
    const char* answer;    // the module's answer to "AT+SKRCV=<socket>,8"
    int capacity;          // the caller's buffer
    int result;
    std::string stored;    // what the caller gets
  };
  const Case cases[] = {
      // More than asked for, and it fits: all of it, not cut to the request.
      {"+OK=12\r\n\r\nabcdefghijkl", 16, 0, "abcdefghijkl"},
      // Exactly what was asked for.
      {"+OK=8\r\n\r\nabcdefgh", 16, 0, "abcdefgh"},
      // More than the buffer holds: the buffer full, the rest dropped.
      {"+OK=40\r\n\r\nxxxxxxxxxxyyyyyyyyyyzzzzzzzzzzwwwwwwwwww", 16, 0, "xxxxxxxxxxyyyyyy"},
      // Announced but never delivered: 241 with what did arrive.
      {"+OK=6\r\n\r\nab", 16, kAtRawWriteFailed, "ab"},
      {"+OK=0\r\n\r\n", 16, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    module_.setAnswer("SKRCV", c.answer);
    char buffer[32];
    // Filling with # shows any byte written beyond the caller's capacity or beyond what was
    // received.
    std::memset(buffer, '#', sizeof buffer);
    int received = -1;
    // Each case asks for 8 bytes, whatever its answer announces.
    EXPECT_EQ(client_.staSkrcv(socket, 8, buffer, c.capacity, &received), c.result);
    ASSERT_EQ(received, static_cast<int>(c.stored.size()));
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(received)), c.stored);
    // Nothing is written past the caller's capacity.
    EXPECT_EQ(std::string(buffer + c.capacity, sizeof buffer - c.capacity), std::string(sizeof buffer - c.capacity, '#'));
    // The dropped bytes do not reach the next answer.
    module_.clearAnswer("SKRCV");
    SocketStatusRecord status[kMaxSocketStatusRecords];
    int count = 0;
    // A status query that still succeeds shows that no leftover bytes from the case were read as
    // part of its answer.
    EXPECT_EQ(client_.staSkstt(socket, status, &count), 0);
  }
}

// A module that hangs up during a query read without the receive thread
// (the MAC query) is reported as a lost link, not as a silent module.
TEST_F(ActionTest, HangUpDuringASynchronousQueryIsALostLink) {
  // A HangUp fault is injected before the query is sent.
  module_.inject({modsim::Fault::HangUp, 0, 0, 1});
  unsigned char mac[6];
  EXPECT_EQ(client_.staQueryMac(mac), kAtLinkLost);
  EXPECT_TRUE(client_.linkLost());
}

TEST_F(ActionTest, ConnectRefusesAHostThatWouldBreakTheRequest) {
  // A comma, a carriage return or an empty host is refused with kAtInvalidParameters.
  for (const char* host : {"a,b", "a\rb", ""}) {
    SocketRecord r{0, 0, {}, 0, 1, 0};
    std::strcpy(r.host, host);
    EXPECT_EQ(client_.staSkct(&r), kAtInvalidParameters) << host;
  }
  // With 1 in the second field, the request carries the fourth field, 120, where a client request
  // carries the host. The empty host is not refused here.
  SocketRecord server{0, 1, {}, 120, 9000, 9001};
  module_.clearTranscript();
  ASSERT_EQ(client_.staSkct(&server), 0);
  EXPECT_EQ(module_.transcript(), std::vector<std::string>{"AT+SKCT=0,1,120,9000,9001\r"});
}

TEST_F(ActionTest, MacQueriesAndUnusableMacs) {
  unsigned char mac[6];
  ASSERT_EQ(client_.staQueryMac(mac), 0);
  // This is the module's default station MAC; the AP MAC differs from it only in its last byte.
  const unsigned char expected[6] = {0xAC, 0xCF, 0x23, 0x00, 0x00, 0x01};
  EXPECT_EQ(std::memcmp(mac, expected, 6), 0);
  ASSERT_EQ(client_.staQueryApMac(mac), 0);
  EXPECT_EQ(mac[5], 0x02);
  // Each of these answers (an all-zero MAC, a malformed MAC, an error, junk) must fail.
  for (const char* answer : {"+OK=000000000000\r\n\r\n", "+OK=wrong\r\n\r\n", "+ERR=-2\r\n\r\n", "junk\r\n\r\n"}) {
    module_.setAnswer("QMAC", answer);
    EXPECT_NE(client_.staQueryMac(mac), 0) << answer;
    // The MAC buffer is all zero after every failed query.
    EXPECT_EQ(std::memcmp(mac, "\0\0\0\0\0\0", 6), 0);
  }
  // An empty answer means the module says nothing, which is kAtNoResponse.
  module_.setAnswer("QMAC", "");
  EXPECT_EQ(client_.staQueryMac(mac), kAtNoResponse);
}

TEST_F(ActionTest, LinkStatusAndRestart) {
  LinkStatusRecord status;
  ASSERT_EQ(client_.staLinkStatus(&status), 0);
  EXPECT_EQ(status.status, 0);
  EXPECT_STREQ(status.address, "192.168.1.100");
  EXPECT_STREQ(status.dns, "192.168.1.1");
  EXPECT_EQ(client_.staReset(), 0);
  // The module counts the restart on its own thread, so this waits up to about a second for it.
  for (int i = 0; i < 200 && module_.restartCount() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(module_.restartCount(), 1);
}

class VersionTest : public ActionTest {
 protected:
  // The module reports this version, which the table test maps to model 10 and family 3.
  VersionTest() : ActionTest(quietModule("H1.00.00.0001,G1.05@x")) {}
};

TEST_F(VersionTest, VersionModelAndFamilyFromTheModule) {
  char version[kVersionCapacity];
  ASSERT_EQ(client_.staQueryVersion(version), 0);
  EXPECT_STREQ(version, "H1.00.00.0001,G1.05@x");
  int family = -1, model = -1;
  ASSERT_EQ(client_.staGetModel(&family, &model), 0);
  EXPECT_EQ(model, 10);
  EXPECT_EQ(family, 3);
  // A version answer with no comma-separated parts gives 1 and sets the model to kModelUnknown.
  module_.setAnswer("QVER", "+OK=G1\r\n\r\n");
  EXPECT_EQ(client_.staGetModel(&family, &model), 1);
  EXPECT_EQ(model, kModelUnknown);
}

class TransparentTest : public ActionTest {
 protected:
  static modsim::Options transparent() {
    modsim::Options o = quietModule();
    // The module starts in transparent mode, so the client must escape before commands get
    // through.
    o.transparent = true;
    return o;
  }
  TransparentTest() : ActionTest(transparent()) {}
};

TEST_F(TransparentTest, EscapeBringsTheModuleBackAndEnterReturnsIt) {
  ASSERT_TRUE(module_.inTransparentMode());
  EXPECT_EQ(client_.staExitTransparent(2), 0);
  EXPECT_FALSE(module_.inTransparentMode());
  EXPECT_EQ(client_.staEnterTransparent(), 0);
  EXPECT_TRUE(module_.inTransparentMode());
  EXPECT_EQ(client_.staExitTransparent(2), 0);
  // An escape that is not answered "+OK".
  module_.setAnswer("+++", "+ERR=-1\r\n\r\n");
  EXPECT_EQ(client_.staExitTransparent(2), 1);
}

TEST_F(ActionTest, WritesThatFailAreReportedAsFailures) {
  // Once the port is closed every request write fails. The transparent, scan and WPS calls return
  // 1, while the MAC query returns kAtSendFailed.
  client_.staClose();
  EXPECT_EQ(client_.staExitTransparent(2), 1);
  EXPECT_EQ(client_.staEnterTransparent(), 1);
  unsigned char mac[6];
  EXPECT_EQ(client_.staQueryMac(mac), kAtSendFailed);
  EXPECT_EQ(client_.staWScan(), 1);
  EXPECT_EQ(client_.staWpsst(), 1);
}

}  // namespace
