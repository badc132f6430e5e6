// modsim-air: a simulated wireless link service hosting modules on channels,
// so that the tool's over-the-air link can be tried without the adapter.
#include <signal.h>

#include <cctype>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "modsim/AirService.h"
#include "Numbers.h"

namespace {

// Printed to standard output for --help, and to standard error after every usage error.
const char kUsage[] =
    "Usage: modsim-air --socket PATH --module MAC:CHANNEL[:PASSWORD] [options]\n"
    "Serves the wireless link service on a Unix seqpacket socket until SIGTERM\n"
    "or SIGINT. The first line printed is the socket's path.\n"
    "\n"
    "  --socket PATH      where the service listens\n"
    "  --module M:C[:P]   a module: MAC (12 hex digits), channel 1-14 and its\n"
    "                     six-character link password (default 000000);\n"
    "                     may be given several times\n"
    "  --version TEXT     version the modules report (chooses their model)\n"
    "  --help             show this text\n";

// One parsed --module value; the password keeps "000000" when the text has no third field.
struct ModuleEntry {
  std::string mac;
  int channel = 0;
  std::string password = "000000";
};

// Splits "MAC:CHANNEL[:PASSWORD]". For "ACCF23000001:6:abc123" the first colon sits at index 12,
// the channel is "6" and the password is "abc123". "ACCF23000001:11" keeps the default password.
// Everything after the second colon becomes the password, so it may hold colons, but it must be
// exactly six characters; a trailing colon leaves it empty, which fails.
bool parseModule(const std::string& text, ModuleEntry& entry) {
  const std::size_t first = text.find(':');
  if (first != 12) return false;
  entry.mac = text.substr(0, 12);
  if (!torvix::text::isHexText(entry.mac)) return false;
  const std::size_t second = text.find(':', first + 1);
  const std::string channel = text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  // Only one or two digits get through, so std::stoi cannot throw and the range check below sees
  // the real value.
  if (channel.empty() || channel.size() > 2 || channel.find_first_not_of("0123456789") != std::string::npos) return false;
  entry.channel = std::stoi(channel);
  if (entry.channel < 1 || entry.channel > 14) return false;
  if (second != std::string::npos) entry.password = text.substr(second + 1);
  return entry.password.size() == 6;
}

// Exit status 2 marks a usage error; a failure while serving gives 1.
int usageError(const std::string& message) {
  std::cerr << "modsim-air: " << message << "\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  std::string version;
  std::vector<ModuleEntry> modules;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help") {
      std::cout << kUsage;
      return 0;
    }
    // Every option except --help takes a value, so an option in last place is an error.
    if (i + 1 >= argc) return usageError(option + " needs a value");
    const std::string value = argv[++i];
    ModuleEntry entry;
    if (option == "--socket") {
      path = value;
    } else if (option == "--version") {
      version = value;
    } else if (option == "--module" && parseModule(value, entry)) {
      modules.push_back(entry);
    } else {
      return usageError("bad option " + option + " " + value);
    }
  }
  if (path.empty() || modules.empty()) return usageError("--socket and at least one --module are needed");

  // SIGINT and SIGTERM are blocked before the service is built, so threads started afterwards
  // inherit the mask and sigwait below is where the signals are taken.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // With SIGPIPE ignored, writing to a closed peer gives an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  try {
    modsim::AirService service(path);
    for (const ModuleEntry& m : modules) {
      modsim::ModuleSettings settings;
      settings.version = version;
      settings.echo = false;
      service.addModule(m.mac, m.channel, m.password, settings);
    }
    // std::endl flushes, so a parent reading standard output through a pipe gets the path at once.
    std::cout << service.path() << std::endl;
    int signalNumber = 0;
    // Returns on the first stop signal; leaving the try block then destroys the service.
    sigwait(&stopSignals, &signalNumber);
  } catch (const std::exception& e) {
    std::cerr << "modsim-air: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
