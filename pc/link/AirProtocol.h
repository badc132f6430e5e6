// What the tool and the wireless link service say to each other, as a pure
// codec: the control frames (one datagram each, little-endian, byte for byte),
// the service's notifications, the message read (request and reply), and the
// two kinds of message: a module's answer and a search result.
//
// Datagrams on the service socket:
//   tool -> service   a control frame (type 0xFF01-0xFF07 or 0xF000);
//                     a 4-byte code: 0x222028 or 0x222018 registers for the
//                     "message waiting" or "link cancelled" notification,
//                     0x222010 asks for one waiting message.
//   service -> tool   the 4-byte code 0x222028 or 0x222018 alone: the
//                     notification; 0x222028/0x222018 followed by a 4-byte
//                     status (0 accepted): the registration's reply;
//                     0x222010 followed by the message buffer (a 32-bit
//                     length L, 0 when nothing waits, and the message).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "AtProtocol.h"

namespace torvix::link::air {

using Mac = std::array<std::uint8_t, 6>;
using Password = std::array<std::uint8_t, 6>;

enum FrameType : std::uint32_t {
  kCommandFrame = 0xFF01,        // a request (or raw data) for one module
  kAnswerRequestFrame = 0xFF02,  // ask for the module's answer
  kPollFrame = 0xFF03,           // poll for pending messages
  kSearchFrame = 0xFF04,         // search one channel
  kSearchStopFrame = 0xFF05,
  kWorkEnableFrame = 0xFF06,
  kWorkDisableFrame = 0xFF07,
  kSetChannelFrame = 0xF000,
};

enum ControlCode : std::uint32_t {
  kReadMessageCode = 0x222010,
  kCancelEventCode = 0x222018,
  kMessageEventCode = 0x222028,
};

// Work values the tool enters the working state with.
enum WorkValue : int {
  kWorkParameters = 0,
  kWorkSearch = 10,
  kWorkFirstExchange = 20,
  kWorkSystemPages = 204,
  kWorkSwitch = 241,
  kWorkRetryPoll = 250,
  kWorkPageActions = 251,
};

constexpr Mac kAnyMac = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::size_t kMessageBufferBytes = 2048;
// A search result lists fewer than this many modules.
constexpr std::uint32_t kMaxSearchResults = 85;

// Control frames. The command frame's data is at most kMaxCommandData bytes
// (its 16-bit length field holds n + 7).
constexpr std::size_t kMaxCommandData = 0xFFFF - 7;
std::string CommandFrame(const Mac& mac, const Password& password, bool rawData, std::string_view data);
std::string AnswerRequestFrame(const Mac& mac);
std::string PollFrame();
std::string SearchFrame(std::uint32_t channel, const Password& password, const Mac& target);
std::string SearchStopFrame();
std::string WorkEnableFrame(std::uint8_t value);
std::string WorkDisableFrame();
std::string SetChannelFrame(std::uint16_t channel);
std::string CodeDatagram(std::uint32_t code);

std::uint32_t ReadLe32(std::string_view bytes, std::size_t offset);  // 0 past the end

// The message inside a read reply's buffer. L is bounded by the bytes that
// actually came back: a longer L gives only what is there. False when the
// buffer is shorter than its length word or L is 0 (nothing waiting).
bool MessageFromBuffer(std::string_view buffer, std::string_view& message);

// A search result message: a non-zero word, a count c below 85, c MACs.
// Returns the MACs listed, without the all-zero address; none when the
// message is not a search result or its count is 85 or more.
std::vector<Mac> ParseSearchResult(std::string_view message);
bool LooksLikeSearchResult(std::string_view message);

// A module's answer message as the text answer of the serial link: one
// leading character before "+OK" is dropped, the driver terminator "\n\n"
// (with its NUL) becomes "\r\n\r\n", bytes after it are kept (leftover).
std::string AnswerMessageToText(std::string_view message);

// The answer of a message (AnswerMessageToText, then the text answer parser).
Answer ParseAnswerMessage(std::string_view message);

// "ACCF23000001" <-> six bytes.
bool ParseMac(std::string_view text, Mac& mac);
std::string FormatMac(const Mac& mac);

}  // namespace torvix::link::air
