// The wireless link against the simulated link service: control frames byte
// for byte, the search over channels, answers late by polls, resends until
// the time-out, cancellation, and the message decoders on their own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "AirProtocol.h"
#include "WirelessLink.h"
#include "modsim/AirService.h"
#include "staCom.h"

using namespace torvix::link;
using namespace std::string_literals;

namespace {

// Matches the password of the first three simulated modules but not the fourth.
const air::Password kPass = {'1', '2', '3', '4', '5', '6'};

// Parses a 12-digit MAC. An unparsable text fails the test and leaves the MAC all zero.
air::Mac mac(const char* text) {
  air::Mac m{};
  EXPECT_TRUE(air::ParseMac(text, m));
  return m;
}

// The process id and a counter make each fixture's service socket path unique, so concurrent test
// processes and fixtures never share one.
std::string socketPath() {
  static std::atomic<int> n{0};
  return "/tmp/torvix-air-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++) + ".sock";
}

// Every frame starts with a type byte followed by 0xFF and two zero bytes; the set-channel frame
// has 0xF0 in the second byte instead. Multi-byte numbers are little-endian, so 0x0102 goes out as
// 02 01.
TEST(AirFrames, ControlFramesByteForByte) {
  const air::Mac m = mac("ACCF23000001");
  EXPECT_EQ(air::CommandFrame(m, kPass, false, "AT+\r"),
            "\x01\xFF\x00\x00\x0B\x00\xAC\xCF\x23\x00\x00\x01" "123456" "\x00" "AT+\r"s);
  // A command frame has 19 bytes before its data, and byte 18 is 1 when the data goes raw.
  EXPECT_EQ(air::CommandFrame(m, kPass, true, "xy").size(), 19u + 2u);
  EXPECT_EQ(air::CommandFrame(m, kPass, true, "xy")[18], '\x01');
  EXPECT_EQ(air::AnswerRequestFrame(m), "\x02\xFF\x00\x00\x00\x00\xAC\xCF\x23\x00\x00\x01"s);
  EXPECT_EQ(air::PollFrame(), "\x03\xFF\x00\x00"s);
  EXPECT_EQ(air::SearchFrame(11, kPass, air::kAnyMac),
            "\x04\xFF\x00\x00\x0B\x00\x00\x00" "123456" "\xFF\xFF\xFF\xFF\xFF\xFF"s);
  EXPECT_EQ(air::SearchStopFrame(), "\x05\xFF\x00\x00"s);
  // The work state is one trailing byte: 250 is 0xFA.
  EXPECT_EQ(air::WorkEnableFrame(250), "\x06\xFF\x00\x00\xFA"s);
  EXPECT_EQ(air::WorkDisableFrame(), "\x07\xFF\x00\x00"s);
  EXPECT_EQ(air::SetChannelFrame(0x0102), "\x00\xF0\x00\x00\x02\x01\x00\x00"s);
}

TEST(AirMessages, LengthIsBoundedByTheBytesReturned) {
  std::string_view message;
  // The message is the bytes after a four-byte header. Four header bytes with nothing after them
  // fail, and so does a buffer shorter than the header.
  EXPECT_FALSE(air::MessageFromBuffer("\x00\x00\x00\x00"s, message));
  EXPECT_FALSE(air::MessageFromBuffer("\x05\x00"s, message));
  // A length field larger than the buffer is cut down to the bytes that are actually there.
  const std::string claimsMore = "\xFF\xFF\x00\x00+OK\n\n\0"s;  // L far beyond the bytes returned
  ASSERT_TRUE(air::MessageFromBuffer(claimsMore, message));
  EXPECT_EQ(message, "+OK\n\n\0"s);
}

TEST(AirMessages, SearchResultsAndTheirBounds) {
  // Builds a search result: a four-byte header, a four-byte little-endian count, then six bytes
  // per MAC, where MAC i ends in i + 1.
  auto result = [](std::uint32_t count, int macs) {
    std::string m = "\x01\x00\x00\x00"s;
    for (int i = 0; i < 4; ++i) m.push_back(static_cast<char>((count >> (8 * i)) & 0xFF));
    for (int i = 0; i < macs; ++i) m += "\xAC\xCF\x23\x00\x00"s + static_cast<char>(i + 1);
    return m;
  };
  EXPECT_EQ(air::ParseSearchResult(result(2, 2)).size(), 2u);
  // 84 MACs are accepted, but a count of 85 or more gives an empty result even when the MACs are
  // present.
  EXPECT_EQ(air::ParseSearchResult(result(84, 84)).size(), 84u);
  EXPECT_TRUE(air::ParseSearchResult(result(85, 85)).empty());
  EXPECT_TRUE(air::ParseSearchResult(result(0xFFFFFFFF, 3)).empty());
  // A count larger than the message yields only the MACs actually present.
  EXPECT_EQ(air::ParseSearchResult(result(5, 2)).size(), 2u);  // count beyond the message
  std::string withZero = result(2, 1) + std::string(6, '\0');
  EXPECT_EQ(air::ParseSearchResult(withZero).size(), 1u);      // 000000000000 is never listed
}

TEST(AirMessages, AnswersInTheDriverForm) {
  struct Case {
    std::string message;
    int result;
    std::string payload;
  };
  const Case cases[] = {
      {"+OK\n\n\0"s, 0, ""},
      {"+OK=abc\n\n\0"s, 0, "abc\r\n\r\n"},
      {"x+OK=abc\n\n\0"s, 0, "abc\r\n\r\n"},  // one leading character
      {"+ERR=-4\n\n\0"s, 4, ""},
      {"xy+OK\n\n\0"s, 255, ""},
      {"+OK=12"s, 0, "12\r\n\r\n"},  // no terminator at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Answer a = air::ParseAnswerMessage(c.message);
    EXPECT_EQ(a.result, c.result);
    EXPECT_EQ(a.payload, c.payload);
  }
  // Bytes after the terminating null are kept as leftover, where socket data can follow the
  // answer.
  EXPECT_EQ(air::ParseAnswerMessage("+OK=5\n\n\0hello"s).leftover, "hello");
}

class AirTest : public ::testing::Test {
 protected:
  // Four modules: the first on channel 1, two on channel 6, and one on channel 11 with another
  // password. The link is given kPass before any test opens it.
  AirTest() : service_(socketPath()) {
    service_.addModule("ACCF23000001", 1, "123456");
    service_.addModule("ACCF23000002", 6, "123456");
    service_.addModule("ACCF23000003", 6, "123456");
    service_.addModule("ACCF23000004", 11, "654321");  // another password
    link_ = std::make_shared<WirelessLink>(service_.path());
    link_->staSetLinkPass(kPass);
  }
  // Searches channels 1, 6 and 11 for the given module and puts the client on it over this link.
  int open(const char* module) { return OpenAirModule(client_, link_, mac(module), {1, 6, 11}); }

  modsim::AirService service_;
  std::shared_ptr<WirelessLink> link_;
  staCom client_;
};

TEST_F(AirTest, SearchFindsTheModulesOnTheirChannels) {
  ASSERT_EQ(link_->staWirelessOpen(), 0);
  ASSERT_EQ(link_->staWirelessEventOpen(), 0);
  std::vector<WirelessLink::Found> found;
  // Each channel is searched for 20 ms. The fourth module has another password, so it is not among
  // the three found.
  ASSERT_EQ(link_->search({1, 6, 11}, air::kAnyMac, found, std::chrono::milliseconds(20)), 0);
  ASSERT_EQ(found.size(), 3u);
  // Modules are listed in channel order, so the two on channel 6 come last.
  EXPECT_EQ(air::FormatMac(found[0].mac), "ACCF23000001");
  EXPECT_EQ(found[0].channel, 1);
  EXPECT_EQ(air::FormatMac(found[2].mac), "ACCF23000003");
  EXPECT_EQ(found[2].channel, 6);
  // With a fixed MAC only that module answers.
  ASSERT_EQ(link_->search({1, 6, 11}, mac("ACCF23000003"), found, std::chrono::milliseconds(20)), 0);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].channel, 6);
  const std::vector<std::string> d = service_.datagrams();
  // The search first sends a work-enable frame with state 10.
  EXPECT_NE(std::find(d.begin(), d.end(), "\x06\xFF\x00\x00\x0A"s), d.end());  // work state 10
  EXPECT_NE(std::find(d.begin(), d.end(), air::SearchFrame(6, kPass, mac("ACCF23000003"))), d.end());
}

TEST_F(AirTest, CommandsReachTheModuleOnItsChannel) {
  // Commands then go only to the module opened, so the other module on channel 6 sees none of
  // them.
  ASSERT_EQ(open("ACCF23000002"), 0);
  char version[kVersionCapacity];
  ASSERT_EQ(client_.staQueryVersion(version), 0);
  EXPECT_STREQ(version, "H1.00.00.0001,F1.01.00");
  int value = 0;
  ASSERT_EQ(client_.staSetEncry(kParamQuery, &value), 0);
  unsigned char m[6];
  ASSERT_EQ(client_.staQueryMac(m), 0);
  EXPECT_EQ(m[5], 0x02);
  const std::vector<std::string> expected = {"AT+QVER=?\r", "AT+ENCRY=?\r", "AT+QMAC=?\r"};
  EXPECT_EQ(service_.transcript("ACCF23000002"), expected);
  EXPECT_TRUE(service_.transcript("ACCF23000003").empty());
}

TEST_F(AirTest, AnswerAfterThreePollsSucceeds) {
  ASSERT_EQ(open("ACCF23000001"), 0);
  // Answers come only after polls, here three of them.
  service_.delayAnswers(3, 1);
  char version[kVersionCapacity];
  ASSERT_EQ(client_.staQueryVersion(version), 0);
  EXPECT_STREQ(version, "H1.00.00.0001,F1.01.00");
}

TEST_F(AirTest, TenEmptyWaitsGiveNoResponse) {
  ASSERT_EQ(open("ACCF23000001"), 0);
  service_.clearDatagrams();
  // Every answer is dropped, so the client waits through its whole time-out of about three
  // seconds.
  service_.dropAnswers(-1);
  const auto start = std::chrono::steady_clock::now();
  int value = 0;
  EXPECT_EQ(client_.staSetEncry(kParamQuery, &value), kAtNoResponse);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900));
  // The first send and one resend after each empty wait but the last (a
  // loaded machine may fit fewer resends into the time-out).
  const int sends = service_.frameCount(air::kCommandFrame);
  EXPECT_GE(sends, 7);
  EXPECT_LE(sends, 11);
  // Each command frame is followed by one answer request.
  EXPECT_EQ(service_.frameCount(air::kAnswerRequestFrame), sends);
  service_.clearFaults();
  // Once the faults are cleared the same link works again, with no new open.
  EXPECT_EQ(client_.staSetEncry(kParamQuery, &value), 0);
}

TEST_F(AirTest, CancellationEndsTheLinkUntilANewSearch) {
  ASSERT_EQ(open("ACCF23000001"), 0);
  service_.cancelLink();
  // The cancellation reaches the link on another thread, so this waits up to about half a second
  // for it.
  for (int i = 0; i < 100 && !link_->cancelled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(link_->cancelled());
  int value = 0;
  EXPECT_NE(client_.staSetEncry(kParamQuery, &value), 0);
  EXPECT_NE(client_.staSetEncry(kParamQuery, &value), 0);
  // After a cancellation the client's link stays closed until open() searches again.
  EXPECT_FALSE(client_.linkOpen());
  ASSERT_EQ(open("ACCF23000001"), 0);
  EXPECT_EQ(client_.staSetEncry(kParamQuery, &value), 0);
}

TEST_F(AirTest, SocketDataGoesRawAndReceivedDataFollowsTheAnswer) {
  ASSERT_EQ(open("ACCF23000002"), 0);
  SocketRecord record{0, 0, "10.0.0.7", 0, 80, 0};
  ASSERT_EQ(client_.staSkct(&record), 0);
  // staSkct writes the assigned socket number back into the protocol field.
  const int socket = record.protocol;
  int sent = 0;
  ASSERT_EQ(client_.staSksnd(socket, 5, "hello", &sent), 0);
  std::string got;
  // The module records the sent bytes on its own thread, so this polls for up to about half a
  // second.
  for (int i = 0; i < 100 && got != "hello"; ++i) {
    service_.withModule("ACCF23000002", [&](modsim::AtModule& m) { got = m.actions().sockets().at(socket).sent; });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(got, "hello");
  const std::vector<std::string> d = service_.datagrams();
  // Socket data travels as a raw command frame carrying the data itself.
  EXPECT_NE(std::find(d.begin(), d.end(), air::CommandFrame(mac("ACCF23000002"), kPass, true, "hello")), d.end());
  service_.withModule("ACCF23000002", [&](modsim::AtModule& m) { m.actions().pushSocketData(socket, "world!"); });
  char buffer[16];
  int received = 0;
  // The pushed bytes follow the receive answer in the same message.
  ASSERT_EQ(client_.staSkrcv(socket, 16, buffer, sizeof buffer, &received), 0);
  EXPECT_EQ(std::string(buffer, received), "world!");
}

TEST_F(AirTest, MissingServiceModuleAndRefusedEvents) {
  // Nothing listens on this path.
  auto nowhere = std::make_shared<WirelessLink>("/tmp/torvix-no-such-service.sock");
  // Opening a service that does not exist gives kAtInvalidHandle, while the work-enable call on
  // the same link still returns 0.
  EXPECT_EQ(nowhere->staWirelessOpen(), kAtInvalidHandle);
  EXPECT_EQ(nowhere->staWlWorkEnable(10), 0);
  // An unknown MAC and a module with another password both end with kAtInvalidHandle.
  EXPECT_EQ(OpenAirModule(client_, link_, mac("ACCF230000FF"), {1, 6}), kAtInvalidHandle);
  EXPECT_EQ(OpenAirModule(client_, link_, mac("ACCF23000004"), {11}), kAtInvalidHandle);  // wrong password
  // When the service refuses registrations, the link opens but the event channel fails with
  // kAtEventsFailed, and the link is not open afterwards.
  service_.refuseRegistrations(true);
  ASSERT_EQ(link_->staWirelessOpen(), 0);
  EXPECT_EQ(link_->staWirelessEventOpen(), kAtEventsFailed);
  EXPECT_FALSE(link_->isOpen());
}

}  // namespace
