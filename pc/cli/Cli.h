// The command-line front end: a registry of sub-commands, each group in its
// own file. A sub-command gets the opened client, its own arguments and the
// language, and returns the operation's result code, which becomes the exit
// status (0 success, the module's code, or the tool's 2xx codes).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "Language.h"
#include "LinkOptions.h"
#include "staCom.h"

namespace torvix::config {
class LinkWindow;
}

namespace torvix::cli {

// Exit status of a malformed command line (no operation was run).
constexpr int kUsageError = 64;
// Exit status when a file given on the command line could not be read or
// written, or its contents were refused; its own error is printed.
constexpr int kFileError = 65;

struct CliContext {
  link::staCom& client;
  std::vector<std::string> args;  // the sub-command's own arguments
  Language language;
  std::ostream& out;
  std::ostream& err;
  const LinkChoice* link = nullptr;  // the link options given
  // The wireless link's window, opened around each parameter pass; null on
  // serial and bridge links. Parameter commands hand it to their client.
  config::LinkWindow* linkWindow = nullptr;
  bool errorReported = false;  // the command printed its own failure text
};

struct SubCommand {
  std::string name;
  std::string usage;    // arguments, e.g. "VERB VALUE... [--save]"
  std::string summary;  // one line for --help
  bool needsLink;       // false: runs without opening a link
  int (*run)(CliContext& context);
};

class Registry {
 public:
  void add(SubCommand command) { commands_.push_back(std::move(command)); }
  const SubCommand* find(const std::string& name) const;
  const std::vector<SubCommand>& all() const { return commands_; }

 private:
  std::vector<SubCommand> commands_;
};

// Checks that `path` names a readable regular file; otherwise prints the
// file's own error ("FILE: No such file or directory", "FILE: is a
// directory") and returns kFileError, marking the error as reported.
int CheckReadableFile(CliContext& context, const std::string& path);

// The sub-command groups; each file registers its own.
void registerProbeCommands(Registry& registry);
void registerParamCommands(Registry& registry);
void registerRawCommands(Registry& registry);
void registerConfigCommands(Registry& registry);
void registerActionCommands(Registry& registry);
void registerProfileCommands(Registry& registry);
void registerUpdateCommands(Registry& registry);
void registerSmartConfigCommands(Registry& registry);
void registerSearchCommands(Registry& registry);

// The whole program: parses options, opens the link, runs the sub-command.
int runCli(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err);

}  // namespace torvix::cli
