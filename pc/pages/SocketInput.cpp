/*
 * Checks the socket dialogs' text fields and turns them into the values the commands take. Each
 * check returns the first SocketInputError it finds, and SocketInputMessage gives that error's
 * text in the chosen language. Numbers pass only when from_chars consumes the whole text without
 * overflow. CheckSocketForm fills a local record and copies it to the caller only after every
 * field passed, so a failed check leaves the caller's record untouched. Send data is either
 * decoded from hexadecimal pairs or taken as text. ReceivedView formats received bytes again on
 * each call.
 */
#include "SocketInput.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace torvix::pages {

namespace {

// A whole decimal number of `text`; false for anything else.
bool ParseDecimal(std::string_view text, long long& value) {
  if (text.empty()) return false;
  // from_chars rejects leading blanks and '+' and reports overflow through ec. The end test then
  // rejects trailing text such as "12a".
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

bool InRange(std::string_view text, long long low, long long high, long long& value) {
  return ParseDecimal(text, value) && value >= low && value <= high;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const char* SocketInputMessage(SocketInputError error, Language language) {
  switch (error) {
    case SocketInputError::SocketNumber:
      return Bilingual{"请输入正确的socket号!", "Please input the right socket number!"}.in(language);
    case SocketInputError::Timeout:
      return Bilingual{"请输入正确的连接超时时间！", "Please input the right connect overtime time !"}.in(language);
    case SocketInputError::ServerAddress:
      return Bilingual{"请输入服务器地址！", "Please input the server address !"}.in(language);
    case SocketInputError::Port:
      return Bilingual{"请输入正确的端口号(1-65535)！", "Please input the right socket(1-65535) !"}.in(language);
    case SocketInputError::TooMuchData:
      return Bilingual{"发送数据个数需要小于500!", "Send data number need less than 500!"}.in(language);
    case SocketInputError::NoData:
      return Bilingual{"请输入正确的发送数据!", "Please input the send data number!"}.in(language);
    case SocketInputError::NoReceiveCount:
      return Bilingual{"请输入接收数据个数!", "Please input the receive data number!"}.in(language);
    case SocketInputError::None:
      break;
  }
  // None, and any value outside the listed cases, gives an empty text.
  return "";
}

SocketInputError ParseSocketNumber(std::string_view text, int& socket) {
  long long value = 0;
  if (!InRange(text, 1, kMaxSocketNumber, value)) return SocketInputError::SocketNumber;
  socket = static_cast<int>(value);
  return SocketInputError::None;
}

SocketInputError CheckSocketForm(const SocketForm& form, link::SocketRecord& record) {
  link::SocketRecord out{};
  out.protocol = form.protocol;
  // EffectiveRole turns UDP into a client, so UDP never takes the timeout branch.
  out.mode = EffectiveRole(form.protocol, form.role);
  long long value = 0;
  // A server (mode 1) needs a timeout of 0..10000000; a client needs a server address instead.
  if (out.mode == 1) {
    if (!InRange(form.timeout, 0, kMaxConnectTimeout, value)) return SocketInputError::Timeout;
    out.timeout = static_cast<int>(value);
  } else {
    if (form.address.empty()) return SocketInputError::ServerAddress;
    // The address must leave one byte free: out was zeroed, so a shorter copy stays terminated.
    if (form.address.size() >= sizeof out.host) return SocketInputError::ServerAddress;
    std::memcpy(out.host, form.address.data(), form.address.size());
  }
  if (!InRange(form.port, 1, 65535, value)) return SocketInputError::Port;
  out.port = static_cast<int>(value);
  // Only a client's local port must be 1..65535.
  if (out.mode == 0) {
    if (!InRange(form.localPort, 1, 65535, value)) return SocketInputError::Port;
    out.localPort = static_cast<int>(value);
  } else {
    // A server's local port is taken as it is (the dialog shows "0").
    out.localPort = ParseDecimal(form.localPort, value) ? static_cast<int>(value) : 0;
  }
  record = out;
  return SocketInputError::None;
}

std::string HexPairsToBytes(std::string_view text, std::size_t limit) {
  std::string bytes;
  std::size_t i = 0;
  // Testing size <= limit lets one byte beyond the limit through: with limit 500 it stops at 501,
  // which CheckSendForm reports as TooMuchData.
  while (i < text.size() && bytes.size() <= limit) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    const int high = HexDigit(text[i]);
    // A non-hex character or a single last digit ends the decoding; the bytes decoded so far are
    // kept.
    if (high < 0 || i + 1 >= text.size()) break;
    const int low = HexDigit(text[i + 1]);
    if (low < 0) break;
    // "0a" gives high 0 and low 10, so the byte is 0x0A.
    bytes += static_cast<char>(high << 4 | low);
    i += 2;
  }
  return bytes;
}

SocketInputError CheckSendForm(std::string_view number, std::string_view data, bool hex, int& socket,
                               std::string& bytes) {
  if (const auto error = ParseSocketNumber(number, socket); error != SocketInputError::None) return error;
  bytes = hex ? HexPairsToBytes(data) : std::string(data);
  // The size is checked before emptiness. Hex text that starts with a non-hex character decodes to
  // nothing and gives NoData.
  if (bytes.size() > kMaxSocketData) return SocketInputError::TooMuchData;
  if (bytes.empty()) return SocketInputError::NoData;
  return SocketInputError::None;
}

SocketInputError CheckReceiveForm(std::string_view number, std::string_view count, int& socket, int& length) {
  if (const auto error = ParseSocketNumber(number, socket); error != SocketInputError::None) return error;
  long long value = 0;
  // "0", "-3" and "abc" all give NoReceiveCount; only counts above 500 give TooMuchData.
  if (!ParseDecimal(count, value) || value <= 0) return SocketInputError::NoReceiveCount;
  if (value > static_cast<long long>(kMaxSocketData)) return SocketInputError::TooMuchData;
  length = static_cast<int>(value);
  return SocketInputError::None;
}

std::string ReceivedView(std::string_view bytes, bool hex) {
  std::string out;
  const std::size_t shown = std::min(bytes.size(), kMaxSocketData);
  for (std::size_t i = 0; i < shown; ++i) {
    if (hex) {
      char pair[4];
      // Four bytes hold two digits, the space and the terminator.
      std::snprintf(pair, sizeof pair, "%02x ", static_cast<unsigned char>(bytes[i]));
      out += pair;
    } else {
      out += bytes[i];
    }
    // A line break follows bytes 20, 40 and so on, because it is tested on i + 1.
    if ((i + 1) % 20 == 0) out += "\r\n";
  }
  return out;
}

}  // namespace torvix::pages
