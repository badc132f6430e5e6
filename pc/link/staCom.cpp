#include "staCom.h"

#include <algorithm>
#include <cstring>

#include "Log.h"

namespace torvix::link {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long a waiter allows the reader beyond the command's time-out before it
// stops it itself (the reader ends its own reads at the time-out; this only
// covers a link whose read overruns its bound).
constexpr milliseconds kReaderGrace{1000};

milliseconds remainingUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
  return std::max(left, milliseconds{0});
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Only AT requests are echoed; "+++" is not.
bool echoable(std::string_view request) { return startsWith(request, "AT+"); }

}  // namespace

const char* LinkKindLabel(LinkKind kind) {
  switch (kind) {
    case kLinkSerial: return "UART";
    case kLinkWireless: return "-";
    case kLinkBridgeSpi: return "SPI";
    case kLinkBridgeSdio: return "SDIO";
    case kLinkBridgeUart: return "UART";
    default: return "";
  }
}

// The echo is looked for first, anywhere at a line start: a stale tail that
// holds a line beginning with '+' must not hide it.
std::size_t SyncReplyStart(std::string_view received, std::string_view request) {
  constexpr auto npos = std::string_view::npos;
  std::size_t answer = npos;
  std::size_t at = 0;
  while (at < received.size()) {
    const std::string_view line = received.substr(at);
    if (!request.empty() && startsWith(line, request)) return at;
    if (answer == npos && line.front() == '+') answer = at;
    const std::size_t feed = received.find('\n', at);
    if (feed == npos) break;
    at = feed + 1;
  }
  return answer;
}

staCom::staCom() = default;

staCom::~staCom() { staClose(); }

// --- Link management ----------------------------------------------------------

bool staCom::linkOpen() const { return link_ && link_->isOpen() && !linkCancelled_; }

void staCom::closeLink() {
  staEventClose();
  if (link_) link_->close();
  link_.reset();
  serial_ = nullptr;
  linkCancelled_ = false;
  linkLost_ = false;
  forgetModule();
}

void staCom::forgetModule() {
  owedAnswers_ = 0;
  {
    std::lock_guard lock(stateMutex_);
    lateAnswers_.clear();
  }
  echoState_ = EchoState::Unknown;
}

void staCom::staClose() {
  if (link_) TLOG_INFO("staClose");
  closeLink();
}

int staCom::staComOpen(const std::string& name, comm_param settings) {
  closeLink();
  auto serial = std::make_unique<SerialTransport>();
  if (serial->open(name, settings) != 0) {
    TLOG_INFO("staComOpen " << name << " failed");
    return kAtInvalidHandle;
  }
  serial_ = serial.get();
  link_ = std::move(serial);
  linkKind_ = kLinkSerial;
  frameMode_ = FrameMode::Text;
  TLOG_INFO("staComOpen " << name << " baud " << settings.baud);
  return kAtOk;
}

int staCom::staComUart(comm_param settings) {
  if (!serial_ || !linkOpen()) return kAtInvalidHandle;
  // What was sent at the old rate cannot come back as an answer at the new.
  forgetModule();
  return serial_->setLine(settings) ? kAtOk : kAtInvalidParameters;
}

int staCom::staGetComState(comm_param* state) {
  if (!state || !serial_ || !linkOpen()) return kAtInvalidHandle;
  return serial_->lineState(*state) ? kAtOk : kAtInvalidHandle;
}

void staCom::staPurge() {
  if (serial_ && linkOpen()) serial_->purge();
}

int staCom::attachLink(std::unique_ptr<Transport> transport, LinkKind kind) {
  closeLink();
  if (!transport || !transport->isOpen() || kind < kLinkSerial || kind > kLinkBridgeUart) {
    return kAtInvalidHandle;
  }
  serial_ = kind == kLinkSerial ? dynamic_cast<SerialTransport*>(transport.get()) : nullptr;
  link_ = std::move(transport);
  linkKind_ = kind;
  frameMode_ = FrameMode::Text;
  return kAtOk;
}

void staCom::staSetFrameMode(int mode) {
  const bool binaryCapable = linkKind_ == kLinkBridgeSpi || linkKind_ == kLinkBridgeSdio;
  frameMode_ = (binaryCapable && mode == 1) ? FrameMode::Binary : FrameMode::Text;
}

bool staCom::binaryFrames() const { return linkKind_ == kLinkBridgeSpi || linkKind_ == kLinkBridgeSdio; }

void staCom::setSocketDataSink(SocketDataSink sink) {
  std::lock_guard lock(stateMutex_);
  socketSink_ = std::move(sink);
}

void staCom::signalLinkCancelled() { events_.set(kLinkCancel); }

// --- Receive thread -------------------------------------------------------------

int staCom::staEventOpen() {
  // The frame mode is chosen between opening the link and starting the
  // thread; restarting the thread keeps it.
  const FrameMode mode = frameMode_;
  staEventClose();
  frameMode_ = mode;
  if (!linkOpen()) return kAtInvalidHandle;
  for (int e : {kStartReceive, kQuit, kLinkCancel, kAnswerReady}) events_.reset(e);
  {
    std::lock_guard lock(stateMutex_);
    quitting_ = false;
    armedTxn_ = readingTxn_ = 0;
  }
  threadEnded_ = false;
  try {
    thread_ = std::thread([this] { receiveLoop(); });
  } catch (const std::system_error&) {
    TLOG_INFO("staEventOpen: receive thread could not be started");
    if (link_) link_->close();
    link_.reset();
    serial_ = nullptr;
    return kAtEventsFailed;
  }
  return kAtOk;
}

void staCom::staEventClose() {
  frameMode_ = FrameMode::Text;
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(stateMutex_);
    quitting_ = true;
  }
  events_.set(kQuit);
  thread_.join();
}

void staCom::receiveLoop() {
  for (;;) {
    // Nothing is read between transactions: stale bytes stay in the port
    // until the next request's write discards them.
    const int event = events_.waitAny({kQuit, kLinkCancel, kStartReceive}, milliseconds{1000});
    if (event == kQuit) break;
    if (event == kLinkCancel) {
      // The device is gone. The link is closed by the thread that owns it
      // (the caller's, on its next operation), never from here.
      linkCancelled_ = true;
      TLOG_INFO("receive thread: link cancelled, 无线连接设备已取消，请重新搜索！");
      break;
    }
    if (event != kStartReceive) continue;

    Armed armed;
    {
      std::lock_guard lock(stateMutex_);
      if (armedTxn_ == 0 || quitting_) continue;
      armed = Armed{armedTxn_, armedDeadline_, armedRequest_, armedOwed_, armedExpectEcho_};
      readingTxn_ = armed.txn;
    }
    Answer answer;
    bool echoSeen = false;
    const ReadEnd end = binaryFrames() ? readBridgeAnswer(armed, answer) : readTextAnswer(armed, answer, echoSeen);
    {
      std::lock_guard lock(stateMutex_);
      readingTxn_ = 0;
      if (end != ReadEnd::Cancelled && armedTxn_ == armed.txn) {
        published_ = std::move(answer);
        publishedEcho_ = echoSeen;
        publishedEnd_ = end;
        answeredTxn_ = armed.txn;
        armedTxn_ = 0;
      }
    }
    readerIdle_.notify_all();
    events_.set(kAnswerReady);
  }
  {
    std::lock_guard lock(stateMutex_);
    threadEnded_ = true;
    readingTxn_ = 0;
  }
  readerIdle_.notify_all();
  events_.set(kAnswerReady);
}

bool staCom::stillWanted(std::uint64_t txn) const {
  std::lock_guard lock(stateMutex_);
  return armedTxn_ == txn && !quitting_;
}

bool staCom::readChunk(std::string& into, Clock::time_point deadline) {
  std::lock_guard lock(readMutex_);
  if (!link_ || !link_->isOpen()) return false;
  std::uint8_t buffer[kReadChunk];
  std::size_t got = 0;
  if (!link_->read(buffer, sizeof buffer, got)) {
    linkLost_ = true;
    return false;
  }
  into.append(reinterpret_cast<const char*>(buffer), got);
  return true;
}

staCom::ReadEnd staCom::readTextAnswer(const Armed& armed, Answer& out, bool& echoSeen) {
  // `received` holds what has not been settled yet: settled bytes (answers and
  // echoes of earlier requests) are dropped as soon as they are known, so it
  // stays within one answer and an echo.
  std::string received;
  std::string lastStale;  // the last earlier-looking answer, should nothing else come
  int lateKept = 0;       // earlier requests' answers kept by this read
  int owed = armed.owed;
  std::string chunk;
  for (;;) {
    const AnswerMatch match = MatchTextAnswer(received, armed.request, owed, armed.expectEcho);
    if (match.found) {
      echoSeen = match.echoSeen;
      if (match.settled > 0 || match.begin > 0) {
        TLOG_INFO("skipped ahead of the answer: " << log::formatBytes(received.substr(0, match.begin), 64));
        keepLateAnswers(std::string_view(received).substr(0, match.settled));
      }
      if (match.forced) {
        // Over the bound without an end: consume the rest of this answer so
        // that its tail cannot pass for the next command's answer.
        drainOversize(armed, std::string_view(received).substr(received.size() - 3));
      }
      out = ParseTextAnswer(std::string_view(received).substr(match.begin, kReceiveBuffer));
      return ReadEnd::Answer;
    }
    if (match.lastBegin != AnswerMatch::npos) {
      lastStale = received.substr(match.lastBegin, match.lastEnd - match.lastBegin);
    }
    owed = std::max(0, owed - match.staleAnswers);
    lateKept += keepLateAnswers(std::string_view(received).substr(0, match.settled));
    received.erase(0, match.settled);
    if (!stillWanted(armed.txn)) return ReadEnd::Cancelled;
    if (Clock::now() >= armed.deadline) {
      if (lastStale.empty()) return ReadEnd::TimedOut;
      // An answer came but not the one waited for behind it: the echo was
      // switched off, or the owed answers were lost. It is the only answer
      // this request can have, so it is no earlier request's late answer.
      TLOG_INFO("answer taken without its echo or behind a lost earlier answer");
      if (lateKept > 0) dropLastLateAnswer();
      out = ParseTextAnswer(lastStale);
      return ReadEnd::Answer;
    }
    chunk.clear();
    if (!readChunk(chunk, armed.deadline)) return ReadEnd::LinkFailed;
    received += chunk;
  }
}

void staCom::drainOversize(const Armed& armed, std::string_view tail) {
  std::string window(tail);
  std::string chunk;
  while (stillWanted(armed.txn) && Clock::now() < armed.deadline) {
    chunk.clear();
    if (!readChunk(chunk, armed.deadline)) return;
    window += chunk;
    if (window.find("\r\n\r\n") != std::string::npos) return;
    window.erase(0, window.size() > 3 ? window.size() - 3 : 0);
  }
}

staCom::ReadEnd staCom::readBridgeAnswer(const Armed& armed, Answer& out) {
  std::string bytes;
  bool damaged = false;  // a frame failed its sums: it may have been the answer
  for (;;) {
    if (!stillWanted(armed.txn)) return ReadEnd::Cancelled;
    if (Clock::now() >= armed.deadline) return ReadEnd::TimedOut;
    const std::size_t before = bytes.size();
    if (!readChunk(bytes, armed.deadline)) return ReadEnd::LinkFailed;
    if (damaged && bytes.size() == before) {
      // The link went quiet after a damaged frame and no answer followed:
      // the answer was the damaged frame. Say so now rather than at the
      // time-out; later frames are read by the next request.
      out = Answer{kAtBadAnswer, {}, {}, false};
      return ReadEnd::Answer;
    }
    for (;;) {
      BridgeScan scan = ScanBridgeFrame(bytes);
      if (scan.status == BridgeScanStatus::NeedMore) {
        bytes.erase(0, scan.consumed);
        break;
      }
      if (scan.status == BridgeScanStatus::Corrupt) {
        TLOG_INFO("bridge frame with a bad length or data sum dropped");
        damaged = true;
        bytes.erase(0, scan.consumed);
        continue;
      }
      BridgeMessage message = InterpretBridgeFrame(scan.frame);
      bytes.erase(0, scan.consumed);
      if (message.kind == BridgeContent::Answer) {
        out = std::move(message.answer);
        return ReadEnd::Answer;
      }
      if (message.kind == BridgeContent::SocketData) {
        SocketDataSink sink;
        {
          std::lock_guard lock(stateMutex_);
          sink = socketSink_;
        }
        if (sink) sink(message.socket, message.socketLength, message.socketData);
      }
    }
  }
}

// --- Commands -------------------------------------------------------------------

void staCom::prepare(int identifier, unsigned timeoutMs, bool textOnly) {
  command_ = Command{};
  command_.identifier = identifier;
  timeoutMs_ = timeoutMs;
  forceTextRequest_ = textOnly;
}

int staCom::writeLink(const std::string& bytes) {
  if (!linkOpen()) return kAtSendFailed;
  std::size_t written = 0;
  const bool ok = link_->write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), written);
  TLOG_INFO("request " << (ok ? "" : "not ") << "sent: " << log::formatBytes(bytes, 128));
  if (ok && written == bytes.size()) return kAtOk;
  return linkLost_ ? kAtLinkLost : kAtSendFailed;
}

int staCom::buildFrame(int raw, std::string& frame, std::string& request) {
  const FrameMode mode = forceTextRequest_ ? FrameMode::Text : frameMode_;
  if (raw) {
    request = command_.arguments;
  } else {
    const int built = BuildRequest(command_, mode, request);
    if (built != kAtOk) return built;
  }
  if (!binaryFrames()) {
    frame = request;
    return kAtOk;
  }
  const BridgeFrameType type = raw ? BridgeFrameType::SocketData
                               : (mode == FrameMode::Binary ? BridgeFrameType::Binary : BridgeFrameType::Text);
  frame = BuildBridgeFrame(type, request, NextBridgeSequence(), raw ? rawSocketByte_ : 0);
  return frame.empty() ? kAtSendFailed : kAtOk;
}

int staCom::staSendFrame(int raw) {
  std::string frame, request;
  const int built = buildFrame(raw, frame, request);
  if (built != kAtOk) return built;
  return writeLink(frame);
}

int staCom::staTransact(int poll, int noWait) {
  if (linkCancelled_) {
    closeLink();
    return kAtInvalidHandle;
  }
  if (noWait) return staSendFrame(1);
  std::string frame, request;
  const int built = buildFrame(0, frame, request);
  if (built != kAtOk) return built;
  const bool textRequest = forceTextRequest_ || frameMode_ == FrameMode::Text;
  return exchange(frame, textRequest ? request : std::string(), timeoutMs_);
}

int staCom::exchange(const std::string& frame, const std::string& request, unsigned timeoutMs) {
  if (linkLost_) return kAtLinkLost;
  if (!linkOpen()) return kAtSendFailed;
  if (!receiving()) return kAtEventsFailed;
  events_.reset(kAnswerReady);
  if (!frame.empty()) settlePendingAnswers();
  const auto deadline = Clock::now() + milliseconds{timeoutMs};
  std::uint64_t txn;
  {
    // Armed before the write: from here on the transaction owns every byte
    // the link delivers until its answer is complete.
    std::lock_guard lock(stateMutex_);
    txn = ++nextTxn_;
    armedTxn_ = txn;
    armedDeadline_ = deadline;
    armedRequest_ = request;
    armedOwed_ = owedAnswers_;
    armedExpectEcho_ = echoState_ == EchoState::On && echoable(request);
  }
  link_->beginExchange(milliseconds{timeoutMs}, !frame.empty());
  if (!frame.empty()) {
    const int sent = writeLink(frame);
    if (sent != kAtOk) {
      disarmReader();
      return sent;
    }
  }
  events_.set(kStartReceive);
  return waitForAnswer(txn, deadline, echoable(request));
}

void staCom::disarmReader() {
  std::unique_lock lock(stateMutex_);
  armedTxn_ = 0;
  readerIdle_.wait(lock, [this] { return readingTxn_ == 0 || threadEnded_; });
}

void staCom::noteAnswered(bool echoSeen, bool echoableRequest) {
  // Answers come in order: whatever was owed before this one has come or
  // is lost.
  owedAnswers_ = 0;
  if (echoableRequest) echoState_ = echoSeen ? EchoState::On : EchoState::Off;
}

void staCom::noteUnanswered() {
  // The wireless link resends unanswered requests and may get several
  // answers to one; its answers are not counted.
  if (linkKind_ != kLinkWireless && !binaryFrames()) ++owedAnswers_;
}

int staCom::keepLateAnswers(std::string_view settled) {
  const CompleteAnswers split = SplitCompleteAnswers(settled);
  for (std::string_view late : split.answers) keepLateAnswer(ParseTextAnswer(late).result);
  return static_cast<int>(split.answers.size());
}

void staCom::keepLateAnswer(int result) {
  std::lock_guard lock(stateMutex_);
  if (lateAnswers_.size() == kMaxLateAnswers) lateAnswers_.pop_front();
  lateAnswers_.push_back(result);
}

void staCom::dropLastLateAnswer() {
  std::lock_guard lock(stateMutex_);
  if (!lateAnswers_.empty()) lateAnswers_.pop_back();
}

std::vector<int> staCom::staTakeLateAnswers() {
  std::lock_guard lock(stateMutex_);
  std::vector<int> taken(lateAnswers_.begin(), lateAnswers_.end());
  lateAnswers_.clear();
  return taken;
}

void staCom::settlePendingAnswers() {
  if (owedAnswers_ == 0 || binaryFrames() || linkKind_ == kLinkWireless) return;
  std::lock_guard lock(readMutex_);
  const milliseconds wait = link_->firstByteWait();
  link_->setFirstByteWait(milliseconds{0});
  std::string pending;
  std::uint8_t buffer[kReadChunk];
  std::size_t got = 0;
  while (pending.size() < kReceiveBuffer && link_->read(buffer, sizeof buffer, got) && got > 0) {
    pending.append(reinterpret_cast<const char*>(buffer), got);
  }
  link_->setFirstByteWait(wait);
  if (pending.empty()) return;
  // An answer still arriving is owed as a whole: the write drops its head,
  // and its tail comes after the request.
  keepLateAnswers(pending);
  const PendingAnswers counted = CountPendingAnswers(pending);
  owedAnswers_ = std::max(owedAnswers_ - counted.complete, counted.partial ? 1 : 0);
  TLOG_INFO("before the request: " << counted.complete << " late answer(s) read, "
                                   << owedAnswers_ << " still owed");
}

int staCom::waitForAnswer(std::uint64_t txn, Clock::time_point deadline, bool echoableRequest) {
  const auto giveUp = deadline + kReaderGrace;
  for (;;) {
    events_.wait(kAnswerReady, std::max(remainingUntil(giveUp), milliseconds{1}));
    std::unique_lock lock(stateMutex_);
    if (answeredTxn_ == txn) {
      switch (publishedEnd_) {
        case ReadEnd::Answer:
          answer_ = published_;
          noteAnswered(publishedEcho_, echoableRequest);
          return answer_.result;
        case ReadEnd::LinkFailed:
          TLOG_INFO("link lost while waiting for an answer");
          answer_ = Answer{kAtLinkLost, {}, {}, false};
          return kAtLinkLost;
        default:
          noteUnanswered();
          answer_ = Answer{kAtNoResponse, {}, {}, false};
          return kAtNoResponse;
      }
    }
    if (threadEnded_ || Clock::now() >= giveUp) {
      lock.unlock();
      noteUnanswered();
      disarmReader();
      answer_ = Answer{kAtNoResponse, {}, {}, false};
      if (linkCancelled_) return kAtInvalidHandle;
      return linkLost_ ? kAtLinkLost : kAtNoResponse;
    }
  }
}

// --- Raw exchange -------------------------------------------------------------------

int staCom::staRawWrite(const void* data, int length, int* written) {
  if (written) *written = 0;
  if (!data || length < 0 || !linkOpen()) return 0;
  std::string bytes(static_cast<const char*>(data), static_cast<std::size_t>(length));
  if (binaryFrames()) {
    bytes = BuildBridgeFrame(BridgeFrameType::SocketData, bytes, NextBridgeSequence(), rawSocketByte_);
    if (bytes.empty()) return 0;
  }
  if (writeLink(bytes) != kAtOk) return 0;
  if (written) *written = length;
  return 1;
}

int staCom::staRawRead(void* buffer, int size, int* read) {
  if (read) *read = 0;
  if (!buffer || size <= 0 || !linkOpen()) return 0;
  std::lock_guard lock(readMutex_);
  std::size_t got = 0;
  if (!link_->read(static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(size), got)) {
    // A hang-up ends synchronous reads as it ends the receive thread's.
    linkLost_ = true;
    return 0;
  }
  if (read) *read = static_cast<int>(got);
  return 1;
}

bool staCom::syncReadAnswer(int reads, milliseconds pause, std::string_view request, std::string& reply) {
  // The budget is the time `reads` empty reads would take. A read that brings
  // bytes costs none of it, so an answer trickling in a byte at a time at a
  // low rate is read whole; the loop still ends as soon as it is complete.
  auto deadline = Clock::now() + reads * (link_ ? link_->firstByteWait() + pause : pause);
  const bool expectEcho = echoState_ == EchoState::On && echoable(request);
  std::string received;
  std::size_t start = std::string::npos;
  AnswerMatch match;
  char buffer[kReadChunk];
  while (Clock::now() < deadline) {
    int got = 0;
    const std::size_t left = kReceiveBuffer - std::min(received.size(), kReceiveBuffer);
    const int room = static_cast<int>(std::min(sizeof buffer, left));
    if (room == 0) break;
    const auto readStart = Clock::now();
    if (!staRawRead(buffer, room, &got) || got == 0) {
      if (linkLost_) break;
      std::this_thread::sleep_for(std::min(pause, remainingUntil(deadline)));
      continue;
    }
    deadline += Clock::now() - readStart;  // a read that brought bytes costs no budget
    received.append(buffer, static_cast<std::size_t>(got));
    if (binaryFrames()) {
      if (ScanBridgeFrame(received).status == BridgeScanStatus::Frame) break;
      continue;
    }
    // Tails of answers cut short before the request are dropped first; the
    // answers owed to earlier requests are skipped by the matcher.
    start = SyncReplyStart(received, request);
    if (start == std::string::npos) continue;
    match = MatchTextAnswer(std::string_view(received).substr(start), request, owedAnswers_, expectEcho);
    if (match.found) break;
  }
  if (binaryFrames() || start == std::string::npos) {
    if (!binaryFrames()) noteUnanswered();
    reply = std::move(received);
    return !reply.empty();
  }
  std::size_t cut = start;
  if (match.found) {
    cut += match.echoSeen ? match.settled : match.begin;
    noteAnswered(match.echoSeen, echoable(request));
  } else if (match.lastBegin != AnswerMatch::npos && !match.echoSeen) {
    cut += match.lastBegin;  // the only answer that came: see readTextAnswer
    noteAnswered(false, echoable(request));
  } else {
    noteUnanswered();
  }
  if (cut > 0) {
    TLOG_INFO("dropped " << cut << " bytes of earlier answers: " << log::formatBytes(received.substr(0, cut), 64));
    received.erase(0, cut);
  }
  reply = std::move(received);
  return !reply.empty();
}

int staCom::staProbe() {
  const bool text = frameMode_ == FrameMode::Text;
  const std::string probe = text ? std::string("AT+\r") : std::string("\x01\x00\x00\x00", 4);
  std::string frame = probe;
  if (binaryFrames()) {
    frame = BuildBridgeFrame(text ? BridgeFrameType::Text : BridgeFrameType::Binary, probe, NextBridgeSequence());
  }
  if (writeLink(frame) != kAtOk) return 1;
  std::string reply;
  if (!syncReadAnswer(5, milliseconds{10}, probe, reply)) return 2;
  if (!text || !startsWith(reply, probe)) return 0;
  echoState_ = EchoState::On;
  TLOG_INFO("module echoes requests; switching echo off");
  const std::string echoOff = "AT+E\r";
  frame = echoOff;
  if (binaryFrames()) frame = BuildBridgeFrame(BridgeFrameType::Text, echoOff, NextBridgeSequence());
  if (writeLink(frame) != kAtOk) return 3;
  // The switch-off's echo and answer are read whole, for up to a command's
  // time-out; an answer that comes later still is owed and skipped by the
  // next request.
  reply.clear();
  const auto readTime = (link_ ? link_->firstByteWait() : milliseconds{0}) + milliseconds{10};
  const int reads = static_cast<int>(milliseconds{kDefaultTimeoutMs} / readTime);
  const bool answered = syncReadAnswer(reads, milliseconds{10}, echoOff, reply);
  // The module stops echoing as it takes the switch-off.
  echoState_ = EchoState::Off;
  return answered ? 0 : 4;
}

// --- Download block -------------------------------------------------------------------

int staCom::staUpdateData(const unsigned char* block) {
  if (!block) return kAtInvalidParameters;
  const std::string data(reinterpret_cast<const char*>(block), kUpdateBlockBytes);
  const bool waitForModule = block[kUpdateBlockBytes] == 0;
  prepare(0x41, 5000);
  if (frameMode_ == FrameMode::Binary) {
    appendArguments(std::string{static_cast<char>(kUpdateBlockBytes >> 8), static_cast<char>(kUpdateBlockBytes & 0xFF)});
    appendArguments(data);
    return staTransact(0, 0);
  }
  appendArguments("528");
  const int announced = staTransact(0, 0);
  if (announced != kAtOk) return announced;
  int written = 0;
  if (!staRawWrite(data.data(), kUpdateBlockBytes, &written)) return kAtRawWriteFailed;
  if (!waitForModule) return kAtOk;
  // A module that refuses the block (a CRC or order error) says so here;
  // silence is taken as acceptance, since paced modules answer late.
  const int verdict = exchange(std::string(), std::string(), 300);
  return verdict == kAtNoResponse ? kAtOk : verdict;
}

}  // namespace torvix::link
