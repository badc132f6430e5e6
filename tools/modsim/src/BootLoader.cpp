/*
 * Simulates a firmware-update boot loader. "&UPDM" turns update mode on or off. "&UPDD=528"
 * announces a block, whose bytes the caller collects and hands to receiveBlock. judgeBlock accepts
 * blocks only in order, only with a matching CRC-32, and only while the block count stays the
 * same. The hits() members pick block numbers to refuse, answer late, hold back or leave
 * unanswered.
 */
#include "modsim/BootLoader.h"

#include "modsim/AtModule.h"

namespace modsim {
namespace {

// IEEE 802.3 CRC-32, bit by bit (the boot loader's own, kept apart from the
// tool's table-driven one).
std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    // 0u - (crc & 1) is all ones when the low bit is set, so the polynomial is mixed in only then.
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

unsigned byteAt(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

}  // namespace

std::string BootLoader::execute(const std::string& verb, bool hasOperator, std::string_view argument,
                                std::size_t& rawBytes, bool fromApplication) {
  // Cleared first so that no error path leaves a block pending.
  rawBytes = 0;
  if (!hasOperator || argument.empty()) return errorAnswer(3);
  if (verb == "&UPDM") {
    if (argument == "?") return okAnswer(active_ ? "1" : "0");
    if (argument.front() == '!') argument.remove_prefix(1);
    if (argument == "1") {
      if (!active_) {
        ++sessions_;
        // paced_ is set only when a session starts, so a repeated "&UPDM=1" keeps the first
        // session's value.
        paced_ = fromApplication;
      }
      active_ = true;
      // Turning update mode on again restarts the transfer from block 0.
      count_ = 0;
      accepted_.clear();
    } else if (argument == "0") {
      active_ = false;
    } else {
      return errorAnswer(4);
    }
    return okAnswer();
  }
  // &UPDD
  if (!active_) return errorAnswer(2);
  if (argument != "528") return errorAnswer(4);
  ++announcements_;
  // An empty answer means no reply; rawBytes stays 0, so no block is collected.
  if (silence_.hits(static_cast<int>(accepted_.size()))) return std::string();
  rawBytes = kBlockBytes;
  return okAnswer();
}

std::string BootLoader::receiveBlock(std::string_view block, bool& afterNextRequest, int& delayMs) {
  // Block number is little-endian in bytes 0-1: bytes 03 01 give 259.
  const int number = static_cast<int>(byteAt(block, 0) | byteAt(block, 1) << 8);
  afterNextRequest = holdWord_.hits(number);
  delayMs = delayWord_.hits(number) ? wordDelayMs_ : 0;
  std::string word = judgeBlock(block, number);
  // A session started from application firmware can have its per-block answers suppressed.
  if (paced_ && pacedWords_ == PacedWords::Silent) word.clear();
  return word;
}

std::string BootLoader::judgeBlock(std::string_view block, int number) {
  const int expected = static_cast<int>(accepted_.size());
  const int count = static_cast<int>(byteAt(block, 2) | byteAt(block, 3) << 8);
  // The CRC in bytes 516-519 covers bytes 0-515.
  const std::uint32_t carried =
      byteAt(block, 516) | byteAt(block, 517) << 8 | byteAt(block, 518) << 16 | std::uint32_t{byteAt(block, 519)} << 24;
  if (refuse_.hits(number) || crc32(block.substr(0, 516)) != carried) {
    ++refused_;
    return errorAnswer(kErrBlockCrc);
  }
  // A block sent again after its answer was lost is taken once more.
  if (expected > 0 && number == expected - 1 && count == count_) {
    accepted_.back() = std::string(block);
    return okAnswer();
  }
  // The first block fixes count_; after that a block must be the next in line, below the count,
  // with the same count.
  if (number != expected || count == 0 || number >= count || (count_ != 0 && count != count_)) {
    ++refused_;
    return errorAnswer(kErrBlockOrder);
  }
  count_ = count;
  accepted_.emplace_back(block);
  return okAnswer();
}

std::string BootLoader::version(const std::string& appVersion) const {
  return appVersion.substr(0, appVersion.find(',')) + ",B1.00.00";
}

}  // namespace modsim
