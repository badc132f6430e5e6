// raw TEXT: sends TEXT followed by CR ("+++" goes alone, as the escape
// sequence) and prints the module's reply as it came. The exit status is the
// reply's result code.
#include <chrono>
#include <ostream>
#include <thread>

#include "Cli.h"

namespace torvix::cli {

namespace {

constexpr auto kReplyWait = std::chrono::milliseconds(3000);

int runRaw(CliContext& context) {
  if (context.args.size() != 1) {
    context.err << "torvix-cli: raw takes one TEXT\n";
    return kUsageError;
  }
  std::string request = context.args[0];
  if (link::CheckTextValue(request, false) != kAtOk) return kAtInvalidParameters;
  if (request != "+++") request += "\r";
  int written = 0;
  if (!context.client.staRawWrite(request.data(), static_cast<int>(request.size()), &written)) return kAtSendFailed;

  std::string reply;
  char buffer[link::kReadChunk];
  const auto deadline = std::chrono::steady_clock::now() + kReplyWait;
  while (std::chrono::steady_clock::now() < deadline && reply.size() < link::kReceiveBuffer) {
    int got = 0;
    if (!context.client.staRawRead(buffer, sizeof buffer, &got)) break;
    reply.append(buffer, static_cast<std::size_t>(got));
    // An echo of the request comes before the answer.
    const std::string_view answer = std::string_view(reply).substr(reply.rfind(request, 0) == 0 ? request.size() : 0);
    if (link::TextAnswerComplete(answer)) {
      context.out << reply;
      return link::ParseTextAnswer(answer).result;
    }
  }
  context.out << reply;
  return reply.empty() ? kAtNoResponse : kAtBadAnswer;
}

}  // namespace

void registerRawCommands(Registry& registry) {
  registry.add({"raw", "TEXT", "send TEXT (and CR) as it is and print the reply", true, runRaw});
}

}  // namespace torvix::cli
