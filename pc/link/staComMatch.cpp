#include "staComMatch.h"

#include "AtProtocol.h"

namespace torvix::link {

namespace {

constexpr std::string_view kTerminator = "\r\n\r\n";
constexpr std::string_view kEchoStart = "AT+";

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// `text` is shorter than `whole` and could still grow into it.
bool couldBecome(std::string_view text, std::string_view whole) {
  return text.size() < whole.size() && startsWith(whole, text);
}

// End of the echo line that starts at `at`: after its CR and an optional LF;
// npos while the CR has not arrived.
std::size_t echoEnd(std::string_view received, std::size_t at) {
  const std::size_t cr = received.find('\r', at);
  if (cr == std::string_view::npos) return cr;
  const std::size_t end = cr + 1;
  return end < received.size() && received[end] == '\n' ? end + 1 : end;
}

// End of the answer that starts at `at` (after its terminator, or the end of
// the bytes when it is complete by size); npos while it is incomplete.
std::size_t answerEnd(std::string_view received, std::size_t at, bool& forced) {
  forced = false;
  const std::size_t terminator = received.find(kTerminator, at);
  if (terminator != std::string_view::npos) return terminator + kTerminator.size();
  if (received.size() - at > kForcedCompleteBytes) {
    forced = true;
    return received.size();
  }
  return std::string_view::npos;
}

// Where the request's echo begins a line (after an answer's LF or an echo's
// CR), npos when it has not arrived.
std::size_t findEcho(std::string_view received, std::string_view request) {
  if (request.empty()) return std::string_view::npos;
  for (std::size_t at = received.find(request); at != std::string_view::npos; at = received.find(request, at + 1)) {
    if (at == 0 || received[at - 1] == '\n' || received[at - 1] == '\r') return at;
  }
  return std::string_view::npos;
}

AnswerMatch answerAfterEcho(std::string_view received, std::size_t echoAt, std::size_t echoSize) {
  AnswerMatch match;
  match.settled = echoAt;
  match.echoSeen = true;
  std::size_t answerAt = echoAt + echoSize;
  if (answerAt < received.size() && received[answerAt] == '\n') ++answerAt;
  const std::size_t end = answerEnd(received, answerAt, match.forced);
  if (end == std::string_view::npos) return match;
  match.found = true;
  match.begin = answerAt;
  match.end = end;
  return match;
}

}  // namespace

AnswerMatch MatchTextAnswer(std::string_view received, std::string_view request, int owed, bool expectEcho) {
  // The echo wins wherever it is: everything before it is older.
  const std::size_t echoAt = findEcho(received, request);
  if (echoAt != std::string_view::npos) return answerAfterEcho(received, echoAt, request.size());
  AnswerMatch match;
  const bool echoExpected = expectEcho && !request.empty();
  std::size_t at = 0;
  while (at < received.size()) {
    const std::string_view rest = received.substr(at);
    if (couldBecome(rest, request) || couldBecome(rest, kEchoStart)) break;  // an echo still arriving
    if (startsWith(rest, kEchoStart)) {
      const std::size_t end = echoEnd(received, at);
      if (end == std::string_view::npos) break;
      at = end;
      match.settled = at;
      continue;
    }
    bool forced = false;
    const std::size_t end = answerEnd(received, at, forced);
    if (end == std::string_view::npos) break;
    // Complete by size is taken at once: nothing that long waits behind it.
    if (forced || (!echoExpected && match.staleAnswers >= owed)) {
      match.found = true;
      match.forced = forced;
      match.begin = at;
      match.end = end;
      return match;
    }
    ++match.staleAnswers;
    match.lastBegin = at;
    match.lastEnd = end;
    at = end;
    match.settled = at;
  }
  return match;
}

CompleteAnswers SplitCompleteAnswers(std::string_view received) {
  // With no request and nothing owed, every complete answer is "found":
  // take them one after the other.
  CompleteAnswers split;
  for (;;) {
    const std::string_view rest = received.substr(split.consumed);
    const AnswerMatch match = MatchTextAnswer(rest, {}, 0, false);
    if (!match.found) {
      split.consumed += match.settled;
      return split;
    }
    split.answers.push_back(rest.substr(match.begin, match.end - match.begin));
    split.consumed += match.end;
  }
}

PendingAnswers CountPendingAnswers(std::string_view received) {
  const CompleteAnswers split = SplitCompleteAnswers(received);
  return PendingAnswers{static_cast<int>(split.answers.size()), split.consumed < received.size()};
}

}  // namespace torvix::link
