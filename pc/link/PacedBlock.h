// What writing one block of a paced download gave: a module on its
// application firmware takes a block and then a pause to store it, and its
// word on the block may come within that pause, later, or never.
#pragma once

#include <chrono>

namespace torvix::link {

struct PacedBlock {
  static constexpr int kNoWord = -1;
  int code = 0;         // 0 written; 241 when the block could not be written, 202 when the link is lost
  int word = kNoWord;   // the module's word on the block within the wait (its result code)
  std::chrono::steady_clock::time_point onLine{};  // when the block's last byte left the PC's line
};

}  // namespace torvix::link
