/*
 * Implements the module link's request and answer codec. It maps verb identifiers to verb names
 * and binary codes, and builds a request in text form ("AT+VERB=args\r") or binary form. It wraps
 * data in checksummed bridge frames and finds such frames in a received byte stream. It parses
 * answers ("+OK", "+OK=payload", "+ERR=-n", binary) and splits their payloads into fields. Bridge
 * frames flow from ScanBridgeFrame into InterpretBridgeFrame; a text stream goes through
 * TextAnswerCollector into ParseTextAnswer; a payload goes to SplitFields or CutField. The only
 * shared state is the counter in NextBridgeSequence.
 */
#include "AtProtocol.h"
#include "AtArguments.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "Log.h"

namespace {

// Pairs a result code with its message text in both languages.
struct ResultText {
  int code;
  torvix::Bilingual text;
};

constexpr ResultText kResultTexts[] = {
    {1, {"命令无效！", "command is not available!"}},
    {2, {"命令不支持！", "command not support!"}},
    {3, {"操作符无效！", "operators is invalid!"}},
    {4, {"参数无效！", "parameters is invalid!"}},
    {5, {"使用了禁止的操作符!", "using a forbidden operators!"}},
    {6, {"内存不足！", "memory is out!"}},
    {7, {"flash出错！", "flash error!"}},
    {8, {"正在扫描！", "scaning！"}},
    {10, {"加入网络失败！", "connect to the network failure!"}},
    {11, {"无可用socket！", "no valid socket!"}},
    {12, {"无效的socket号！", "invalid socket number!"}},
    {13, {"连接失败！", "connection failure!"}},
    {100, {"未定义错误！", "undefined error!"}},
    {201, {"无响应！", "no response!"}},
    {202, {"与模块的连接已断开！", "the link to the module is lost!"}},
    {203, {"无效的句柄！", "invalid handle!"}},
    {204, {"串口发送失败！", "serial send failed!"}},
    {255, {"命令返回出错！", "command returns error!"}},
};

}  // namespace

// Searches kResultTexts in order. A code not listed is formatted as a number instead; for example
// 42 in English gives "Error code is: 42 ", trailing blank included.
std::string ErrorCodeText(int code, torvix::Language language) {
  for (const ResultText& entry : kResultTexts) {
    if (entry.code == code) return entry.text.in(language);
  }
  char text[64];
  if (language == torvix::kEnglish) {
    std::snprintf(text, sizeof text, "Error code is: %d ", code);
  } else {
    std::snprintf(text, sizeof text, "错误代码为：%d", code);
  }
  return text;
}

namespace torvix::link {

namespace {

struct VerbEntry {
  const char* text;
  // A binary code of -1 makes BuildRequest refuse the binary form for that verb.
  int binaryCode;  // -1: none
};

// Indexed by verb index; the comment gives the identifier that maps to it.
constexpr VerbEntry kVerbs[kVerbCount] = {
    {"WJOIN", 0x20},  // 0 id 0x00
    {"WLEAV", 0x21},  // 1 id 0x01
    {"WSCAN", 0x22},  // 2 id 0x02
    {"SKCT", 0x28},  // 3 id 0x03
    {"SKSND", 0x00},  // 4 id 0x04
    {"SKRCV", 0x00},  // 5 id 0x05
    {"SKSTT", 0x29},  // 6 id 0x06
    {"SKCLS", 0x2A},  // 7 id 0x07
    {"WPSST", 0x24},  // 8 id 0x08
    {"", 0x00},  // 9 id 0x10
    {"Z", 0x01},  // 10 id 0x11
    {"E", 0x00},  // 11 id 0x12
    {"ENTS", 0x02},  // 12 id 0x13
    {"ENTM", 0x00},  // 13 id 0x14
    {"RSTF", 0x03},  // 14 id 0x15
    {"PMTF", 0x04},  // 15 id 0x16
    {"IOC", 0x05},  // 16 id 0x17
    {"SSID", 0x41},  // 17 id 0x80
    {"BSSID", 0x44},  // 18 id 0x81
    {"CHL", 0x46},  // 19 id 0x82
    {"CHLL", 0x00},  // 20 id 0x83
    {"ENCRY", 0x43},  // 21 id 0x84
    {"KEY", 0x42},  // 22 id 0x85
    {"WPRT", 0x40},  // 23 id 0x86
    {"WBGR", 0x48},  // 24 id 0x87
    {"NIP", 0x60},  // 25 id 0x88
    {"UART", 0x65},  // 26 id 0x89
    {"ATM", 0x61},  // 27 id 0x8A
    {"ATRM", 0x62},  // 28 id 0x8B
    {"WATC", 0x49},  // 29 id 0x8C
    {"ATPT", 0x00},  // 30 id 0x8D
    {"ATLT", 0x66},  // 31 id 0x8E
    {"ESPC", 0x00},  // 32 id 0x8F
    {"ESPT", 0x00},  // 33 id 0x90
    {"WEBS", 0x00},  // 34 id 0x91
    {"IOM", 0x00},  // 35 id 0x92
    {"CMDM", 0x00},  // 36 id 0x93
    {"WARM", 0x4B},  // 37 id 0x94
    {"WARC", 0x00},  // 38 id 0x95
    {"QMAC", 0x06},  // 39 id 0x96
    {"QVER", 0x07},  // 40 id 0x97
    {"LKSTT", 0x23},  // 41 id 0x98
    {"PASS", 0x6B},  // 42 id 0x99
    {"PPPUSER", 0x00},  // 43 id 0x9A
    {"PPPPASS", 0x00},  // 44 id 0x9B
    {"IGMPIP", 0x00},  // 45 id 0x9C
    {"AODCFG", 0x00},  // 46 id 0x9D
    {"BRDSSID", 0x45},  // 47 id 0x9E
    {"DNS", 0x67},  // 48 id 0x9F
    {"WPSM", 0x4A},  // 49 id 0xA0
    {"WREG", 0x47},  // 50 id 0xA1
    {"WWPS", 0x4C},  // 51 id 0xA2
    {"DDNS", 0x68},  // 52 id 0xA3
    {"UPNP", 0x69},  // 53 id 0xA4
    {"DNAME", 0x6A},  // 54 id 0xA5
    {"AOLM", 0x63},  // 55 id 0xA6
    {"PORTM", 0x64},  // 56 id 0xA7
    {"&UPDM", 0xF7},  // 57 id 0x40
    {"&UPDD", 0xF8},  // 58 id 0x41
    {"&LPCHL", 0x00},  // 59 id 0x42
    {"&LPTSTR", 0x00},  // 60 id 0x43
    {"&LPTSTP", 0x00},  // 61 id 0x44
    {"&UPDP", 0x00},  // 62 id 0x45
    {"APSSID", 0x00},  // 63 id 0x46
    {"APCHL", -1},  // 64 id 0x47
    {"APENCRY", -1},  // 65 id 0x48
    {"APKEY", -1},  // 66 id 0x49
    {"APWBGR", -1},  // 67 id 0x4A
    {"APNIP", -1},  // 68 id 0x4B
    {"APLKSTT", -1},  // 69 id 0x4C
};

constexpr std::string_view kTerminator{"\r\n\r\n", 4};
// The length is given because the third byte is a NUL, which a plain C string would end at.
constexpr std::string_view kDriverTerminator{"\n\n\0", 3};

}  // namespace

// Four identifier ranges map to consecutive blocks of kVerbs: 0x82 gives (0x02) + 17 = 19, "CHL";
// 0x45 gives 5 + 57 = 62, "&UPDP". Identifiers from 0x20 to 0x3F, negative ones and the escape
// identifier give -1, as does any index at or past kVerbCount.
int VerbIndex(int identifier) {
  if (identifier == kEscapeIdentifier) return -1;
  int index = -1;
  if (identifier >= 0x00 && identifier <= 0x0F) {
    index = identifier;
  } else if (identifier >= 0x10 && identifier <= 0x1F) {
    index = (identifier & 0x0F) + 9;
  } else if (identifier >= 0x80 && identifier <= 0xFF) {
    index = (identifier & 0x7F) + 17;
  } else if (identifier >= 0x40 && identifier <= 0x7F) {
    index = (identifier & 0x3F) + 57;
  }
  return index < kVerbCount ? index : -1;
}

// Out-of-range indexes give nullptr here and -1 from VerbBinaryCode.
const char* VerbText(int index) {
  if (index < 0 || index >= kVerbCount) return nullptr;
  return kVerbs[index].text;
}

int VerbBinaryCode(int index) {
  if (index < 0 || index >= kVerbCount) return -1;
  return kVerbs[index].binaryCode;
}

// ---------------------------------------------------------------------------
// Requests

int CheckTextValue(std::string_view value, bool quoted) {
  // CR, LF and NUL are refused anywhere, since CR ends a text request. A '"' is refused in a value
  // that goes inside quotes, since it would close the field early.
  for (char c : value) {
    if (c == '\r' || c == '\n' || c == '\0') return kAtInvalidParameters;
    if (quoted && c == '"') return kAtInvalidParameters;
  }
  return kAtOk;
}

// True when the double quotes of a text argument list all open or close a
// field, so the module sees the fields the operation formatted.
bool QuotesDelimitFields(std::string_view arguments) {
  std::size_t i = 0;
  // A leading '!' of the save form is skipped before the check.
  if (!arguments.empty() && arguments[0] == '!') i = 1;
  bool fieldStart = true;
  for (; i < arguments.size(); ++i) {
    const char c = arguments[i];
    if (c == ',') {
      fieldStart = true;
      continue;
    }
    // A quote must open a field, have a closing quote, and be followed by a comma or the end. i
    // then jumps to the closing quote, so commas inside it are not taken as separators. For
    // example `1,"a,b",2` passes, while `a"b"` and `"a"b` fail.
    if (c == '"') {
      if (!fieldStart) return false;
      const std::size_t close = arguments.find('"', i + 1);
      if (close == std::string_view::npos) return false;
      if (close + 1 < arguments.size() && arguments[close + 1] != ',') return false;
      i = close;
    }
    fieldStart = false;
  }
  return true;
}

int BuildRequest(const Command& command, FrameMode mode, std::string& request) {
  request.clear();
  // The escape request is "+++" with no CR after it.
  if (command.identifier == kEscapeIdentifier) {
    request = "+++";
    return kAtOk;
  }
  const int index = VerbIndex(command.identifier);
  // An unknown verb or over-long arguments give kAtSendFailed in either form.
  if (index < 0 || command.arguments.size() > kMaxArguments) return kAtSendFailed;
  const bool hasArguments = !command.arguments.empty();

  if (mode == FrameMode::Binary) {
    const int code = VerbBinaryCode(index);
    if (code < 0) return kAtSendFailed;
    // Bit 0 marks arguments and bit 1 marks a save; for example a save with arguments gives 0x03.
    const char flags = hasArguments ? (command.save ? 0x03 : 0x01) : (command.save ? 0x02 : 0x00);
    request.reserve(4 + command.arguments.size());
    // Binary layout: 0x01, the verb's code, 0x00, the flags, then the raw arguments, which are not
    // checked for line breaks or quotes.
    request.push_back(0x01);
    request.push_back(static_cast<char>(code));
    request.push_back(0x00);
    request.push_back(flags);
    request += command.arguments;
    return kAtOk;
  }

  if (hasArguments) {
    const std::string_view arguments = command.arguments;
    if (arguments.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos ||
        !QuotesDelimitFields(arguments)) {
      return kAtInvalidParameters;
    }
  }
  // For example identifier 0x82 with arguments "6" gives "AT+CHL=6\r". The save flag is not
  // encoded in the text form.
  request = "AT+";
  request += kVerbs[index].text;
  if (hasArguments) {
    request += '=';
    request += command.arguments;
  }
  request += '\r';
  return kAtOk;
}

// ---------------------------------------------------------------------------
// Bridge frames

std::uint8_t NextBridgeSequence() {
  // The relaxed atomic counter gives distinct values across threads, and the cast wraps it to 0
  // after 255.
  static std::atomic<unsigned> counter{0};
  return static_cast<std::uint8_t>(counter.fetch_add(1, std::memory_order_relaxed));
}

namespace {

std::uint8_t ByteAt(std::string_view bytes, std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); }

// Sum of the bytes modulo 256, used as the checksum of a frame's data.
std::uint8_t SumOf(std::string_view bytes) {
  unsigned sum = 0;
  for (char c : bytes) sum += static_cast<std::uint8_t>(c);
  return static_cast<std::uint8_t>(sum);
}

// For example 13 becomes 16 and 16 stays 16.
std::size_t RoundUpTo4(std::size_t n) { return (n + 3) & ~static_cast<std::size_t>(3); }

std::size_t HeaderSizeOf(std::uint8_t type, std::uint8_t infoByte) {
  // The long header applies only to socket data whose info byte has 01 in its top two bits.
  const bool longHeader = type == static_cast<std::uint8_t>(BridgeFrameType::SocketData) && (infoByte >> 6) == 1;
  return longHeader ? kBridgeLongHeader : kBridgeHeader;
}

}  // namespace

// Layout: magic, type, length high and low, sequence, 0, socket byte (socket data only), then a
// header checksum, the sum of bytes 1 to 4. Then come the data, its byte sum, and zero padding to
// a multiple of 4. A frame larger than kMaxBridgeFrame gives an empty string.
std::string BuildBridgeFrame(BridgeFrameType type, std::string_view data, std::uint8_t sequence,
                             std::uint8_t socketByte) {
  const std::size_t total = RoundUpTo4(kBridgeHeader + data.size() + 1);
  if (total > kMaxBridgeFrame) return {};
  std::string frame;
  frame.reserve(total);
  const auto typeByte = static_cast<std::uint8_t>(type);
  const auto lengthHigh = static_cast<std::uint8_t>(data.size() >> 8);
  const auto lengthLow = static_cast<std::uint8_t>(data.size() & 0xFF);
  frame.push_back(static_cast<char>(kBridgeMagic));
  frame.push_back(static_cast<char>(typeByte));
  frame.push_back(static_cast<char>(lengthHigh));
  frame.push_back(static_cast<char>(lengthLow));
  frame.push_back(static_cast<char>(sequence));
  frame.push_back(0);
  frame.push_back(static_cast<char>(type == BridgeFrameType::SocketData ? socketByte : 0));
  frame.push_back(static_cast<char>((typeByte + lengthHigh + lengthLow + sequence) & 0xFF));
  frame += data;
  frame.push_back(static_cast<char>(SumOf(data)));
  frame.resize(total, '\0');
  return frame;
}

// The length is a big-endian 16-bit field at bytes 2 and 3. The result is 0 while the header is
// not complete.
std::size_t BridgeFrameSize(std::string_view header) {
  if (header.size() < kBridgeHeader) return 0;
  const std::size_t length = (static_cast<std::size_t>(ByteAt(header, 2)) << 8) | ByteAt(header, 3);
  return RoundUpTo4(length + HeaderSizeOf(ByteAt(header, 1), ByteAt(header, 6)) + 1);
}

// Reports how many leading bytes the caller may drop (consumed) and, with status Frame, the first
// whole frame. Bytes before a magic byte are junk. A partial frame is kept by stopping consumed at
// its magic byte.
BridgeScan ScanBridgeFrame(std::string_view bytes) {
  BridgeScan scan;
  std::size_t start = 0;
  while (true) {
    start = bytes.find(static_cast<char>(kBridgeMagic), start);
    if (start == std::string_view::npos) {
      scan.consumed = bytes.size();  // all junk
      return scan;
    }
    const std::string_view candidate = bytes.substr(start);
    if (candidate.size() < kBridgeHeader) {
      scan.consumed = start;
      return scan;
    }
    const unsigned headerSum = ByteAt(candidate, 1) + ByteAt(candidate, 2) + ByteAt(candidate, 3) + ByteAt(candidate, 4);
    if ((headerSum & 0xFF) != ByteAt(candidate, 7)) {
      // The header checksum is tried on every magic byte, so a 0xAA inside junk or data is passed
      // over.
      ++start;  // not a frame start: resynchronise on the next 0xAA
      continue;
    }
    const std::size_t total = BridgeFrameSize(candidate);
    const std::size_t length = (static_cast<std::size_t>(ByteAt(candidate, 2)) << 8) | ByteAt(candidate, 3);
    const std::size_t headerSize = HeaderSizeOf(ByteAt(candidate, 1), ByteAt(candidate, 6));
    if (total > kMaxBridgeFrame) {
      scan.status = BridgeScanStatus::Corrupt;
      // Only the magic byte is consumed, so the next scan searches again from the byte after it.
      scan.consumed = start + 1;
      return scan;
    }
    if (candidate.size() < total) {
      scan.consumed = start;
      return scan;
    }
    // frame.data is a view into bytes and stays valid only while the caller's buffer is unchanged.
    const std::string_view data = candidate.substr(headerSize, length);
    if (SumOf(data) != ByteAt(candidate, headerSize + length)) {
      scan.status = BridgeScanStatus::Corrupt;
      scan.consumed = start + 1;
      return scan;
    }
    scan.status = BridgeScanStatus::Frame;
    scan.consumed = start + total;
    scan.frame.type = ByteAt(candidate, 1);
    scan.frame.sequence = ByteAt(candidate, 4);
    scan.frame.infoByte = ByteAt(candidate, 6);
    scan.frame.data = data;
    return scan;
  }
}

// ---------------------------------------------------------------------------
// Answers

bool TextAnswerComplete(std::string_view received) {
  return received.size() >= 4 && received.find(kTerminator) != std::string_view::npos;
}

bool TextAnswerCollector::add(std::string_view chunk) {
  const std::size_t before = buffer_.size();
  // The buffer never grows past kReceiveBuffer; bytes beyond it are dropped.
  buffer_.append(chunk.substr(0, kReceiveBuffer - before));
  if (!terminated_) {
    // Only the new bytes and the three before them can complete a terminator,
    // so byte-by-byte arrival stays linear.
    const std::size_t from = before < 3 ? 0 : before - 3;
    terminated_ = buffer_.find(kTerminator, from) != std::string::npos;
  }
  return complete();
}

void TextAnswerCollector::clear() {
  buffer_.clear();
  terminated_ = false;
}

bool TextAnswerCollector::complete() const {
  // An answer with no terminator still counts as complete once more than kForcedCompleteBytes
  // arrived.
  return hasTerminator() || buffer_.size() > kForcedCompleteBytes;
}

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Result code of "+ERR=-<digits>": the number, or 255 when there are no
// digits, too many of them, or the number is 0 (an error is never success).
int ErrorNumber(std::string_view afterMinus) {
  int value = 0;
  std::size_t digits = 0;
  while (digits < afterMinus.size() && afterMinus[digits] >= '0' && afterMinus[digits] <= '9') {
    // A tenth digit is refused, which keeps the value at or below 999999999, within int.
    if (digits == 9) return kAtBadAnswer;
    value = value * 10 + (afterMinus[digits] - '0');
    ++digits;
  }
  if (digits == 0 || value == 0) return kAtBadAnswer;
  return value;
}

// Parses one answer's text: everything up to and including its terminator
// (or all that arrived, when it has none).
Answer ParseAnswerText(std::string_view text) {
  // Text that starts with none of the known forms is returned with Answer's default result. A
  // leading "\r\n" before "+OK" is accepted. The payload keeps the terminator, which PayloadBody
  // later looks for.
  Answer answer;
  std::size_t okAt = std::string_view::npos;
  if (StartsWith(text, "+OK")) {
    okAt = 0;
  } else if (StartsWith(text, "\r\n+OK")) {
    okAt = 2;
  } else if (StartsWith(text, "+ERR=-")) {
    answer.result = ErrorNumber(text.substr(6));
    return answer;
  } else {
    return answer;
  }
  answer.result = kAtOk;
  const std::size_t afterOk = okAt + 3;
  if (afterOk < text.size() && text[afterOk] == '=') {
    const std::string_view payload = text.substr(afterOk + 1);
    if (payload.size() > kMaxPayload) {
      TLOG_INFO("answer payload of " << payload.size() << " bytes exceeds " << kMaxPayload);
      answer.result = kAtBadAnswer;
      return answer;
    }
    answer.payload.assign(payload);
  }
  return answer;
}

}  // namespace

Answer ParseTextAnswer(std::string_view received) {
  const std::size_t terminator = received.find(kTerminator);
  // The answer ends after the first terminator; bytes after it become the leftover, capped at
  // kMaxLeftover. For example "+OK=1\r\n\r\n+OK" gives payload "1\r\n\r\n" and leftover "+OK".
  const std::size_t end = terminator == std::string_view::npos ? received.size() : terminator + kTerminator.size();
  Answer answer = ParseAnswerText(received.substr(0, end));
  answer.leftover.assign(received.substr(end, kMaxLeftover));
  return answer;
}

namespace {

Answer BadAnswer(bool binary) {
  Answer answer;
  answer.binary = binary;
  return answer;
}

Answer ParseBinaryAnswer(std::string_view p) {
  if (p.size() < 4) {
    TLOG_INFO("binary answer of " << p.size() << " bytes is too short");
    return BadAnswer(true);
  }
  const std::uint8_t kind = ByteAt(p, 1);
  // A zero first byte is accepted only with one of the three listed kinds in byte 1.
  if (ByteAt(p, 0) == 0 && kind != 0xE2 && kind != 0xE3 && kind != 0xE7) {
    TLOG_INFO("unexpected binary answer: " << log::formatBytes(p, 32));
    return BadAnswer(true);
  }
  Answer answer;
  answer.binary = true;
  // A non-zero byte 2 is the module's result code, returned with no payload.
  if (ByteAt(p, 2) != 0) {
    answer.result = ByteAt(p, 2);
    return answer;
  }
  const std::string_view payload = p.substr(4);
  if (payload.size() > kMaxPayload) {
    TLOG_INFO("binary answer payload of " << payload.size() << " bytes exceeds " << kMaxPayload);
    return BadAnswer(true);
  }
  answer.result = kAtOk;
  answer.payload.assign(payload);
  return answer;
}

}  // namespace

// A frame with no data gives a default message. For socket data the socket is the low six bits of
// the info byte. socketLength keeps the full data length even when the copy is cut to
// kMaxSocketData. An unknown type gives a failed answer that is not marked binary.
BridgeMessage InterpretBridgeFrame(const BridgeFrame& frame) {
  BridgeMessage message;
  if (frame.data.empty()) return message;
  switch (frame.type) {
    case static_cast<std::uint8_t>(BridgeFrameType::Text):
      message.kind = BridgeContent::Answer;
      message.answer = ParseAnswerText(frame.data);
      return message;
    case static_cast<std::uint8_t>(BridgeFrameType::Binary):
      message.kind = BridgeContent::Answer;
      message.answer = ParseBinaryAnswer(frame.data);
      return message;
    case static_cast<std::uint8_t>(BridgeFrameType::SocketData):
      message.kind = BridgeContent::SocketData;
      message.socket = frame.infoByte & 0x3F;
      message.socketLength = frame.data.size();
      message.socketData.assign(frame.data.substr(0, kMaxSocketData));
      return message;
    default:
      TLOG_INFO("bridge frame of unknown type " << static_cast<int>(frame.type));
      message.kind = BridgeContent::Answer;
      message.answer = BadAnswer(false);
      return message;
  }
}

// ---------------------------------------------------------------------------
// Payload fields

bool PayloadBody(std::string_view payload, std::string_view& body, FieldTerminator terminator) {
  // The body is everything before the first terminator of the chosen kind; false when the payload
  // has none.
  const std::string_view mark = terminator == FieldTerminator::Text ? kTerminator : kDriverTerminator;
  const std::size_t end = payload.find(mark);
  if (end == std::string_view::npos) return false;
  body = payload.substr(0, end);
  return true;
}

// Quotes stay in the fields; UnquoteField removes them. For example `"a,b",c` splits into `"a,b"`
// and `c`. An empty body gives one empty field. A quote with no valid close is searched for commas
// from the field's start.
bool SplitFields(std::string_view payload, std::vector<std::string_view>& fields, FieldTerminator terminator) {
  fields.clear();
  std::string_view body;
  if (!PayloadBody(payload, body, terminator)) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t searchFrom = start;
    if (start < body.size() && body[start] == '"') {
      // A quoted field ends at a quote followed by a comma or the end.
      std::size_t close = body.find('"', start + 1);
      while (close != std::string_view::npos && close + 1 < body.size() && body[close + 1] != ',') {
        close = body.find('"', close + 1);
      }
      if (close != std::string_view::npos) searchFrom = close + 1;
    }
    const std::size_t comma = body.find(',', searchFrom);
    if (comma == std::string_view::npos) {
      fields.push_back(body.substr(start));
      return true;
    }
    fields.push_back(body.substr(start, comma - start));
    start = comma + 1;
  }
}

bool UnquoteField(std::string_view field, std::string_view& value) {
  // An unquoted field is returned as it is. An opening quote needs a matching last quote, so a
  // lone `"` fails.
  if (field.empty() || field.front() != '"') {
    value = field;
    return true;
  }
  if (field.size() < 2 || field.back() != '"') return false;
  value = field.substr(1, field.size() - 2);
  return true;
}

bool CopyField(std::string_view field, char* destination, std::size_t capacity) {
  if (destination == nullptr || capacity == 0) return false;
  // The destination is emptied first, so a failed copy leaves an empty string. A field that would
  // not leave room for the NUL is refused, not cut.
  destination[0] = '\0';
  if (field.size() >= capacity) return false;
  std::memcpy(destination, field.data(), field.size());
  destination[field.size()] = '\0';
  return true;
}

int CutField(std::string_view payload, char* destination, std::size_t capacity, FieldTerminator terminator) {
  // The whole body is taken as one field, then unquoted and copied. Any failed step gives
  // kAtBadAnswer and leaves the destination empty.
  if (destination != nullptr && capacity > 0) destination[0] = '\0';
  std::string_view body;
  std::string_view value;
  if (!PayloadBody(payload, body, terminator) || !UnquoteField(body, value) ||
      !CopyField(value, destination, capacity)) {
    return kAtBadAnswer;
  }
  return kAtOk;
}

}  // namespace torvix::link
