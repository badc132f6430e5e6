// Paced download blocks: the module's word on a block is awaited only within
// the pause that follows it, and a word that comes later is owed, so that it
// is neither lost nor taken for the answer to the next request.
#include <algorithm>
#include <thread>

#include "Log.h"
#include "staCom.h"

namespace torvix::link {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A word whose first bytes came within its wait is read whole, for up to this.
constexpr milliseconds kWordCompletion{1000};
// Start, eight data bits, stop: what the download line is set to.
constexpr long long kBitsPerByte = 10;

// How long one read may wait for a first byte: up to `until`, never past it
// (a wait rounded up to whole milliseconds would stretch every pause); the
// part of a millisecond left is slept, and the read then only takes what
// has come.
milliseconds readWait(Clock::time_point until) {
  const auto now = Clock::now();
  if (now >= until) return milliseconds{0};
  const auto whole = std::chrono::floor<milliseconds>(until - now);
  if (whole == milliseconds{0}) {
    std::this_thread::sleep_until(until);
    return milliseconds{0};
  }
  return std::min(whole, kWordCompletion);
}

}  // namespace

std::chrono::nanoseconds staCom::lineTime(std::size_t bytes) {
  comm_param line{};
  if (!serial_ || !serial_->lineState(line) || line.baud <= 0) return std::chrono::nanoseconds{0};
  return std::chrono::nanoseconds(static_cast<long long>(bytes) * kBitsPerByte * 1'000'000'000LL / line.baud);
}

int staCom::readAnswersWithin(Clock::time_point deadline, ReadFor what) {
  const bool wantOwn = what != ReadFor::Owed;
  int keptHere = 0;
  std::lock_guard lock(readMutex_);
  const milliseconds keptWait = link_->firstByteWait();
  std::string received;
  Clock::time_point until = deadline;
  int own = PacedBlock::kNoWord;
  std::size_t got = 1;  // nothing read yet: read at least once, even past the deadline
  for (;;) {
    const CompleteAnswers split = SplitCompleteAnswers(received);
    for (std::string_view answer : split.answers) {
      const int result = ParseTextAnswer(answer).result;
      if (owedAnswers_ > 0) {
        --owedAnswers_;
        keepLateAnswer(result);
        ++keptHere;
      } else if (own == PacedBlock::kNoWord) {
        own = result;
      } else {
        TLOG_INFO("an answer nobody asked for dropped: " << log::formatBytes(answer, 64));
      }
    }
    received.erase(0, split.consumed);
    if (wantOwn ? own != PacedBlock::kNoWord : owedAnswers_ == 0) break;
    const bool completing = until != deadline;
    if (completing && received.empty()) break;  // the answer that was arriving is whole
    const auto now = Clock::now();
    if (now >= until && got == 0) {
      // Nothing more is waiting; an answer that began within the wait is
      // read whole rather than cut (its tail would pass for an answer).
      if (received.empty() || completing) break;
      until = now + kWordCompletion;
    }
    link_->setFirstByteWait(readWait(until));
    std::uint8_t buffer[kReadChunk];
    got = 0;
    if (!link_->read(buffer, sizeof buffer, got)) {
      linkLost_ = true;
      break;
    }
    received.append(reinterpret_cast<const char*>(buffer), got);
  }
  link_->setFirstByteWait(keptWait);
  if (!received.empty()) TLOG_INFO("an answer cut short dropped: " << log::formatBytes(received, 64));
  if (what == ReadFor::Answer && own == PacedBlock::kNoWord && keptHere > 0) {
    // An answer came but not the one owed ahead of it: that one was lost, so
    // this is the request's own (a word on a block is never taken so).
    TLOG_INFO("answer taken behind a lost earlier answer");
    std::lock_guard state(stateMutex_);
    own = lateAnswers_.back();
    lateAnswers_.pop_back();
  }
  return own;
}

int staCom::staAnnounceBlock() {
  if (frameMode_ == FrameMode::Binary) return kAtOk;
  prepare(0x41, 5000);
  appendArguments("528");
  if (linkKind_ == kLinkWireless || binaryFrames() || linkCancelled_) return staTransact(0, 0);
  if (linkLost_) return kAtLinkLost;
  if (!linkOpen()) return kAtSendFailed;
  std::string frame, request;
  if (const int built = buildFrame(0, frame, request); built != kAtOk) return built;
  // Words owed on earlier blocks that have come, or are coming, are read
  // whole first: the request's write would drop them, or cut one in two.
  if (owedAnswers_ > 0) readAnswersWithin(Clock::now(), ReadFor::Owed);
  if (const int sent = writeLink(frame); sent != kAtOk) return sent;
  // Read on this thread: a hand-over to the receive thread and back costs
  // more than the exchange itself on a loaded machine, once per block. Owed
  // words that come first are kept as late answers.
  const int own = readAnswersWithin(Clock::now() + milliseconds{timeoutMs_}, ReadFor::Answer);
  if (own != PacedBlock::kNoWord) return own;
  ++owedAnswers_;
  return linkLost_ ? kAtLinkLost : kAtNoResponse;
}

PacedBlock staCom::staWritePacedBlock(const unsigned char* block, milliseconds wordWait, bool oweWord) {
  PacedBlock paced;
  if (!block) {
    paced.code = kAtInvalidParameters;
    return paced;
  }
  const std::string data(reinterpret_cast<const char*>(block), kUpdateBlockBytes);
  if (frameMode_ == FrameMode::Binary) {
    // The block travels inside the request; its answer is the word on it.
    prepare(0x41, 5000);
    appendArguments(std::string{static_cast<char>(kUpdateBlockBytes >> 8), static_cast<char>(kUpdateBlockBytes & 0xFF)});
    appendArguments(data);
    const int answer = staTransact(0, 0);
    paced.onLine = Clock::now();
    if (answer != kAtNoResponse) paced.word = answer;
    return paced;
  }
  const auto start = Clock::now();
  int written = 0;
  if (!staRawWrite(data.data(), kUpdateBlockBytes, &written)) {
    paced.code = linkLost_ ? kAtLinkLost : kAtRawWriteFailed;
    return paced;
  }
  // The write hands the bytes to the port; the pause runs from when the last
  // of them has crossed the line.
  paced.onLine = std::max(Clock::now(), start + std::chrono::duration_cast<Clock::duration>(lineTime(data.size())));
  const Clock::time_point deadline = paced.onLine + wordWait;
  if (linkKind_ == kLinkWireless) {
    // That link resends and may answer twice; nothing is owed on it.
    const auto left = std::max(std::chrono::ceil<milliseconds>(deadline - Clock::now()), milliseconds{1});
    const int verdict = exchange(std::string(), std::string(), static_cast<unsigned>(left.count()));
    if (verdict != kAtNoResponse) paced.word = verdict;
    return paced;
  }
  paced.word = readAnswersWithin(deadline, ReadFor::Word);
  if (paced.word == PacedBlock::kNoWord && oweWord) ++owedAnswers_;
  return paced;
}

bool staCom::staAwaitOwedAnswers(milliseconds wait) {
  if (owedAnswers_ > 0 && linkOpen() && linkKind_ != kLinkWireless && !binaryFrames()) {
    readAnswersWithin(Clock::now() + wait, ReadFor::Owed);
  }
  return owedAnswers_ == 0;
}

}  // namespace torvix::link
