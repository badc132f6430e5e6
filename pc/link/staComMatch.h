// Which bytes on a text link are the answer to the request just sent.
//
// A module answers its requests in order, one answer each, and an echoing
// module sends each request back (byte for byte, CR included) as it takes
// it. What the link delivers after a request may therefore begin with
// answers to earlier requests that gave up waiting (late answers, possibly
// cut by the purge before the write), echoes of those requests, and pieces
// of all of these. The matcher picks the answer out by order alone, never by
// timing:
//  - the echo of the request, where it comes, is a sure mark: everything
//    before it belongs to earlier requests, the first answer after it is the
//    request's own;
//  - without that echo, complete answers are counted: the `owed` answers of
//    earlier requests come first, the next one is the request's own. When the
//    module is known to echo, an answer ahead of the echo is never taken.
// An answer is the bytes up to and including the first "\r\n\r\n"; one that
// runs past kForcedCompleteBytes without it is complete as it is. A line
// beginning "AT+" that is not the request is an earlier request's echo and
// runs to its CR (and the LF some modules add).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace torvix::link {

// What the client knows about the module's echo.
enum class EchoState { Unknown, On, Off };

struct AnswerMatch {
  static constexpr std::size_t npos = std::string_view::npos;
  bool found = false;
  std::size_t begin = npos;  // the request's answer: [begin, end)
  std::size_t end = npos;
  bool forced = false;       // complete by size, without a terminator
  bool echoSeen = false;     // the request's echo came before it
  // Bytes at the front that belong to earlier requests (complete answers
  // and echoes): they can be dropped before the next, longer match.
  std::size_t settled = 0;
  int staleAnswers = 0;      // complete earlier answers within `settled`
  // The last complete answer that was not taken, for a caller that gives
  // up waiting for the echo or for the owed answers ([lastBegin, lastEnd)).
  std::size_t lastBegin = npos;
  std::size_t lastEnd = npos;
};

// `request`: the text request as written, "" when none was (nothing is then
// echoed). `owed`: earlier requests whose answers may still arrive.
// `expectEcho`: the module is known to echo, so the request's own answer
// follows its echo.
AnswerMatch MatchTextAnswer(std::string_view received, std::string_view request, int owed, bool expectEcho);

// Complete answers in bytes that arrived before a request was written, and
// whether an incomplete one is still arriving.
struct PendingAnswers {
  int complete = 0;
  bool partial = false;
};
PendingAnswers CountPendingAnswers(std::string_view received);

// The complete answers at the front of `received`, in order, and how many
// bytes they (and the echoes between them) take. What follows is an answer
// or echo still arriving.
struct CompleteAnswers {
  std::vector<std::string_view> answers;
  std::size_t consumed = 0;
};
CompleteAnswers SplitCompleteAnswers(std::string_view received);

}  // namespace torvix::link
