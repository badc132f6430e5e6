// The AT command language spoken with the modules, as a pure codec: command
// identifiers and verbs, request encodings (text, binary, raw), the 0xAA
// bridge frame, answer completeness and parsing, payload field cutting and the
// result codes with their texts. No I/O and no threads here.
//
// Byte buffers are std::string (binary-safe). Every parser takes a length and
// never reads past it; every output is bounded by the capacities below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Language.h"

// Result codes: 0 success; 1-13 and 100 come from the module ("+ERR=-<n>");
// the 2xx codes are the tool's own.
enum AtResult : int {
  kAtOk = 0,
  kAtInvalidParameters = 4,  // also used when a value cannot be sent safely
  kAtEventsFailed = 200,     // events or receive thread could not be created
  kAtNoResponse = 201,       // no complete answer before the time-out
  kAtLinkLost = 202,         // the link hung up (module unplugged or powered off)
  kAtInvalidHandle = 203,    // link could not be opened
  kAtSendFailed = 204,       // request could not be written (or not built)
  kAtRawWriteFailed = 241,   // raw data block could not be written
  kAtBadAnswer = 255,        // answer not recognised or malformed
};

// The text of a result code in a language, UTF-8. Codes without a text of
// their own give "错误代码为：<n>" / "Error code is: <n> ".
std::string ErrorCodeText(int code, torvix::Language language);

namespace torvix::link {

// --- Capacities -------------------------------------------------------------
constexpr std::size_t kMaxArguments = 1024;   // argument bytes of one command
constexpr std::size_t kReceiveBuffer = 8192;  // bytes collected for one answer
constexpr std::size_t kReadChunk = 2048;      // bytes asked for per read
// A text answer that has grown beyond this many bytes without its terminator
// is treated as complete and parsed from its start.
constexpr std::size_t kForcedCompleteBytes = 6144;
// The payload and the leftover of an answer hold whatever one answer's
// collection can bring: a scan of 50 networks is about 3 KB, and data that
// follows an answer in the same read (socket data) must not be cut off.
constexpr std::size_t kMaxPayload = kForcedCompleteBytes;  // payload of one answer
constexpr std::size_t kMaxLeftover = kReceiveBuffer;       // bytes kept after an answer
// Socket data handed to the console: at most this many bytes of a frame.
constexpr std::size_t kMaxSocketData = 1024;

// --- Identifiers and verbs --------------------------------------------------
constexpr int kEscapeIdentifier = 0xF1;  // "+++", no verb
constexpr int kPresenceIdentifier = 0x10;
constexpr int kVerbCount = 70;

enum class FrameMode : int { Text = 0, Binary = 1 };

// Verb-table index of a command identifier, from the four identifier ranges
// (0x00-0x0F, 0x10-0x1F, 0x40-0x7F, 0x80-0xFF). Returns -1 for 0xF1, for
// identifiers outside every range (0x20-0x3F, negative, above 0xFF) and for
// identifiers whose index falls beyond the table.
int VerbIndex(int identifier);

// Verb text of a table index ("" for the presence test at index 9);
// nullptr when the index is outside the table.
const char* VerbText(int index);

// Binary code of a table index; -1 when the verb has none (indexes 64-69 and
// indexes outside the table).
int VerbBinaryCode(int index);

// --- Requests ---------------------------------------------------------------
// One prepared command as the client holds it: identifier, argument bytes as
// the operation formatted them (text or binary form, "!" already in front for
// set-and-save in text form) and the save flag.
struct Command {
  int identifier = 0;
  std::string arguments;
  bool save = false;
};

// Refuses a text value that would break the request it goes into: CR or LF
// (ends the request early at the module), NUL, and, when the value is written
// between double quotes, a double quote. Returns 0, or kAtInvalidParameters.
// Operations call this for every user-supplied text before formatting it.
int CheckTextValue(std::string_view value, bool quoted);

// Builds the request bytes of a command:
//  - identifier 0xF1: "+++" (no terminator);
//  - text mode: "AT+" verb ["=" arguments] "\r";
//  - binary mode: 01 <code> 00 <flags> arguments, flags 0x03/0x01 with
//    arguments (save/not), 0x02/0x00 without.
// Text arguments are checked as a whole: CR, LF or NUL anywhere, or a double
// quote that neither opens a field (after "," or at the start, after an
// optional leading "!") nor closes one (before "," or the end), give
// kAtInvalidParameters and no bytes. An identifier without a verb, a verb
// without a binary code in binary mode, or more than kMaxArguments argument
// bytes give kAtSendFailed. Returns 0 on success.
int BuildRequest(const Command& command, FrameMode mode, std::string& request);

// --- Bridge frames (0xAA) ---------------------------------------------------
enum class BridgeFrameType : std::uint8_t { SocketData = 0, Binary = 1, Text = 2 };

constexpr std::uint8_t kBridgeMagic = 0xAA;
constexpr std::size_t kBridgeHeader = 8;
constexpr std::size_t kBridgeLongHeader = 16;  // socket data of sub-type 1
// Largest padded frame accepted from the bridge (the receive buffer); longer
// length fields mark a corrupt header.
constexpr std::size_t kMaxBridgeFrame = kReceiveBuffer;

// Next value of the process-wide frame sequence byte (wraps at 256).
std::uint8_t NextBridgeSequence();

// Wraps `data` in a bridge frame: header with type, big-endian length,
// sequence, 0, `socketByte` (data frames; 0 otherwise) and header sum, the
// data, the data sum, zero padding to a multiple of 4. Returns "" when the
// data does not fit the frame (more than kMaxBridgeFrame in total).
std::string BuildBridgeFrame(BridgeFrameType type, std::string_view data, std::uint8_t sequence,
                             std::uint8_t socketByte = 0);

// One received frame; `data` points into the scanned bytes.
struct BridgeFrame {
  std::uint8_t type = 0;
  std::uint8_t sequence = 0;
  std::uint8_t infoByte = 0;  // byte 6: sub-type (bits 7-6), socket (bits 5-0)
  std::string_view data;
};

enum class BridgeScanStatus {
  NeedMore,  // no complete frame yet; drop `consumed` bytes and read on
  Frame,     // `frame` is good; drop `consumed` bytes (up to its end)
  Corrupt,   // a frame with a good header failed its data sum or length bound:
             // the answer it carried is lost (255); drop `consumed` and rescan
};

struct BridgeScan {
  BridgeScanStatus status = BridgeScanStatus::NeedMore;
  std::size_t consumed = 0;
  BridgeFrame frame;
};

// Looks for the first frame in `bytes`. Bytes before a 0xAA are junk; a 0xAA
// whose header sum fails is not a frame start and the search resynchronises
// on the next 0xAA. A frame whose header sum is good but whose length exceeds
// kMaxBridgeFrame or whose data sum fails is Corrupt (`consumed` is one past
// its 0xAA, so scanning again resynchronises). The frame is complete once its
// padded total is present.
BridgeScan ScanBridgeFrame(std::string_view bytes);

// Expected padded size of a frame from its first 8 bytes (0 when fewer).
std::size_t BridgeFrameSize(std::string_view header);

// --- Answers ----------------------------------------------------------------
struct Answer {
  int result = kAtBadAnswer;
  std::string payload;   // at most kMaxPayload bytes; text: ends with the terminator
  std::string leftover;  // bytes after the terminator, at most kMaxLeftover
  bool binary = false;   // payload is in binary form
};

// True once `received` holds "\r\n\r\n" (searched within its length only).
bool TextAnswerComplete(std::string_view received);

// Collects the chunks of one text answer in a bounded buffer
// (kReceiveBuffer). Complete when the terminator has arrived, or when more
// than kForcedCompleteBytes have arrived without it.
class TextAnswerCollector {
 public:
  // Appends a chunk (bytes beyond the capacity are dropped); returns complete().
  bool add(std::string_view chunk);
  bool complete() const;
  bool hasTerminator() const { return terminated_; }
  std::string_view bytes() const { return buffer_; }
  void clear();

 private:
  std::string buffer_;
  bool terminated_ = false;
};

// Parses a text answer:
//  - "+OK" or "\r\n+OK" at the start: 0, with a payload when "=" follows
//    (payload runs to the end of the first "\r\n\r\n", terminator included);
//  - "+ERR=-" and at least one decimal digit: that number (1..999999999);
//  - anything else, "+ERR=-" without digits, or "+ERR=-0": 255.
// Without a terminator (forced completion) the whole input is the answer.
// A payload longer than kMaxPayload gives 255 and no payload. Bytes after
// the terminator become the leftover (the first kMaxLeftover of them).
Answer ParseTextAnswer(std::string_view received);

// What a bridge frame carried.
enum class BridgeContent {
  Answer,      // `answer` is set (text or binary answer, or 255)
  SocketData,  // `socket` and `socketData` are set; no answer
  Nothing,     // empty frame
};

struct BridgeMessage {
  BridgeContent kind = BridgeContent::Nothing;
  Answer answer;
  int socket = 0;
  std::size_t socketLength = 0;  // length of the frame's data
  std::string socketData;        // first kMaxSocketData bytes of it
};

// Interprets one good frame: type 2 is a text answer ending at the frame's
// data; type 1 a binary answer (result p[2] when non-zero, else the payload
// from p[4]) when p[0] != 0 or p[1] is 0xE2, 0xE3 or 0xE7; type 0 socket
// data. A binary answer shorter than 4 bytes, one of any other kind, and an
// unknown frame type give an answer of 255 (logged).
BridgeMessage InterpretBridgeFrame(const BridgeFrame& frame);

// --- Payload fields ---------------------------------------------------------
enum class FieldTerminator {
  Text,        // "\r\n\r\n" (serial, bridge)
  DriverLink,  // "\n\n" followed by a NUL byte (wireless driver link)
};

// The text of a payload before its terminator, found within the payload's
// length. Returns false when there is no terminator.
bool PayloadBody(std::string_view payload, std::string_view& body,
                 FieldTerminator terminator = FieldTerminator::Text);

// Splits a payload body at the commas outside quoted fields. A field that
// starts with a double quote runs to the next double quote that is followed
// by a comma or by the end. Returns false for an unterminated payload.
bool SplitFields(std::string_view payload, std::vector<std::string_view>& fields,
                 FieldTerminator terminator = FieldTerminator::Text);

// Removes one pair of surrounding double quotes; a field that opens a quote
// without closing it is malformed (false). Unquoted fields are unchanged.
bool UnquoteField(std::string_view field, std::string_view& value);

// Copies a field (already unquoted) into a zero-terminated destination of
// `capacity` bytes. A field that does not fit with its terminator is refused
// (false) and the destination is left empty.
bool CopyField(std::string_view field, char* destination, std::size_t capacity);

// The single-field cut of the operations: the payload body up to the
// terminator, unquoted, copied into `destination`. Returns 0, or 255 when the
// field cannot be cut (no terminator, open quote) or is longer than the
// destination; the destination is then empty. Any text, "wrong" included, is
// a valid value.
int CutField(std::string_view payload, char* destination, std::size_t capacity,
             FieldTerminator terminator = FieldTerminator::Text);

// Destination capacities (bytes including the terminating NUL) of the text
// values the operations decode.
constexpr std::size_t kSsidCapacity = 33;     // 32 characters
constexpr std::size_t kKeyCapacity = 68;
constexpr std::size_t kAddressCapacity = 33;
constexpr std::size_t kHostCapacity = 256;
constexpr std::size_t kVersionCapacity = 128;

}  // namespace torvix::link
