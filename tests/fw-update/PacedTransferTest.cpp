// The paced block loop against a scripted module: it judges blocks as a boot
// loader does (the next one expected, or a refusal injected) and words them
// within the pause, late (delivered with a later announcement, always in
// order) or never. No clock is involved: the pause is 1 ms and "late" means
// "at the Nth announcement after the block".
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <map>
#include <vector>

#include "FwDownloadPaced.h"

using namespace torvix;
using namespace torvix::pages;
using namespace std::chrono_literals;

namespace {

constexpr int kRefused = 4;

class ScriptedModule final : public FirmwareClient {
 public:
  // Words: -1 never, 0 within the pause, N with the Nth announcement after
  // the block (and never before the words ahead of it).
  int defaultLag = 0;
  std::map<int, int> lagOf;            // per block number, the first time it is sent
  std::map<int, int> refusals;         // block number -> times it is refused
  std::map<int, int> failedAnnouncements;  // announcement index (1-based) -> its result

  std::vector<int> written;            // block numbers as written
  std::vector<std::chrono::milliseconds> waits;
  std::vector<bool> owed;
  int accepted = 0;

  int staWlWorkEnable(int) override { return 0; }
  int staWlWorkDisable() override { return 0; }
  int staQueryMac(unsigned char*) override { return 0; }
  int staQueryVersion(char*) override { return 0; }
  int linkKind() const override { return 0; }
  int staGetComState(comm_param*) override { return 0; }
  void staPurge() override {}
  int staExitTransparent(int) override { return 0; }
  int staProbe() override { return 0; }
  int staGetModel(int*, int*) override { return 0; }
  int staUpdateMode(int, int*) override { return 0; }
  int staUpdateData(const unsigned char*) override { return 0; }
  int staUpdateParams(int, int*) override { return 0; }
  int staReset() override { return 0; }

  int staAnnounceBlock() override {
    ++announcements_;
    while (!pending_.empty() && pending_.front().due <= announcements_) {
      if (pending_.front().owed) late_.push_back(pending_.front().word);
      pending_.pop_front();
    }
    const auto failed = failedAnnouncements.find(announcements_);
    return failed == failedAnnouncements.end() ? 0 : failed->second;
  }

  link::PacedBlock staWritePacedBlock(const unsigned char* block, std::chrono::milliseconds wait,
                                      bool oweWord) override {
    const int number = block[0] | block[1] << 8;
    written.push_back(number);
    waits.push_back(wait);
    owed.push_back(oweWord);
    const int word = judge(number);
    int lag = defaultLag;
    if (const auto it = lagOf.find(number); it != lagOf.end() && !sentBefore_[number]) lag = it->second;
    sentBefore_[number] = true;
    link::PacedBlock paced;
    paced.onLine = std::chrono::steady_clock::now();
    if (lag < 0) return paced;
    const int due = std::max(announcements_ + lag, pending_.empty() ? 0 : pending_.back().due);
    if (due <= announcements_) {
      paced.word = word;
      return paced;
    }
    // Too late for the wait: the client owes it if told to, else drops it.
    pending_.push_back(Pending{due, word, oweWord});
    return paced;
  }
  bool staAwaitOwedAnswers(std::chrono::milliseconds) override {
    for (const Pending& p : pending_)
      if (p.owed) late_.push_back(p.word);
    pending_.clear();
    return true;
  }
  std::vector<int> staTakeLateAnswers() override { return std::exchange(late_, {}); }

 private:
  struct Pending {
    int due;
    int word;
    bool owed;
  };
  int judge(int number) {
    if (auto it = refusals.find(number); it != refusals.end() && it->second > 0) {
      --it->second;
      return kRefused;
    }
    if (number == accepted - 1) return 0;  // the last one again
    if (number != accepted) return kRefused;
    ++accepted;
    return 0;
  }

  int announcements_ = 0;
  std::deque<Pending> pending_;
  std::vector<int> late_;
  std::map<int, bool> sentBefore_;
};

struct Steps : UpdateObserver {
  void step() override { ++count; }
  int count = 0;
};

TEST(PacedTransfer, RefusedBlocksAreSentAgainWhenEverTheirWordComes) {
  struct Case {
    const char* name;
    int defaultLag;
    std::map<int, int> lagOf;
    std::map<int, int> refusals;
    std::map<int, int> failedAnnouncements;
    std::vector<int> written;
    UpdateEnd end;
    int failedAt;
    int code;
  };
  const Case cases[] = {
      {"words within the pause", 0, {}, {}, {}, {0, 1, 2, 3}, UpdateEnd::Finished, 0, 0},
      {"refusal within the pause", 0, {}, {{1, 1}}, {}, {0, 1, 1, 2, 3}, UpdateEnd::Finished, 0, 0},
      {"refusal at the next announcement takes its slot", 0, {{1, 1}}, {{1, 1}}, {}, {0, 1, 1, 2, 3},
       UpdateEnd::Finished, 0, 0},
      // The block behind it reached a module that wanted the refused one:
      // it goes again, and its own refusal counts for nothing.
      {"refusal two announcements late", 0, {{1, 2}}, {{1, 1}}, {}, {0, 1, 2, 1, 2, 3}, UpdateEnd::Finished, 0, 0},
      {"every word late by one", 1, {{0, 0}}, {{2, 1}}, {}, {0, 1, 2, 2, 3}, UpdateEnd::Finished, 0, 0},
      {"late refusal of the last block", 0, {{3, 5}}, {{3, 1}}, {}, {0, 1, 2, 3, 3}, UpdateEnd::Finished, 0, 0},
      {"refused twice", 0, {{1, 1}}, {{1, 2}}, {}, {0, 1, 1}, UpdateEnd::Failed, 1, kRefused},
      {"silent module", -1, {}, {}, {}, {0, 1, 2, 3}, UpdateEnd::Finished, 0, 0},
      {"announcement fails once", 0, {}, {}, {{3, 201}}, {0, 1, 2, 3}, UpdateEnd::Finished, 0, 0},
      {"announcement fails twice", 0, {}, {}, {{3, 201}, {4, 201}}, {0, 1}, UpdateEnd::Failed, 2, 201},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedModule module;
    module.defaultLag = c.defaultLag;
    module.lagOf = c.lagOf;
    module.refusals = c.refusals;
    module.failedAnnouncements = c.failedAnnouncements;
    Steps steps;
    std::atomic<bool> stop{false};
    auto source = [](std::uint32_t number, PacedTransfer::Block& block) {
      const unsigned char data[1] = {static_cast<unsigned char>(number)};
      BuildBlock(block, static_cast<std::uint16_t>(number), 4, data, 1);
      return true;
    };
    const UpdateOutcome out = PacedTransfer(module, 4, source, steps, stop, 1ms).run();
    EXPECT_EQ(out.end, c.end);
    EXPECT_EQ(module.written, c.written);
    if (c.end == UpdateEnd::Finished) {
      EXPECT_EQ(module.accepted, 4);
      EXPECT_EQ(steps.count, 4);
    } else {
      EXPECT_EQ(out.block, c.failedAt);
      EXPECT_EQ(out.code, c.code);
    }
  }
}

// The module's word is awaited only within the pause, except on the first
// block, where the tool learns whether the module words paced blocks; a
// module that does not is owed nothing.
TEST(PacedTransfer, WaitsForWordsOnlyWithinThePause) {
  for (int lag : {0, -1}) {
    SCOPED_TRACE(lag);
    ScriptedModule module;
    module.defaultLag = lag;
    Steps steps;
    std::atomic<bool> stop{false};
    auto source = [](std::uint32_t number, PacedTransfer::Block& block) {
      BuildBlock(block, static_cast<std::uint16_t>(number), 3, nullptr, 0);
      return true;
    };
    EXPECT_EQ(PacedTransfer(module, 3, source, steps, stop, 7ms).run().end, UpdateEnd::Finished);
    EXPECT_EQ(module.waits, (std::vector<std::chrono::milliseconds>{PacedTransfer::kFirstWordWait, 7ms, 7ms}));
    EXPECT_EQ(module.owed, (std::vector<bool>{false, lag == 0, lag == 0}));
  }
}

TEST(PacedTransfer, AStopEndsTheRunBetweenBlocks) {
  ScriptedModule module;
  struct StopAfterTwo : UpdateObserver {
    std::atomic<bool>* stop = nullptr;
    int count = 0;
    void step() override {
      if (++count == 2) *stop = true;
    }
  } steps;
  std::atomic<bool> stop{false};
  steps.stop = &stop;
  auto source = [](std::uint32_t number, PacedTransfer::Block& block) {
    BuildBlock(block, static_cast<std::uint16_t>(number), 5, nullptr, 0);
    return true;
  };
  EXPECT_EQ(PacedTransfer(module, 5, source, steps, stop, 1ms).run().end, UpdateEnd::Stopped);
  EXPECT_EQ(module.written, (std::vector<int>{0, 1}));
}

}  // namespace
