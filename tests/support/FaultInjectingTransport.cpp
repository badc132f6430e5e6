/*
 * Wraps a transport and counts every read and write, forwarding each one only while its budget
 * lasts and otherwise failing with zero bytes moved.
 */
#include "FaultInjectingTransport.h"

namespace torvix::link {

// A negative budget never runs out and zero always fails. For example, failReadsAfter(2) lets
// reads one and two through and fails the third.
bool FaultInjectingTransport::take(int& left) {
  if (left < 0) return true;
  if (left == 0) return false;
  --left;
  return true;
}

bool FaultInjectingTransport::write(const std::uint8_t* data, std::size_t length, std::size_t& written) {
  ++writeCalls_;
  // Cleared first so a refused write reports 0 bytes.
  written = 0;
  if (!take(writesLeft_)) return false;
  return inner_.write(data, length, written);
}

bool FaultInjectingTransport::read(std::uint8_t* buffer, std::size_t size, std::size_t& got) {
  ++readCalls_;
  got = 0;
  if (!take(readsLeft_)) return false;
  return inner_.read(buffer, size, got);
}

}  // namespace torvix::link
