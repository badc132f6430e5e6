// The production line: one sub-command run on several serial ports at once,
// one thread and one command client per port. Each port's output reaches the
// shared streams line by line, prefixed with its port; a summary table
// (port, MAC, result, seconds) follows when every port has finished.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "Cli.h"

namespace torvix::cli {

// Exit status when at least one port of several failed (each port's own
// result is in the summary table).
constexpr int kSomePortsFailed = 66;

// The --port values with shell-style patterns ("/dev/ttyUSB*") expanded,
// sorted within each pattern; later duplicates dropped. A pattern that
// matches nothing is kept as it is, so its port fails visibly.
std::vector<std::string> ExpandPorts(const std::vector<std::string>& given);

struct PortOutcome {
  std::string port;
  std::string mac;  // "" when it could not be read
  int result = 0;
  double seconds = 0;
};

// Runs `command` on every port of `link` at once; 0 when every port
// succeeded, kSomePortsFailed otherwise.
int RunOnPorts(const SubCommand& command, const LinkChoice& link, const std::vector<std::string>& ports,
               const std::vector<std::string>& args, Language language, std::ostream& out, std::ostream& err);

// The summary table printed at the end of a run.
void PrintSummary(const std::vector<PortOutcome>& outcomes, Language language, std::ostream& out);

}  // namespace torvix::cli
