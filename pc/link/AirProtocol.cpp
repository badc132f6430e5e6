/*
 * Builds the wireless link's control frames as little-endian byte strings and decodes what the
 * service sends back. Every frame starts with the 4-byte type word from typed(), and its fixed
 * fields follow in a set order. On the reading side, MessageFromBuffer takes the message out of a
 * read reply. ParseSearchResult lists the MACs of a search result, and AnswerMessageToText turns a
 * module's answer into the serial link's text form for ParseTextAnswer. All functions are pure and
 * share no state.
 */
#include "AirProtocol.h"
#include "Numbers.h"

#include <algorithm>
#include <cstdio>

namespace torvix::link::air {

namespace {

// Appends the low `bytes` bytes of value, least significant first; for example 0xFF01 with 4 bytes
// gives 01 FF 00 00.
void putLe(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

template <std::size_t N>
void putBytes(std::string& out, const std::array<std::uint8_t, N>& bytes) {
  out.append(reinterpret_cast<const char*>(bytes.data()), N);
}

// The 4-byte type word that opens every frame; CodeDatagram also uses it to send a control code
// alone.
std::string typed(std::uint32_t type) {
  std::string frame;
  putLe(frame, type, 4);
  return frame;
}

}  // namespace

// Returns an empty string when data is too long for the 16-bit length field; the largest accepted
// data, kMaxCommandData bytes, gives a length of 0xFFFF. Layout: type, length, MAC, password, one
// raw-data flag byte (1 or 0), then the data.
std::string CommandFrame(const Mac& mac, const Password& password, bool rawData, std::string_view data) {
  if (data.size() > kMaxCommandData) return {};
  std::string frame = typed(kCommandFrame);
  putLe(frame, static_cast<std::uint32_t>(data.size() + 7), 2);
  putBytes(frame, mac);
  putBytes(frame, password);
  frame.push_back(rawData ? 1 : 0);
  frame.append(data);
  return frame;
}

// Layout: type, a zero 16-bit length word, then the module's MAC.
std::string AnswerRequestFrame(const Mac& mac) {
  std::string frame = typed(kAnswerRequestFrame);
  putLe(frame, 0, 2);
  putBytes(frame, mac);
  return frame;
}

std::string PollFrame() { return typed(kPollFrame); }

// Layout: type, a 4-byte channel, password, then the target MAC.
std::string SearchFrame(std::uint32_t channel, const Password& password, const Mac& target) {
  std::string frame = typed(kSearchFrame);
  putLe(frame, channel, 4);
  putBytes(frame, password);
  putBytes(frame, target);
  return frame;
}

std::string SearchStopFrame() { return typed(kSearchStopFrame); }

std::string WorkEnableFrame(std::uint8_t value) {
  std::string frame = typed(kWorkEnableFrame);
  frame.push_back(static_cast<char>(value));
  return frame;
}

std::string WorkDisableFrame() { return typed(kWorkDisableFrame); }

// The 16-bit channel is followed by two zero bytes, so the field takes 4 bytes.
std::string SetChannelFrame(std::uint16_t channel) {
  std::string frame = typed(kSetChannelFrame);
  putLe(frame, channel, 2);
  putLe(frame, 0, 2);
  return frame;
}

std::string CodeDatagram(std::uint32_t code) { return typed(code); }

// The guard is written as a subtraction, so offset + 4 cannot overflow. Bytes are folded from the
// highest one down; for example 10 20 22 00 reads as 0x222010.
std::uint32_t ReadLe32(std::string_view bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 4) return 0;
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
  return v;
}

// The message is cleared first, so a caller sees an empty view on failure. The view points into
// buffer, which must outlive it. When L exceeds what came back, the message is cut: L = 100 with
// 10 bytes after the length word gives 10 bytes.
bool MessageFromBuffer(std::string_view buffer, std::string_view& message) {
  message = {};
  if (buffer.size() < 4) return false;
  const std::uint32_t length = ReadLe32(buffer, 0);
  if (length == 0) return false;
  message = buffer.substr(4, std::min<std::size_t>(length, buffer.size() - 4));
  return !message.empty();
}

// The message needs at least 8 bytes (a word and a count) and a non-zero first word. It also must
// not start like a text answer ("+OK", one byte then "+OK", or "+ERR"), so an answer is never
// taken for a result.
bool LooksLikeSearchResult(std::string_view message) {
  return message.size() >= 8 && ReadLe32(message, 0) != 0 && message.substr(0, 3) != "+OK" &&
         message.substr(1, 3) != "+OK" && message.substr(0, 4) != "+ERR";
}

std::vector<Mac> ParseSearchResult(std::string_view message) {
  std::vector<Mac> found;
  if (!LooksLikeSearchResult(message)) return found;
  const std::uint32_t count = ReadLe32(message, 4);
  // A count of 85 or more rejects the whole message, not just the surplus entries.
  if (count >= kMaxSearchResults) return found;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Entry i sits at 8 + 6i; for example i = 2 covers bytes 22 to 27. When the count claims more
    // entries than the bytes hold, the loop stops after the last whole MAC.
    const std::size_t at = 8 + 6 * static_cast<std::size_t>(i);
    if (at + 6 > message.size()) break;
    Mac mac;
    std::copy_n(reinterpret_cast<const std::uint8_t*>(message.data() + at), 6, mac.begin());
    if (std::all_of(mac.begin(), mac.end(), [](std::uint8_t b) { return b == 0; })) continue;
    // A MAC seen before is skipped, so the list keeps first-seen order without duplicates.
    if (std::find(found.begin(), found.end(), mac) == found.end()) found.push_back(mac);
  }
  return found;
}

std::string AnswerMessageToText(std::string_view message) {
  // One byte is dropped only when the message does not already start with "+OK".
  if (message.substr(0, 3) != "+OK" && message.substr(1, 3) == "+OK") message.remove_prefix(1);
  // A message that already holds the text terminator is returned unchanged.
  if (message.find("\r\n\r\n") != std::string_view::npos) return std::string(message);
  const std::size_t end = message.find("\n\n");
  if (end == std::string_view::npos) {
    // No terminator: the whole message, without trailing NULs, is the answer.
    while (!message.empty() && message.back() == '\0') message.remove_suffix(1);
    return std::string(message) + "\r\n\r\n";
  }
  // The NUL after "\n\n" is skipped, so the leftover starts at the next real byte; for example
  // "+OK=1\n\n\0X" becomes "+OK=1\r\n\r\nX".
  std::string_view rest = message.substr(end + 2);
  if (!rest.empty() && rest.front() == '\0') rest.remove_prefix(1);
  return std::string(message.substr(0, end)) + "\r\n\r\n" + std::string(rest);
}

Answer ParseAnswerMessage(std::string_view message) { return ParseTextAnswer(AnswerMessageToText(message)); }

bool ParseMac(std::string_view text, Mac& mac) { return text::hexBytes(text, mac.data(), mac.size()); }

std::string FormatMac(const Mac& mac) {
  // 13 bytes hold twelve uppercase hex digits and the NUL.
  char text[13];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

}  // namespace torvix::link::air
