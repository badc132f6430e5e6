/*
 * Simulates a USB bridge in front of an AtModule. bulkOut checks each host write's 4-byte header.
 * For UART the payload goes straight to the module; for SPI and SDIO it is reassembled into 0xAA
 * frames carrying text, binary or socket data. Replies are queued by emit and taken with bulkIn.
 * One mutex guards all state, and the condition variable wakes bulkIn when emit adds bytes.
 * Accessors hand tests copies of what was recorded.
 */
#include "modsim/BridgeModule.h"

#include <algorithm>
#include <cctype>

#include "Numbers.h"

namespace modsim {
namespace {

constexpr unsigned char kMagic = 0xAA;
// A write equal to this probe is answered with probeReply_ and never reaches the module.
constexpr std::string_view kProbe{"\x08\x00\x00\x01\x01", 5};
constexpr int kSocketFrame = 0, kBinaryFrame = 1, kTextFrame = 2;
constexpr unsigned char kCodeVersion = 0x07, kCodeMac = 0x06;

unsigned byteAt(std::string_view s, size_t i) { return static_cast<unsigned char>(s[i]); }

unsigned sum(std::string_view s) {
  unsigned total = 0;
  for (char c : s) total += static_cast<unsigned char>(c);
  return total & 0xFF;
}

// 13 rounds to 16, and 16 stays 16.
size_t roundUp4(size_t n) { return (n + 3) & ~size_t{3}; }

// The mode bytes a write to a bridge of this interface may start with.
bool prefixFits(BridgeInterface interface, unsigned mode) {
  // The first byte of a write must be one of these mode bytes for the bridge's interface.
  switch (interface) {
    case BridgeInterface::Uart: return mode == 0x00;
    case BridgeInterface::Spi: return mode == 0x40 || mode == 0x50;
    case BridgeInterface::Sdio: return mode == 0x80 || mode == 0x90;
  }
  return false;
}

int hexValue(std::string_view two) {
  unsigned char byte = 0;
  return torvix::text::hexBytes(two, &byte, 1) ? byte : -1;
}

// "H1.00.00.0001" -> letter, number and the hexadecimal groups as bytes.
bool versionBytes(std::string_view part, int pairs, std::string& out) {
  // "H1.00.00.0001" with 4 pairs yields 'H', 1, then bytes 00 00 00 01; anything from '@' on is
  // ignored.
  if (part.size() < 2 || !std::isalpha(static_cast<unsigned char>(part[0])) ||
      !std::isdigit(static_cast<unsigned char>(part[1]))) {
    return false;
  }
  out.push_back(part[0]);
  out.push_back(static_cast<char>(part[1] - '0'));
  std::string digits;
  for (char c : part.substr(2)) {
    if (c == '@') break;
    if (c != '.') digits.push_back(c);
  }
  for (int i = 0; i < pairs; ++i) {
    const int v = hexValue(std::string_view(digits).substr(2 * i, 2));
    if (v < 0) return false;
    out.push_back(static_cast<char>(v));
  }
  return true;
}

}  // namespace

ModuleSettings BridgeModule::quietSettings() {
  ModuleSettings s;
  s.echo = false;
  return s;
}

// probeReply_ starts as one byte holding the interface's enum value.
BridgeModule::BridgeModule(BridgeInterface interface, ModuleSettings settings)
    : interface_(interface), module_(std::move(settings)), probeReply_(1, static_cast<char>(interface)) {}

void BridgeModule::setProbeReply(std::string reply) {
  std::lock_guard lock(mutex_);
  probeReply_ = std::move(reply);
}

bool BridgeModule::bulkOut(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (bytes == kProbe) {
    if (!probeReply_.empty()) emit(probeReply_);
    return true;
  }
  // The header is the mode byte, a zero, then the big-endian length of the rest; a mismatch
  // refuses the whole write.
  if (bytes.size() < 4 || !prefixFits(interface_, byteAt(bytes, 0)) || byteAt(bytes, 1) != 0 ||
      ((byteAt(bytes, 2) << 8) | byteAt(bytes, 3)) != bytes.size() - 4) {
    ++refusedWrites_;
    return false;
  }
  handlePayload(bytes.substr(4));
  return true;
}

void BridgeModule::handlePayload(std::string_view payload) {
  if (interface_ == BridgeInterface::Uart) {
    // UART replies carry the echo ahead of the answer, unframed.
    for (Exchange& ex : module_.receive(payload)) {
      transcript_.push_back(ex.request);
      emit(ex.echo + ex.answer);
    }
    return;
  }
  frames_.append(payload);
  for (;;) {
    // Bytes before the next magic byte are discarded, which resynchronises after garbage or a bad
    // frame.
    const size_t start = frames_.find(static_cast<char>(kMagic));
    if (start == std::string::npos) {
      frames_.clear();
      return;
    }
    frames_.erase(0, start);
    // Byte 7 is the low byte of the sum of bytes 1-4, the same check that frame() writes.
    if (frames_.size() < 8) return;
    const std::string_view f(frames_);
    if (((byteAt(f, 1) + byteAt(f, 2) + byteAt(f, 3) + byteAt(f, 4)) & 0xFF) != byteAt(f, 7)) {
      ++badFrames_;
      // Only the magic byte is dropped, so a frame starting inside the rejected bytes can still be
      // found.
      frames_.erase(0, 1);
      continue;
    }
    const size_t length = (byteAt(f, 2) << 8) | byteAt(f, 3);
    // Header, data and checksum are padded to a multiple of 4: length 3 gives 12 bytes, length 4
    // gives 16.
    const size_t total = roundUp4(8 + length + 1);
    if (f.size() < total) return;
    const std::string_view data = f.substr(8, length);
    // A frame whose data checksum fails is still consumed, but not handled.
    if (sum(data) != byteAt(f, 8 + length)) {
      ++badFrames_;
    } else {
      handleFrame(byteAt(f, 1), byteAt(f, 6), data);
    }
    frames_.erase(0, total);
  }
}

void BridgeModule::handleFrame(int type, int infoByte, std::string_view data) {
  if (type == kTextFrame) {
    // Modules on SPI and SDIO answer in frames and do not echo.
    for (Exchange& ex : module_.receive(data)) {
      transcript_.push_back(ex.request);
      // An empty answer, such as a silenced boot-loader block, sends no frame.
      if (!ex.answer.empty()) emit(frame(kTextFrame, ex.answer));
    }
  } else if (type == kBinaryFrame) {
    binaryRequests_.emplace_back(data);
    emit(frame(kBinaryFrame, binaryAnswer(data)));
  } else if (type == kSocketFrame) {
    // The low six bits of the info byte select the socket.
    const int socket = infoByte & 0x3F;
    socketData_.emplace_back(socket, std::string(data));
    // Socket data goes to the module's raw-byte input when it expects raw bytes; otherwise it goes
    // to that socket.
    if (module_.rawDataPending() > 0) {
      module_.receive(data);
    } else {
      module_.actions().receiveSocketDataOn(socket, data);
    }
  }
}

std::string BridgeModule::binaryAnswer(std::string_view request) {
  // The second byte is the request code.
  const unsigned code = request.size() >= 2 ? byteAt(request, 1) : 0;
  if (auto it = binaryAnswers_.find(static_cast<int>(code)); it != binaryAnswers_.end()) return it->second;
  // The answer starts with 01, the code, a status byte and a zero; a stored answer for the code
  // replaces all of it.
  std::string answer = {'\x01', static_cast<char>(code), '\x00', '\x00'};
  // The request must start with 0x01 and be at least 4 bytes long.
  if (request.size() < 4 || byteAt(request, 0) != 0x01) {
    answer[2] = static_cast<char>(kErrInvalidCommand);
    return answer;
  }
  if (code == kCodeVersion) {
    const std::string& version = module_.version();
    const size_t comma = version.find(',');
    std::string bytes;
    if (comma == std::string::npos || !versionBytes(std::string_view(version).substr(0, comma), 4, bytes) ||
        !versionBytes(std::string_view(version).substr(comma + 1), 2, bytes)) {
      answer[2] = static_cast<char>(kErrNotSupported);
      return answer;
    }
    return answer + bytes;
  }
  if (code == kCodeMac) {
    const std::string mac = module_.value("QMAC");
    // At most six address bytes are sent, one per pair of hex digits.
    for (size_t i = 0; i + 1 < mac.size() && i < 12; i += 2) answer.push_back(static_cast<char>(hexValue(mac.substr(i, 2))));
    return answer;
  }
  return answer;  // acknowledged
}

std::string BridgeModule::frame(int type, std::string_view data, int infoByte, bool longHeader) {
  // Only the low byte of sequence_ goes into the frame, so the sequence wraps from 255 to 0.
  const unsigned char seq = sequence_++;
  const size_t header = longHeader ? 16 : 8;
  std::string f;
  f.push_back(static_cast<char>(kMagic));
  f.push_back(static_cast<char>(type));
  f.push_back(static_cast<char>(data.size() >> 8));
  f.push_back(static_cast<char>(data.size() & 0xFF));
  f.push_back(static_cast<char>(seq));
  f.push_back(0);
  f.push_back(static_cast<char>(infoByte));
  // The header checksum covers type, both length bytes and sequence, matching the check in
  // handlePayload.
  f.push_back(static_cast<char>((type + (data.size() >> 8) + (data.size() & 0xFF) + seq) & 0xFF));
  // A long header is zero-padded to 16 bytes before the data.
  f.resize(header, '\0');
  f.append(data);
  f.push_back(static_cast<char>(sum(data)));
  f.resize(roundUp4(header + data.size() + 1), '\0');
  return f;
}

void BridgeModule::emit(std::string bytes) {
  // Every caller holds mutex_, which bulkIn needs for its wait.
  in_ += bytes;
  arrived_.notify_all();
}

std::string BridgeModule::bulkIn(size_t max, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // On time-out this returns an empty string; otherwise at most max bytes, with the rest left
  // queued.
  arrived_.wait_for(lock, timeout, [&] { return !in_.empty(); });
  std::string out = in_.substr(0, max);
  in_.erase(0, out.size());
  return out;
}

void BridgeModule::pushSocketData(int socket, std::string_view data, bool longHeader) {
  std::lock_guard lock(mutex_);
  // Bit 0x40 in the info byte marks a long header.
  emit(frame(kSocketFrame, data, (longHeader ? 0x40 : 0x00) | (socket & 0x3F), longHeader));
}

void BridgeModule::pushRaw(std::string bytes) {
  std::lock_guard lock(mutex_);
  emit(std::move(bytes));
}

void BridgeModule::setBinaryAnswer(int code, std::string dataPart) {
  std::lock_guard lock(mutex_);
  binaryAnswers_[code] = std::move(dataPart);
}

std::vector<std::string> BridgeModule::transcript() const {
  std::lock_guard lock(mutex_);
  return transcript_;
}

std::vector<std::string> BridgeModule::binaryRequests() const {
  std::lock_guard lock(mutex_);
  return binaryRequests_;
}

std::vector<std::pair<int, std::string>> BridgeModule::socketData() const {
  std::lock_guard lock(mutex_);
  return socketData_;
}

int BridgeModule::refusedWrites() const {
  std::lock_guard lock(mutex_);
  return refusedWrites_;
}

int BridgeModule::badFrames() const {
  std::lock_guard lock(mutex_);
  return badFrames_;
}

void BridgeModule::clearTranscript() {
  std::lock_guard lock(mutex_);
  transcript_.clear();
  binaryRequests_.clear();
  socketData_.clear();
}

void BridgeModule::setAnswer(const std::string& verb, const std::string& raw) {
  std::lock_guard lock(mutex_);
  module_.setAnswer(verb, raw);
}

void BridgeModule::clearAnswer(const std::string& verb) {
  std::lock_guard lock(mutex_);
  module_.clearAnswer(verb);
}

void BridgeModule::setValue(const std::string& verb, const std::string& payload) {
  std::lock_guard lock(mutex_);
  module_.setValue(verb, payload);
}

std::string BridgeModule::value(const std::string& verb) const {
  std::lock_guard lock(mutex_);
  return module_.value(verb);
}

// edit runs with the lock held, so it does not interleave with bulkOut.
void BridgeModule::withModel(const std::function<void(AtModule&)>& edit) {
  std::lock_guard lock(mutex_);
  edit(module_);
}

}  // namespace modsim
