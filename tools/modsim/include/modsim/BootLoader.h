// The boot loader of a simulated module. "AT+&UPDM=1" enters it (the module
// then reports a boot loader version, family code 2) and "AT+&UPDM=0" leaves
// it. In it, "AT+&UPDD=528" announces a download block: it is answered "+OK"
// and the next 528 bytes are the block (16-bit little-endian number and
// count, 512 data bytes, CRC-32 of bytes 0..515 little-endian, 8 reserved
// bytes). The block is answered "+OK" when its CRC holds and it is the next
// one expected (or the last one again), else with an error code. A session
// entered while the module ran its application firmware is paced (the tool
// sends its blocks without waiting for a word between them): on those
// blocks the module either words as on any other or stays silent, as set.
// Tests can make it refuse block N, keep silent on its announcement, or
// send its word on block N late (once the next request has arrived, or
// after a delay).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace modsim {

class BootLoader {
 public:
  static constexpr std::size_t kBlockBytes = 528;
  // Error codes the boot loader answers a block with.
  static constexpr int kErrBlockCrc = 4;       // CRC-32 wrong (or a refusal injected)
  static constexpr int kErrBlockOrder = 4;     // not the block expected, or a count that changed

  // What the module says after a block of a paced session.
  enum class PacedWords { Answer, Silent };

  static bool handles(std::string_view verb) { return verb == "&UPDM" || verb == "&UPDD"; }
  // Executes "&UPDM" or "&UPDD"; sets `rawBytes` to the block bytes expected
  // after the answer. An empty answer means the module stays silent.
  // `fromApplication`: the module runs its application firmware (entering
  // from there starts a paced session).
  std::string execute(const std::string& verb, bool hasOperator, std::string_view argument, std::size_t& rawBytes,
                      bool fromApplication);
  // The 528 bytes of an announced block; returns the answer (empty: none).
  // `afterNextRequest`: the answer is to go out only once the next request
  // has arrived; `delayMs`: this long after the block came.
  std::string receiveBlock(std::string_view block, bool& afterNextRequest, int& delayMs);

  void setPacedWords(PacedWords words) { pacedWords_ = words; }
  bool pacedSession() const { return paced_; }

  bool active() const { return active_; }
  // Version reported while active: the hardware part of `appVersion` and a
  // boot loader firmware part.
  std::string version(const std::string& appVersion) const;

  // The next `times` blocks numbered `number` are refused as if their CRC
  // were wrong; the next `times` announcements while block `number` is
  // expected get no answer.
  void refuseBlock(int number, int times = 1) { refuse_ = {number, times}; }
  void silenceBlock(int number, int times = 1) { silence_ = {number, times}; }
  // The word on the next `times` blocks numbered `number` goes out only once
  // the next request has arrived: later than any pause the tool keeps.
  void holdWord(int number, int times = 1) { holdWord_ = {number, times}; }
  // The word on the next block numbered `number` goes out `ms` after the
  // block came.
  void delayWord(int number, int ms) {
    delayWord_ = {number, 1};
    wordDelayMs_ = ms;
  }

  // Blocks accepted in this session, as received (528 bytes each).
  const std::vector<std::string>& acceptedBlocks() const { return accepted_; }
  int announcements() const { return announcements_; }
  int refusedBlocks() const { return refused_; }
  int blockCount() const { return count_; }  // count field of the session's blocks (0 before the first)
  bool complete() const { return count_ > 0 && static_cast<int>(accepted_.size()) == count_; }
  int sessions() const { return sessions_; }  // times the boot loader was entered

 private:
  struct Injection {
    int block = -1;
    int times = 0;
    bool hits(int expected) {
      if (times <= 0 || block != expected) return false;
      --times;
      return true;
    }
  };

  // Takes or refuses block `number`; the word on it.
  std::string judgeBlock(std::string_view block, int number);

  bool active_ = false;
  int count_ = 0;
  int announcements_ = 0;
  int refused_ = 0;
  int sessions_ = 0;
  std::vector<std::string> accepted_;
  Injection refuse_;
  Injection silence_;
  Injection holdWord_;
  Injection delayWord_;
  int wordDelayMs_ = 0;
  PacedWords pacedWords_ = PacedWords::Answer;
  bool paced_ = false;
};

}  // namespace modsim
