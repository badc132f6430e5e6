#include "FwDownloadPaced.h"

#include <thread>
#include <utility>

#include "Log.h"

namespace torvix::pages {

PacedTransfer::PacedTransfer(FirmwareClient& client, std::uint32_t count, BlockSource source,
                             UpdateObserver& observer, std::atomic<bool>& stop, std::chrono::milliseconds pause)
    : client_(client),
      count_(count),
      source_(std::move(source)),
      observer_(observer),
      stop_(stop),
      pause_(pause),
      failures_(count, 0) {}

void PacedTransfer::fail(std::uint32_t number, int code) {
  ended_ = UpdateOutcome{UpdateEnd::Failed, static_cast<int>(number), code, {}};
}

bool PacedTransfer::retry(std::uint32_t number, int code) {
  if (++failures_[number] >= 2) {
    fail(number, code);
    return false;
  }
  next_ = number;
  return true;
}

bool PacedTransfer::takeWord(const Sent& sent, int word) {
  if (sent.superseded || word == 0) return true;
  // Everything sent behind the refused block reached a module that expected
  // the refused one: it goes again, and the module's refusals of it are
  // no fault of its own.
  for (Sent& behind : awaiting_) behind.superseded = true;
  TLOG_INFO("package No." << sent.number << " refused with " << word);
  return retry(sent.number, word);
}

bool PacedTransfer::matchLateWords() {
  for (int word : client_.staTakeLateAnswers()) {
    if (awaiting_.empty()) {
      TLOG_INFO("a late word no block is waiting for: " << word);
      continue;
    }
    const Sent sent = awaiting_.front();
    awaiting_.pop_front();
    if (!takeWord(sent, word)) return false;
  }
  return true;
}

void PacedTransfer::advanceProgress() {
  for (; progressed_ < next_; ++progressed_) observer_.step();
}

bool PacedTransfer::sendNext() {
  const int announced = client_.staAnnounceBlock();
  // The announcement brings in the late words: the block it opens the slot
  // for may be one refused meanwhile.
  if (!matchLateWords()) return false;
  const std::uint32_t number = next_;
  if (announced != 0) return retry(number, announced);
  Block block{};
  if (!source_(number, block)) {
    fail(number, 0);
    return false;
  }
  const std::uint32_t crc = block[516] | block[517] << 8 | block[518] << 16 | std::uint32_t{block[519]} << 24;
  TLOG_INFO("CRC Value : " << static_cast<std::int32_t>(crc));
  TLOG_INFO((failures_[number] == 0 ? "First" : "Second") << " time send package No." << number);

  const bool learning = words_ == Words::Unknown;
  const auto wait = learning ? std::max(pause_, kFirstWordWait) : pause_;
  const link::PacedBlock sent = client_.staWritePacedBlock(block.data(), wait, words_ == Words::Given);
  if (sent.code != 0) return retry(number, sent.code);
  if (learning) words_ = sent.word != link::PacedBlock::kNoWord ? Words::Given : Words::Withheld;
  if (!matchLateWords()) return false;
  next_ = number + 1;
  if (sent.word != link::PacedBlock::kNoWord) {
    if (!takeWord(Sent{number, false}, sent.word)) return false;
  } else if (words_ == Words::Given) {
    awaiting_.push_back(Sent{number, false});
  }
  std::this_thread::sleep_until(sent.onLine + pause_);
  advanceProgress();
  return true;
}

UpdateOutcome PacedTransfer::run() {
  // Words from before the transfer belong to no block.
  client_.staTakeLateAnswers();
  for (;;) {
    while (next_ < count_) {
      if (stop_.exchange(false)) return UpdateOutcome{UpdateEnd::Stopped, 0, 0, {}};
      if (!sendNext()) return *ended_;
    }
    if (awaiting_.empty()) break;
    // The last blocks' words: a refusal among them sends its block again.
    const bool settled = client_.staAwaitOwedAnswers(kLastWordsWait);
    if (!matchLateWords()) return *ended_;
    if (next_ < count_) continue;
    // A module that stopped wording blocks: what it did not refuse is taken.
    if (!settled) TLOG_INFO(awaiting_.size() << " block(s) without a word from the module");
    break;
  }
  advanceProgress();
  return UpdateOutcome{UpdateEnd::Finished, 0, 0, {}};
}

}  // namespace torvix::pages
