// modsim: one simulated module on a pseudo-terminal, for trying the tool and
// its scripts without hardware.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "modsim/AtModule.h"
#include "modsim/Escape.h"
#include "modsim/Module.h"
#include "Numbers.h"

namespace {

const char kUsage[] =
    "Usage: modsim [options]\n"
    "Serves one simulated module on a pseudo-terminal until SIGTERM or SIGINT.\n"
    "The first line printed is the terminal's path.\n"
    "\n"
    "  --link PATH        make PATH a symbolic link to the terminal\n"
    "  --version TEXT     version the module reports (chooses its model)\n"
    "  --baud N           pace the line at N bit/s both ways, 10 bits a byte: what\n"
    "                     the module sends and what it hears (default: unpaced)\n"
    "  --no-echo          start with echo off\n"
    "  --transparent      start in transparent mode (left with \"+++\")\n"
    "  --transcript FILE  append every request to FILE, one C-escaped line each\n"
    "  --mac HEX12        MAC address the module reports\n"
    "  --networks FILE    networks in range for scans and joins, one a line:\n"
    "                     BSSID,type,channel,encryption,SSID,signal\n"
    "  --fault KIND[,delay=MS][,size=N][,count=N][,skip=N]\n"
    "                     misbehave on answers (repeatable). KIND is one of\n"
    "                     drop (read the request, never answer), garble (junk\n"
    "                     bytes before the answer), late (answer after delay=MS),\n"
    "                     cut (no final empty line), split (one byte a write),\n"
    "                     merge (two answers in one write), after-next (held\n"
    "                     until the next request), oversize (size=N byte payload),\n"
    "                     hangup (close the terminal). count: answers it acts on\n"
    "                     (default every one); skip: answers let through first\n"
    "  --refuse-block N[:TIMES]  the boot loader refuses download block N\n"
    "                     (TIMES times, default 1) as if its CRC were wrong\n"
    "  --paced-blocks answer|silent\n"
    "                     what the boot loader says after each block of a download\n"
    "                     begun while the module ran its application firmware (the\n"
    "                     tool paces those blocks): answer \"+OK\" or an error as\n"
    "                     after any block (default), or stay silent\n"
    "  --help             show this text\n";

// Exit status 2 is for usage errors; help exits with 0 and a failure after parsing exits with 1.
int usageError(const std::string& msg) {
  std::cerr << "modsim: " << msg << "\n" << kUsage;
  return 2;
}

// Accepts digits only, at most nine of them, so the value stays below 1,000,000,000 and fits a
// 32-bit unsigned; std::stoul cannot throw on such text. "0" is accepted. parseCount reuses this
// for every count.
bool parseBaud(const std::string& s, unsigned& out) {
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  out = static_cast<unsigned>(std::stoul(s));
  return true;
}

// The digits are kept as typed; no case is changed here.
bool isHex12(const std::string& s) { return s.size() == 12 && torvix::text::isHexText(s); }

// Replaces an existing symbolic link at `link`; refuses to replace anything else.
bool makeLink(const std::string& target, const std::string& link) {
  // lstat examines the link itself, not its target, so even a dangling symbolic link is found and
  // replaced, while a regular file or directory is refused. When nothing exists at the path, lstat
  // fails and symlink is tried directly; a failed unlink then shows up as symlink's error.
  struct stat st {};
  if (::lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      std::cerr << "modsim: " << link << " exists and is not a symbolic link\n";
      return false;
    }
    ::unlink(link.c_str());
  }
  if (::symlink(target.c_str(), link.c_str()) != 0) {
    std::cerr << "modsim: cannot create " << link << ": " << std::strerror(errno) << "\n";
    return false;
  }
  return true;
}

struct FaultName {
  const char* name;
  modsim::Fault kind;
};
// parseFault compares the kind against every entry; a name found in none of them leaves the kind
// at None.
constexpr FaultName kFaultNames[] = {
    {"drop", modsim::Fault::Silence},   {"garble", modsim::Fault::Junk},
    {"late", modsim::Fault::Delay},     {"cut", modsim::Fault::NoTerminator},
    {"split", modsim::Fault::SplitBytes}, {"merge", modsim::Fault::TwoAnswersInOneWrite},
    {"after-next", modsim::Fault::AfterNextRequest}, {"oversize", modsim::Fault::Oversize},
    {"hangup", modsim::Fault::HangUp},
};

// Uses the same digit rules as parseBaud, capped at 100,000,000 so the value fits an int.
bool parseCount(const std::string& s, int& out) {
  unsigned value = 0;
  if (!parseBaud(s, value) || value > 100000000) return false;
  out = static_cast<int>(value);
  return true;
}

// "KIND[,key=value...]" of --fault.
bool parseFault(const std::string& text, modsim::FaultSpec& fault) {
  // Splits on every comma: "late,delay=300" gives "late" and "delay=300". The loop also runs when
  // from equals the size, so a trailing comma adds an empty part, which fails for lack of '='.
  // Empty text gives one empty part, so parts[0] always exists.
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    parts.push_back(text.substr(from, comma - from));
    from = comma + 1;
  }
  // Resets to the FaultSpec defaults, so keys left out keep them and a name that matches nothing
  // leaves the kind at None.
  fault = {};
  for (const FaultName& f : kFaultNames) {
    if (parts[0] == f.name) fault.kind = f.kind;
  }
  if (fault.kind == modsim::Fault::None) return false;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::size_t eq = parts[i].find('=');
    if (eq == std::string::npos) return false;
    const std::string key = parts[i].substr(0, eq);
    // Each key selects the int it fills. An unknown key gives null and fails, and a key given
    // twice keeps its last value.
    int* field = key == "delay" ? &fault.delayMs : key == "size" ? &fault.size : key == "count" ? &fault.count
               : key == "skip" ? &fault.skip : nullptr;
    if (!field || !parseCount(parts[i].substr(eq + 1), *field)) return false;
  }
  return true;
}

struct BlockRefusal {
  int number = -1;
  int times = 1;
};

// "3" refuses block 3 once, because times keeps its default of 1, and "3:2" refuses it twice;
// "3:0" and a missing number fail. Without a colon, substr takes the whole text as the number.
bool parseRefusal(const std::string& text, BlockRefusal& refusal) {
  const std::size_t colon = text.find(':');
  if (!parseCount(text.substr(0, colon), refusal.number)) return false;
  return colon == std::string::npos || (parseCount(text.substr(colon + 1), refusal.times) && refusal.times > 0);
}

// Holds everything parseCommandLine collects; a refusal number of -1 means no --refuse-block was
// given.
struct CommandLine {
  std::vector<modsim::FaultSpec> faults;
  BlockRefusal refusal;
  modsim::BootLoader::PacedWords pacedWords = modsim::BootLoader::PacedWords::Answer;
  modsim::Options opts;
  std::string linkPath;
  std::string transcriptPath;
  std::vector<modsim::ScanEntry> networks;
};

// False when the program is to end at once with `exitCode` (help, or a
// usage error already reported).
bool parseCommandLine(int argc, char** argv, CommandLine& line, int& exitCode) {
  modsim::Options& opts = line.opts;
  std::string& linkPath = line.linkPath;
  std::string& transcriptPath = line.transcriptPath;
  std::vector<modsim::ScanEntry>& networks = line.networks;
  // Prints the message with the usage text and sets the exit code to 2.
  auto fail = [&exitCode](const std::string& message) {
    exitCode = usageError(message);
    return false;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the following argument as the option's value and moves i past it; returns false when
    // the option is last.
    auto next = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      exitCode = 0;
      return false;
    } else if (arg == "--link") {
      if (!next(linkPath)) return fail("--link needs a path");
    } else if (arg == "--version") {
      if (!next(opts.version)) return fail("--version needs a text");
    } else if (arg == "--baud") {
      if (!next(v) || !parseBaud(v, opts.baud)) return fail("--baud needs a number");
    } else if (arg == "--no-echo") {
      opts.echo = false;
    } else if (arg == "--transparent") {
      opts.transparent = true;
    } else if (arg == "--transcript") {
      if (!next(transcriptPath)) return fail("--transcript needs a file");
    } else if (arg == "--networks") {
      if (!next(v)) return fail("--networks needs a file");
      // The file is read whole in binary mode; a file that cannot be opened leaves the stream
      // failed, which !file catches. badLine stays 0 unless ParseScanList sets it, and only then
      // is the line number added to the message.
      std::ifstream file(v, std::ios::binary);
      std::stringstream text;
      text << file.rdbuf();
      int badLine = 0;
      if (!file || !modsim::ParseScanList(text.str(), networks, badLine)) {
        return fail("--networks: cannot read " + v + (badLine ? " (line " + std::to_string(badLine) + ")" : ""));
      }
    } else if (arg == "--fault") {
      modsim::FaultSpec fault;
      if (!next(v) || !parseFault(v, fault)) return fail("--fault needs KIND[,delay=MS][,size=N][,count=N][,skip=N]");
      // Faults are kept in the order given, and main injects them in that order.
      line.faults.push_back(fault);
    } else if (arg == "--refuse-block") {
      // A later --refuse-block replaces an earlier one.
      if (!next(v) || !parseRefusal(v, line.refusal)) return fail("--refuse-block needs N[:TIMES]");
    } else if (arg == "--paced-blocks") {
      if (!next(v) || (v != "answer" && v != "silent")) return fail("--paced-blocks needs answer or silent");
      line.pacedWords = v == "silent" ? modsim::BootLoader::PacedWords::Silent : modsim::BootLoader::PacedWords::Answer;
    } else if (arg == "--mac") {
      if (!next(opts.mac) || !isHex12(opts.mac)) return fail("--mac needs 12 hexadecimal digits");
    } else {
      return fail("unknown option " + arg);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  // exitCode exists only inside the if and is set only when parsing returns false.
  if (int exitCode = 0; !parseCommandLine(argc, argv, line, exitCode)) return exitCode;
  const std::string& linkPath = line.linkPath;
  const std::string& transcriptPath = line.transcriptPath;
  const modsim::Options& opts = line.opts;
  const std::vector<modsim::ScanEntry>& networks = line.networks;

  // The serving thread inherits this mask; only sigwait below takes the signals.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // The file is opened in append mode before the module starts, so a file that cannot be opened
  // ends the program with status 1 before any terminal exists.
  std::ofstream transcript;
  if (!transcriptPath.empty()) {
    transcript.open(transcriptPath, std::ios::app | std::ios::binary);
    if (!transcript) {
      std::cerr << "modsim: cannot open " << transcriptPath << "\n";
      return 1;
    }
  }

  try {
    modsim::PtyModule module(opts);
    // The refusal and the paced setting are copied into the lambda, while networks is a reference
    // into line, which is declared before module and so outlives it.
    const BlockRefusal refusal = line.refusal;
    const auto pacedWords = line.pacedWords;
    module.withModel([&networks, refusal, pacedWords](modsim::AtModule& m) {
      m.actions().setScanList(networks);
      // refuseBlock is called only when --refuse-block set a number, since the default is -1.
      if (refusal.number >= 0) m.bootLoader().refuseBlock(refusal.number, refusal.times);
      m.bootLoader().setPacedWords(pacedWords);
    });
    for (const modsim::FaultSpec& fault : line.faults) module.inject(fault);
    if (transcript.is_open()) {
      // The listener holds transcript by reference; transcript is declared before module, so it is
      // destroyed after it. Each request is escaped so that embedded CR and LF stay on one line,
      // and flushed so the file is current while the program runs.
      module.setRequestListener([&transcript](const std::string& request) {
        transcript << modsim::escapeBytes(request) << '\n';
        transcript.flush();
      });
    }
    // The link is made only once the terminal exists; on failure the return runs the module's
    // destructor and exits with 1.
    if (!linkPath.empty() && !makeLink(module.portPath(), linkPath)) return 1;
    // The terminal path is the first line on standard output, flushed at once for a parent reading
    // a pipe.
    std::cout << module.portPath() << std::endl;

    int sig = 0;
    sigwait(&stopSignals, &sig);
    // The link is removed only on this path, after a stop signal; a failure that throws leaves it
    // in place.
    if (!linkPath.empty()) ::unlink(linkPath.c_str());
  } catch (const std::exception& e) {
    // Exceptions from building or setting up the module end the program with status 1.
    std::cerr << "modsim: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
