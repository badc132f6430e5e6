/*
 * Drives one run of the command-line tool. runCli scans the arguments into link options, language,
 * command name and the command's own arguments, then looks up the command in a registry filled by
 * each group's register function. Logging is set up only once a known command is found. A serial
 * choice that expands to several ports goes to the production-line runner. Otherwise the link is
 * opened if the command needs one, a wireless link gets its window, and the command runs with a
 * CliContext. Afterwards the client is closed and any unreported failure is printed as the
 * module's error text.
 */
#include "Cli.h"

#include <filesystem>
#include <memory>
#include <ostream>

#include <log4cplus/nullappender.h>

#include "Log.h"
#include "ProductionLine.h"
#include "StaComClient.h"
#include "WirelessLink.h"

namespace torvix::cli {

namespace {

// The registration order is the order of the --help listing. Registry::find returns the first
// match, so a duplicated name would resolve to the group registered earlier.
Registry buildRegistry() {
  Registry registry;
  registerProbeCommands(registry);
  registerParamCommands(registry);
  registerRawCommands(registry);
  registerConfigCommands(registry);
  registerActionCommands(registry);
  registerProfileCommands(registry);
  registerUpdateCommands(registry);
  registerSmartConfigCommands(registry);
  registerSearchCommands(registry);
  return registry;
}

// Logging follows log4cplus.properties in the current directory; without
// it the tool logs nowhere rather than complaining on stderr.
void setUpLogging() {
  // A properties file that exists but fails to configure also falls through to the null appender.
  if (std::filesystem::exists("log4cplus.properties") && log::configureFromFile("log4cplus.properties")) return;
  log4cplus::SharedAppenderPtr nowhere(new log4cplus::NullAppender());
  log4cplus::Logger::getRoot().addAppender(nowhere);
}

void printHelp(const Registry& registry, std::ostream& out) {
  out << "usage: torvix-cli [link options] [--lang zh|en] COMMAND [ARGS]\n\n"
      << "link options:\n"
      << linkOptionsHelp() << "\n"
      << "  --lang zh|en      language of the messages (default en)\n"
      << "  --help            this text\n\n"
      << "commands:\n";
  for (const SubCommand& c : registry.all()) {
    std::string head = "  " + c.name + (c.usage.empty() ? "" : " " + c.usage);
    // Pads the name and usage to 32 columns so the summaries line up. A longer head, such as
    // skct's, is not cut; it is followed by just the single space.
    if (head.size() < 32) head.resize(32, ' ');
    out << head << " " << c.summary << "\n";
  }
  out << "\nexit status:\n"
         "  0                 success\n"
         "  1-199             the module's error code (its text is printed)\n"
         "  64                malformed command line, or values refused by a check\n"
         "                    (nothing was written)\n"
         "  65                a file could not be read or written, or its contents\n"
         "                    were refused (the file's own error is printed)\n"
         "  66                several ports: at least one failed (see the summary)\n"
         "  200               the link's receive thread could not start\n"
         "  201               no response from the module\n"
         "  203               link not opened (no such port, busy, no link chosen)\n"
         "  204               send failed\n"
         "  241               raw data block could not be written\n"
         "  250               download or factory write refused (image or module state)\n"
         "  251               download or factory write stopped (SIGINT)\n"
         "  255               unrecognised answer\n";
}

}  // namespace

// Linear search that returns the first command with an equal name. An empty name finds nothing
// unless a command was registered as "".
const SubCommand* Registry::find(const std::string& name) const {
  for (const SubCommand& c : commands_) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

int runCli(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  const Registry registry = buildRegistry();
  LinkChoice link;
  Language language = kEnglish;
  std::string commandName;
  std::vector<std::string> commandArgs;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    std::string error;
    // Link options are accepted anywhere on the line, even after the command name. A recognised
    // option with a bad value fills in the error text.
    if (takeLinkOption(argv, i, link, error)) {
      if (!error.empty()) {
        err << "torvix-cli: " << error << "\n";
        return kUsageError;
      }
    } else if (argv[i] == "--lang") {
      if (i + 1 >= argv.size() || (argv[i + 1] != "zh" && argv[i + 1] != "en")) {
        err << "torvix-cli: --lang takes zh or en\n";
        return kUsageError;
      }
      // Only zh or en is accepted, and it must follow --lang directly. For example, "--lang fr"
      // stops with kUsageError before anything runs.
      language = argv[++i] == "zh" ? kChinese : kEnglish;
    } else if (argv[i] == "--help" || argv[i] == "-h") {
      printHelp(registry, out);
      return 0;
    } else if (commandName.empty()) {
      // The first word that is not an option names the command. Every later word goes to the
      // command's arguments.
      commandName = argv[i];
    } else {
      commandArgs.push_back(argv[i]);
    }
  }
  const SubCommand* command = registry.find(commandName);
  if (!command) {
    // With no command at all, only the help is shown, on the error stream, and the run still exits
    // with kUsageError.
    if (!commandName.empty()) err << "torvix-cli: unknown command " << commandName << "\n";
    printHelp(registry, err);
    return kUsageError;
  }
  setUpLogging();

  // Several ports (or a pattern): the production line, every port at once.
  if (command->needsLink && link.kind == LinkChoice::Kind::Serial) {
    const std::vector<std::string> ports = ExpandPorts(link.ports);
    if (ports.size() > 1) return RunOnPorts(*command, link, ports, commandArgs, language, out, err);
    // A single port, including a pattern that matched one, becomes the port to open.
    link.port = ports.front();
  }

  std::shared_ptr<link::WirelessLink> wireless;
  link::staCom client;
  if (command->needsLink) {
    // May set `wireless`, and only a wireless link gets the window below.
    const int opened = openLink(client, link, wireless);
    if (opened != kAtOk) {
      err << ErrorCodeText(opened, language) << "\n";
      return opened;
    }
  }
  // Over the air every parameter pass runs inside the link window, as in
  // the configuration page.
  std::unique_ptr<config::WirelessLinkWindow> window;
  if (wireless) window = std::make_unique<config::WirelessLinkWindow>(*wireless);
  CliContext context{.client = client,
                     .args = commandArgs,
                     .language = language,
                     .out = out,
                     .err = err,
                     .link = &link,
                     .linkWindow = window.get()};
  const int result = command->run(context);
  // Closed after every command. Commands that opened no link close the unopened client as well.
  client.staClose();
  // kUsageError and failures the command already described are not repeated. Every other nonzero
  // code gets its text in the chosen language.
  if (result != kAtOk && result != kUsageError && !context.errorReported) err << ErrorCodeText(result, language) << "\n";
  return result;
}

}  // namespace torvix::cli
