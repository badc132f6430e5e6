// Replies to the synchronous exchanges (escape, presence test, MAC query) as
// a link may deliver them: the tail of an earlier answer, an echo, answers
// and junk in any order. The reply start must lie inside the bytes at a line
// start, and the answer cut from there must stay inside the bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "staCom.h"

using namespace torvix::link;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static constexpr std::string_view kRequests[] = {"AT+\r",        "AT+E\r", "AT+QMAC=?\r",
                                                   "AT+APMAC=?\r", "+++",    "AT+ENTM\r"};
  const std::string_view request = kRequests[data[0] % std::size(kRequests)];
  const std::string_view received(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t start = SyncReplyStart(received, request);
  if (start == std::string_view::npos) return 0;
  if (start >= received.size()) std::abort();
  if (start > 0 && received[start - 1] != '\n') std::abort();
  const std::string_view reply = received.substr(start);
  if (reply.front() != '+' && reply.substr(0, request.size()) != request) std::abort();
  const Answer answer = ParseTextAnswer(reply);
  if (answer.payload.size() > reply.size() || answer.leftover.size() > reply.size()) std::abort();
  return 0;
}
