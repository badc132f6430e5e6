// The action and status commands of the command client: join, leave, scan,
// sockets, WPS, link status, version and model, MAC, transparent mode and
// restart. Answers are decoded by staActionCodec.cpp.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "Log.h"
#include "WirelessLink.h"
#include "staCom.h"

namespace torvix::link {

namespace {

using std::chrono::milliseconds;

// Request identifiers passed to prepare(); each method below picks one. The status identifiers are
// not consecutive with the network and socket ones.
enum : int {
  kIdWJoin = 0x00, kIdWLeave = 0x01, kIdWScan = 0x02, kIdSkct = 0x03, kIdSksnd = 0x04, kIdSkrcv = 0x05,
  kIdSkstt = 0x06, kIdSkcls = 0x07, kIdWpsst = 0x08, kIdQver = 0x97, kIdLkstt = 0x98, kIdApLkstt = 0x4C,
};

// Time-outs in milliseconds for the slow requests; the rest use kDefaultTimeoutMs.
constexpr unsigned kJoinTimeoutMs = 21000;
constexpr unsigned kScanTimeoutMs = 20000;
constexpr unsigned kConnectTimeoutMs = 25000;
// Socket data reads get at most kSocketReadTries attempts, with kSocketReadPause between empty
// ones, so at most about a second of pauses.
constexpr int kSocketReadTries = 10;
constexpr milliseconds kSocketReadPause{100};
constexpr int kMacReads = 25;
constexpr int kEnterTransparentReads = 20;
constexpr milliseconds kResetFailurePause{2000};

std::string decimal(int v) { return std::to_string(v); }

// An echoing module repeats the request before answering.
std::string_view withoutEcho(std::string_view reply, std::string_view request) {
  // The echo is removed only when the reply starts with the whole request. For example, request
  // "AT+QMAC=?\r" and reply "AT+QMAC=?\r\n+OK..." leave "+OK...", and one '\n' after the echo goes
  // with it. Any other reply, or an empty request, is returned unchanged.
  if (request.empty() || reply.substr(0, request.size()) != request) return reply;
  reply.remove_prefix(request.size());
  if (!reply.empty() && reply.front() == '\n') reply.remove_prefix(1);
  return reply;
}

// The first number field of an answer's payload (text) or its first byte
// (binary); false when there is none.
bool firstNumber(const Answer& answer, int& value) {
  // A binary answer carries the number as its first byte, so the value is 0 to 255.
  if (answer.binary) {
    if (answer.payload.empty()) return false;
    value = static_cast<unsigned char>(answer.payload.front());
    return true;
  }
  std::string_view body;
  if (!PayloadBody(answer.payload, body)) return false;
  // Only the text before the first comma counts; "3,OK" gives 3. At most nine digits are allowed,
  // so the value stays below 1,000,000,000 and cannot overflow an int; a sign or any other
  // character fails.
  body = body.substr(0, body.find(','));
  if (body.empty() || body.size() > 9) return false;
  int v = 0;
  for (char c : body) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = v;
  return true;
}

// Writes the low `bytes` bytes of `value`, most significant first; value 8080 (0x1F90) with bytes
// 2 appends 0x1F then 0x90.
void appendBe(std::string& out, unsigned value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

// --- Fixed requests outside the transaction -------------------------------------

int staCom::writeFixedRequest(std::string_view text, std::string_view binary, std::string& request) {
  // The text form is used in text frame mode and also whenever there is no binary form, as for
  // "+++". `request` keeps the unframed bytes so fixedExchange can strip an echo of them.
  const bool textForm = frameMode_ == FrameMode::Text || binary.empty();
  request.assign(textForm ? text : binary);
  std::string frame = request;
  // With bridge framing the request is wrapped in a bridge frame of the matching type and takes
  // the next sequence number.
  if (binaryFrames()) {
    frame = BuildBridgeFrame(textForm ? BridgeFrameType::Text : BridgeFrameType::Binary, request, NextBridgeSequence());
  }
  return writeLink(frame);
}

int staCom::fixedExchange(std::string_view text, std::string_view binary, int reads, milliseconds pause,
                          Answer& answer) {
  // The answer is reset first, so every early return leaves a default Answer.
  answer = Answer{};
  std::string request;
  if (writeFixedRequest(text, binary, request) != kAtOk) return kAtSendFailed;
  std::string reply;
  // A missing reply is reported as a lost link when the link has gone, and otherwise as no
  // response.
  if (!syncReadAnswer(reads, pause, request, reply)) return linkLost() ? kAtLinkLost : kAtNoResponse;
  if (!binaryFrames()) {
    answer = ParseTextAnswer(withoutEcho(reply, request));
    return kAtOk;
  }
  std::string_view rest(reply);
  // Frames are scanned in order, and the first one that carries an answer is taken. Scan results
  // that are not whole frames, and frames that are not answers, are consumed and skipped.
  for (;;) {
    const BridgeScan scan = ScanBridgeFrame(rest);
    if (scan.status == BridgeScanStatus::NeedMore) return kAtOk;  // answer stays 255
    rest.remove_prefix(scan.consumed);
    if (scan.status != BridgeScanStatus::Frame) continue;
    BridgeMessage message = InterpretBridgeFrame(scan.frame);
    if (message.kind == BridgeContent::Answer) {
      answer = std::move(message.answer);
      return kAtOk;
    }
  }
}

// --- Networks ---------------------------------------------------------------------

int staCom::staWJoin(NetworkRecord* record) {
  // The record is cleared before anything is sent, so a failed join leaves it empty.
  if (!record) return kAtInvalidParameters;
  *record = NetworkRecord{};
  prepare(kIdWJoin, kJoinTimeoutMs);
  int result = staTransact(0, 0);
  if (result != kAtOk) return result;
  // A binary payload shorter than 10 bytes is too short to hold a network, which needs at least 11
  // bytes in DecodeNetworkBinary. In that case a second exchange with empty requests waits for the
  // network answer.
  if (answer_.binary && answer_.payload.size() < 10) {
    // Only the acknowledgement; the joined network follows.
    result = exchange(std::string(), std::string(), kJoinTimeoutMs);
    if (result != kAtOk || answer_.payload.size() <= 1) return kAtBadAnswer;
  }
  if (answer_.binary) {
    std::size_t used = 0;
    DecodeNetworkBinary(answer_.payload, *record, used);
  } else {
    std::string_view body;
    if (PayloadBody(answer_.payload, body)) DecodeNetworkText(body, *record);
  }
  // Success is judged by a non-zero channel, so an answer that does not decode counts as a bad
  // answer.
  return record->channel != 0 ? kAtOk : kAtBadAnswer;
}

int staCom::staWLeave(int side) {
  prepare(kIdWLeave, kDefaultTimeoutMs);
  // The argument is appended only for side 2, as byte 0x02 in binary mode or "2" in text; any
  // other side sends the bare request.
  if (side == 2) appendArguments(frameMode_ == FrameMode::Binary ? std::string(1, '\x02') : std::string("2"));
  return staTransact(0, 0);
}

int staCom::staWScan() {
  prepare(kIdWScan, kScanTimeoutMs);
  // In binary mode the scan is a full transaction, and silence counts as a bad answer. In text
  // mode the request is only sent; 0 means it went out and 1 that it did not, and the results are
  // read by staWScanResult.
  if (frameMode_ == FrameMode::Binary) {
    const int result = staTransact(0, 0);
    return result == kAtNoResponse ? kAtBadAnswer : result;
  }
  return staSendFrame(0) == kAtOk ? 0 : 1;
}

int staCom::staWScanResult(NetworkRecord* records) {
  if (!records) return 0;
  // All kMaxScanRecords slots are zeroed, so the caller's array must hold that many.
  std::memset(records, 0, sizeof(NetworkRecord) * kMaxScanRecords);
  timeoutMs_ = kScanTimeoutMs;
  const std::string request = frameMode_ == FrameMode::Text ? "AT+WSCAN\r" : "";
  const int result = exchange(std::string(), request, kScanTimeoutMs);
  // No response, or result 1, means no networks. Other results from 2 to 199 come back negated (5
  // gives -5); anything else gives 0.
  if (result == kAtNoResponse || result == 1) return 0;
  if (result != kAtOk) return result > 0 && result < 200 ? -result : 0;
  return DecodeScanPayload(answer_.payload, answer_.binary, records, kMaxScanRecords);
}

// --- Sockets -----------------------------------------------------------------------

int staCom::staSkct(SocketRecord* record) {
  if (!record) return kAtInvalidParameters;
  prepare(kIdSkct, kConnectTimeoutMs);
  const bool datagram = record->protocol == 1;
  // UDP (protocol 1) is never opened as a server, whatever its mode.
  const bool server = !datagram && record->mode != 0;
  const std::string_view host(record->host, strnlen(record->host, sizeof record->host));
  if (frameMode_ == FrameMode::Binary) {
    std::string args;
    args += static_cast<char>(datagram ? 1 : 0);
    args += static_cast<char>(server ? 1 : 0);
    // In binary mode the arguments are the UDP flag, the server flag, a 0x04 byte, then either the
    // server time-out (4 bytes) or the IPv4 address (4 bytes), then the peer and local ports (2
    // bytes each, big-endian). The result is padded with zero bytes, or cut, to
    // kBinarySocketArguments.
    args += '\x04';
    if (server) {
      appendBe(args, static_cast<unsigned>(record->timeout), 4);
    } else {
      unsigned char address[4];
      if (!ParseIpv4(host, address)) return kAtInvalidParameters;
      args.append(reinterpret_cast<const char*>(address), 4);
    }
    appendBe(args, static_cast<unsigned>(record->port), 2);
    appendBe(args, static_cast<unsigned>(record->localPort), 2);
    args.resize(kBinarySocketArguments, '\0');
    appendArguments(args);
  } else if (server) {
    appendArguments(decimal(record->protocol) + "," + decimal(record->mode) + "," + decimal(record->timeout) + "," +
                    decimal(record->port) + "," + decimal(record->localPort));
  } else {
    // A client host in text mode must be non-empty, pass CheckTextValue and contain no comma,
    // because a comma would shift the comma-separated fields.
    if (host.empty() || CheckTextValue(host, false) != kAtOk || host.find(',') != std::string_view::npos) {
      return kAtInvalidParameters;
    }
    appendArguments(decimal(record->protocol) + "," + decimal(record->mode) + "," + std::string(host) + "," +
                    decimal(record->port) + "," + decimal(record->localPort));
  }
  const int result = staTransact(0, 0);
  if (result != kAtOk) return result;
  int socket = 0;
  if (!firstNumber(answer_, socket)) return kAtBadAnswer;
  record->protocol = socket;
  return kAtOk;
}

int staCom::staSksnd(int socket, int length, const void* data, int* sent) {
  if (sent) *sent = 0;
  // Null data is allowed only when length is 0.
  if (length < 0 || (length > 0 && !data) || socket < 0) return kAtInvalidParameters;
  const std::string bytes(static_cast<const char*>(data), static_cast<std::size_t>(length));
  // Only the low six bits of the socket are kept; socket 70 gives 6.
  rawSocketByte_ = static_cast<std::uint8_t>(socket & 0x3F);
  if (frameMode_ == FrameMode::Binary) {
    // In binary mode the data travels inside the request itself, and success reports the whole
    // length as sent.
    prepare(kIdSksnd, kDefaultTimeoutMs);
    appendArguments(bytes);
    const int result = staTransact(0, 1);
    if (result == kAtOk && sent) *sent = length;
    return result;
  }
  // In text mode the request carries only the socket and the length. The module answers with the
  // number of bytes it will take, and that many bytes are then written raw.
  prepare(kIdSksnd, kDefaultTimeoutMs, true);
  appendArguments(decimal(socket) + "," + decimal(length));
  const int result = staTransact(0, 0);
  if (result != kAtOk) return result;
  int taken = 0;
  if (!firstNumber(answer_, taken)) return kAtBadAnswer;
  // The module may ask for more than there is; never send past the data.
  const int count = std::min(taken, length);
  if (count > 0) {
    bool written;
    // The wireless transport's own raw writer is used only when the link is wireless and really is
    // a WirelessTransport. Otherwise staRawWrite must report exactly `count` bytes written.
    if (auto* air = dynamic_cast<WirelessTransport*>(link_.get()); air && linkKind_ == kLinkWireless) {
      written = air->writeRawData(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::size_t>(count));
    } else {
      int out = 0;
      written = staRawWrite(bytes.data(), count, &out) && out == count;
    }
    if (!written) return kAtRawWriteFailed;
  }
  if (sent) *sent = count;
  // Even after a successful write, a module that took fewer bytes than offered makes the call
  // fail, with `sent` holding the part that went.
  if (count < length) {
    TLOG_INFO("SKSND: the module took " << count << " of " << length << " bytes");
    return kAtRawWriteFailed;
  }
  return kAtOk;
}

int staCom::staSkrcv(int socket, int length, void* buffer, int capacity, int* received) {
  if (received) *received = 0;
  if (!buffer || length < 0 || capacity < 0 || socket < 0) return kAtInvalidParameters;
  prepare(kIdSkrcv, kDefaultTimeoutMs, true);
  appendArguments(decimal(socket) + "," + decimal(length));
  const int result = staTransact(0, 0);
  if (result != kAtOk) return result;
  int announced = 0;
  if (!firstNumber(answer_, announced) || announced < 0) return kAtBadAnswer;
  // The module may send more than was asked for: the caller gets what its
  // buffer holds, and the rest is read and dropped so the line stays in step
  // with the next request.
  const int kept = std::min(announced, capacity);
  auto* out = static_cast<char*>(buffer);
  const std::size_t carried = std::min<std::size_t>(answer_.leftover.size(), static_cast<std::size_t>(announced));
  const int got = std::min(static_cast<int>(carried), kept);
  std::memcpy(out, answer_.leftover.data(), static_cast<std::size_t>(got));
  const int arrived = readSocketData(out, got, kept, static_cast<int>(carried), announced);
  if (received) *received = std::min(arrived, kept);
  if (announced > capacity) TLOG_INFO("SKRCV: " << announced << " bytes announced, " << capacity << " kept");
  // The call fails when fewer bytes than announced arrived, even if the caller's buffer was
  // filled.
  return arrived < announced ? kAtRawWriteFailed : kAtOk;
}

int staCom::readSocketData(char* out, int stored, int kept, int arrived, int announced) {
  char spill[256];
  // Each attempt reads at most the bytes still expected. Data goes into the caller's buffer until
  // `kept` bytes are stored, then into `spill`, which is overwritten and dropped. A failed or
  // empty read costs an attempt and a pause, unless the link is lost, which ends the loop at once.
  for (int attempt = 0; arrived < announced && attempt < kSocketReadTries; ++attempt) {
    const bool intoBuffer = stored < kept;
    char* target = intoBuffer ? out + stored : spill;
    const int room = intoBuffer ? kept - stored : static_cast<int>(sizeof spill);
    int n = 0;
    if (!staRawRead(target, std::min(room, announced - arrived), &n) || n == 0) {
      if (linkLost_) break;
      std::this_thread::sleep_for(kSocketReadPause);
      continue;
    }
    if (intoBuffer) stored += n;
    arrived += n;
  }
  return arrived;
}

int staCom::staSkstt(int socket, SocketStatusRecord* records, int* count) {
  if (count) *count = 0;
  if (!records) return kAtInvalidParameters;
  prepare(kIdSkstt, kDefaultTimeoutMs);
  // The socket goes as one byte in binary mode and as decimal text otherwise; staSkcls does the
  // same.
  appendArguments(frameMode_ == FrameMode::Binary ? std::string(1, static_cast<char>(socket)) : decimal(socket));
  const int result = staTransact(0, 0);
  if (result != kAtOk) return result;
  const int n = DecodeSocketStatusPayload(answer_.payload, answer_.binary, records, kMaxSocketStatusRecords);
  if (count) *count = n;
  return kAtOk;
}

int staCom::staSkcls(int socket) {
  prepare(kIdSkcls, kDefaultTimeoutMs);
  appendArguments(frameMode_ == FrameMode::Binary ? std::string(1, static_cast<char>(socket)) : decimal(socket));
  return staTransact(0, 0);
}

int staCom::staWpsst() {
  // The current timeoutMs_ is reused, whatever the last request set it to. Only sending is
  // checked, giving 0 when sent and 1 when not.
  prepare(kIdWpsst, timeoutMs_);
  return staSendFrame(0) == kAtOk ? 0 : 1;
}

// --- Status, version, MAC -------------------------------------------------------------

int staCom::linkStatus(int identifier, bool textOnly, LinkStatusRecord* record) {
  // textOnly is set for the access-point status. It also adds the "?" argument, whatever the frame
  // mode.
  if (!record) return kAtInvalidParameters;
  *record = LinkStatusRecord{};
  prepare(identifier, kDefaultTimeoutMs, textOnly);
  if (textOnly || frameMode_ == FrameMode::Text) appendArguments("?");
  const int result = staTransact(0, 0);
  if (result != kAtOk) return result;
  return DecodeLinkStatusPayload(answer_.payload, answer_.binary, *record) ? kAtOk : kAtBadAnswer;
}

int staCom::staLinkStatus(LinkStatusRecord* record) { return linkStatus(kIdLkstt, false, record); }
int staCom::staApLinkStatus(LinkStatusRecord* record) { return linkStatus(kIdApLkstt, true, record); }

int staCom::staQueryVersion(char* version) {
  if (!version) return kAtInvalidParameters;
  version[0] = '\0';
  prepare(kIdQver, kDefaultTimeoutMs);
  if (frameMode_ == FrameMode::Text) appendArguments("?");
  const int result = staTransact(0, 0);
  if (result != kAtOk) return result;
  return DecodeVersionPayload(answer_.payload, answer_.binary, version, kVersionCapacity);
}

int staCom::staGetModel(int* family, int* model) {
  // The outputs get their defaults first, so a failed version query leaves family 0 and
  // kModelUnknown.
  if (family) *family = 0;
  if (model) *model = kModelUnknown;
  char version[kVersionCapacity];
  const int result = staQueryVersion(version);
  if (result != kAtOk) return result;
  if (family) *family = FamilyCodeForVersion(version);
  if (model) *model = ModelTypeForFirmware(FirmwarePart(version));
  return kAtOk;
}

int staCom::queryMac(const char* text, unsigned char mac[6]) {
  if (!mac) return kAtInvalidParameters;
  std::memset(mac, 0, 6);
  Answer answer;
  const int result = fixedExchange(text, std::string_view("\x01\x06\x00\x00", 4), kMacReads, milliseconds{10}, answer);
  if (result != kAtOk) return result;
  // The exchange can succeed while the module reports an error; that error is returned as is.
  if (answer.result != kAtOk) return answer.result;
  return DecodeMacPayload(answer.payload, answer.binary, mac) ? kAtOk : kAtBadAnswer;
}

int staCom::staQueryMac(unsigned char mac[6]) { return queryMac("AT+QMAC=?\r", mac); }
int staCom::staQueryApMac(unsigned char mac[6]) { return queryMac("AT+APMAC=?\r", mac); }

// --- Transparent mode and restart ----------------------------------------------------------

int staCom::staExitTransparent(int tries) {
  // SPI and SDIO bridge links report failure (1) without sending anything.
  if (linkKind_ == kLinkBridgeSpi || linkKind_ == kLinkBridgeSdio) return 1;
  Answer answer;
  // "+++" has no binary form, so it is always sent as text. At least one read is made, even when
  // tries is 0 or negative.
  const int result = fixedExchange("+++", std::string_view(), std::max(tries, 1), milliseconds{10}, answer);
  return result == kAtOk && answer.result == kAtOk ? 0 : 1;
}

int staCom::staEnterTransparent() {
  // Transparent mode can be entered only in text frame mode; otherwise the call returns 1 without
  // sending.
  if (frameMode_ != FrameMode::Text) return 1;
  Answer answer;
  const int result = fixedExchange("AT+ENTM\r", std::string_view(), kEnterTransparentReads, milliseconds{2}, answer);
  return result == kAtOk && answer.result == kAtOk ? 0 : 1;
}

int staCom::staReset() {
  std::string request;
  if (writeFixedRequest("AT+Z\r", std::string_view("\x01\x01\x00\x00", 4), request) == kAtOk) {
    // Its answer is not read, and the module comes up with its power-up echo.
    noteUnanswered();
    // The echo state is reset, so the next exchange does not assume the echo setting from before
    // the restart.
    echoState_ = EchoState::Unknown;
    return 0;
  }
  // A failed write waits two seconds before reporting 1.
  std::this_thread::sleep_for(kResetFailurePause);
  return 1;
}

}  // namespace torvix::link
