// What a text link delivers after a request, as the matcher sees it: late
// answers, echoes, pieces and junk in any order, with any knowledge of owed
// answers and echo. A found answer lies inside the bytes, after everything
// settled; the answer found in the whole never differs from one found in a
// shorter prefix (bytes only ever arrive at the end); and the pending count
// stays within the bytes, as do the complete answers split from them.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "AtProtocol.h"
#include "staComMatch.h"

using namespace torvix::link;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static constexpr std::string_view kRequests[] = {"AT+ENCRY=?\r", "AT+E\r", "AT+\r", "", "+++", "AT+SSID=!\"x\"\r"};
  const std::string_view request = kRequests[data[0] % std::size(kRequests)];
  const int owed = data[1] % 4;
  const bool expectEcho = (data[1] & 0x80) != 0;
  const std::string_view received(reinterpret_cast<const char*>(data + 2), size - 2);

  const AnswerMatch whole = MatchTextAnswer(received, request, owed, expectEcho);
  if (whole.settled > received.size()) std::abort();
  if (whole.found) {
    if (whole.begin < whole.settled || whole.begin > whole.end || whole.end > received.size()) std::abort();
    const Answer answer = ParseTextAnswer(received.substr(whole.begin, kReceiveBuffer));
    if (answer.payload.size() > kMaxPayload) std::abort();
  }
  if (whole.lastBegin != AnswerMatch::npos && (whole.lastBegin > whole.lastEnd || whole.lastEnd > received.size())) {
    std::abort();
  }
  // A prefix that already holds an answer holds the same one, unless the
  // whole later shows the request's echo (which overrides counting).
  const std::size_t cut = received.size() / 2;
  const AnswerMatch prefix = MatchTextAnswer(received.substr(0, cut), request, owed, expectEcho);
  if (prefix.found && whole.found && !whole.echoSeen && !prefix.forced && !whole.forced &&
      (prefix.begin != whole.begin || prefix.end != whole.end)) {
    std::abort();
  }
  const PendingAnswers pending = CountPendingAnswers(received);
  if (pending.complete < 0 || static_cast<std::size_t>(pending.complete) > received.size()) std::abort();
  // The complete answers lie in order inside what they consumed, and there
  // are as many as were counted.
  const CompleteAnswers split = SplitCompleteAnswers(received);
  if (split.consumed > received.size() || split.answers.size() != static_cast<std::size_t>(pending.complete)) std::abort();
  const char* from = received.data();
  for (std::string_view answer : split.answers) {
    if (answer.empty() || answer.data() < from || answer.data() + answer.size() > received.data() + split.consumed) {
      std::abort();
    }
    from = answer.data() + answer.size();
  }
  return 0;
}
