// The boot loader of a simulated module. "AT+&UPDM=1" enters it (the module
// then reports a boot loader version, family code 2) and "AT+&UPDM=0" leaves
// it. In it, "AT+&UPDD=528" announces a download block: it is answered "+OK"
// and the next 528 bytes are the block (16-bit little-endian number and
// count, 512 data bytes, CRC-32 of bytes 0..515 little-endian, 8 reserved
// bytes). The block is answered "+OK" when its CRC holds and it is the next
// one expected (or the last one again), else with an error code. Tests can
// make it refuse block N or keep silent on its announcement.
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

  static bool handles(std::string_view verb) { return verb == "&UPDM" || verb == "&UPDD"; }
  // Executes "&UPDM" or "&UPDD"; sets `rawBytes` to the block bytes expected
  // after the answer. An empty answer means the module stays silent.
  std::string execute(const std::string& verb, bool hasOperator, std::string_view argument, std::size_t& rawBytes);
  // The 528 bytes of an announced block; returns the answer.
  std::string receiveBlock(std::string_view block);

  bool active() const { return active_; }
  // Version reported while active: the hardware part of `appVersion` and a
  // boot loader firmware part.
  std::string version(const std::string& appVersion) const;

  // The next `times` blocks numbered `number` are refused as if their CRC
  // were wrong; the next `times` announcements while block `number` is
  // expected get no answer.
  void refuseBlock(int number, int times = 1) { refuse_ = {number, times}; }
  void silenceBlock(int number, int times = 1) { silence_ = {number, times}; }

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

  bool active_ = false;
  int count_ = 0;
  int announcements_ = 0;
  int refused_ = 0;
  int sessions_ = 0;
  std::vector<std::string> accepted_;
  Injection refuse_;
  Injection silence_;
};

}  // namespace modsim
