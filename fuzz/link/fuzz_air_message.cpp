// Read replies of the wireless link service: the message buffer with its
// length word, search results and answers in the driver form. A length word
// beyond the bytes returned, a huge count or a missing terminator must never
// read past the input or list the all-zero MAC.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "AirProtocol.h"

using namespace torvix::link;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view buffer(reinterpret_cast<const char*>(data), size);
  std::string_view message;
  if (air::MessageFromBuffer(buffer, message)) {
    if (message.data() < buffer.data() || message.data() + message.size() > buffer.data() + buffer.size()) std::abort();
    const auto macs = air::ParseSearchResult(message);
    if (macs.size() >= air::kMaxSearchResults) std::abort();
    for (const air::Mac& m : macs) {
      if (std::all_of(m.begin(), m.end(), [](std::uint8_t b) { return b == 0; })) std::abort();
    }
    const Answer answer = air::ParseAnswerMessage(message);
    if (answer.payload.size() > kMaxPayload || answer.leftover.size() > kMaxLeftover) std::abort();
  }
  // The whole input as a message, too (the search reads it this way).
  const auto macs = air::ParseSearchResult(buffer);
  if (macs.size() >= air::kMaxSearchResults) std::abort();
  return 0;
}
