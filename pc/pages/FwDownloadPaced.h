// The block loop of a paced download: a module on its application firmware
// takes each block and then a pause to store it. The module's word on a
// block is awaited only within that pause; a word that comes later is
// matched to its block by order (words come in the order of the blocks) and
// never taken for the answer to the next announcement. A refused block is
// sent again, from the slot the next announcement opens; the blocks sent
// behind it are sent again too, and the module's refusals of those (it
// expected the refused one) do not count against them. A block refused
// twice ends the run. Whether the module words paced blocks at all is
// learnt on the first block; one that stays silent is not waited for.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "FirmwareClient.h"
#include "FwDownload.h"
#include "FwImage.h"

namespace torvix::pages {

class PacedTransfer {
 public:
  using Block = std::array<unsigned char, kBlockBytes>;
  // Fills the 528-byte block `number`; false when its bytes cannot be read.
  using BlockSource = std::function<bool(std::uint32_t number, Block& block)>;

  // Longest wait for the first block's word, while the tool learns whether
  // the module words paced blocks (the wait of an unpaced block).
  static constexpr std::chrono::milliseconds kFirstWordWait{300};
  // After the last block: how long the words still owed are awaited.
  static constexpr std::chrono::milliseconds kLastWordsWait{5000};

  PacedTransfer(FirmwareClient& client, std::uint32_t count, BlockSource source, UpdateObserver& observer,
                std::atomic<bool>& stop, std::chrono::milliseconds pause);
  UpdateOutcome run();

 private:
  enum class Words { Unknown, Given, Withheld };
  struct Sent {
    std::uint32_t number;
    bool superseded;  // sent behind a block that was refused, and sent again since
  };

  // One block: announcement, block, word within the pause, the pause.
  // False when the run has ended (failed_ says how).
  bool sendNext();
  // The words on earlier blocks that came late, matched to them in order.
  bool matchLateWords();
  bool takeWord(const Sent& sent, int word);
  // A send failed or a block was refused: it goes again, once.
  bool retry(std::uint32_t number, int code);
  void advanceProgress();
  void fail(std::uint32_t number, int code);

  FirmwareClient& client_;
  const std::uint32_t count_;
  BlockSource source_;
  UpdateObserver& observer_;
  std::atomic<bool>& stop_;
  const std::chrono::milliseconds pause_;

  Words words_ = Words::Unknown;
  std::deque<Sent> awaiting_;         // blocks whose word is owed, oldest first
  std::vector<std::uint8_t> failures_;  // per block: refusals and failed sends
  std::uint32_t next_ = 0;
  std::uint32_t progressed_ = 0;
  std::optional<UpdateOutcome> ended_;
};

}  // namespace torvix::pages
