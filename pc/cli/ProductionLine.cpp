/*
 * Runs one sub-command on several serial ports at once, with one thread, one client and one link
 * per port. Each port's output and error text is buffered per port and passed on whole lines at a
 * time, prefixed with the port, under one shared mutex. When every thread has joined, a table of
 * port, MAC, result and time is printed. ExpandPorts turns the --port list, including glob
 * patterns, into the list that RunOnPorts takes.
 */
#include "ProductionLine.h"

#include <glob.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <thread>

#include "WirelessLink.h"

namespace torvix::cli {

namespace {

// Any glob metacharacter makes the entry a pattern.
bool isPattern(const std::string& text) { return text.find_first_of("*?[") != std::string::npos; }

// Collects a port's output and hands each whole line to the shared stream,
// prefixed with the port, so lines of several ports never mix.
class PortLines : public std::stringbuf {
 public:
  PortLines(std::ostream& shared, std::mutex& lock, std::string port)
      : shared_(shared), lock_(lock), prefix_("[" + std::move(port) + "] ") {}
  // On destruction, a trailing partial line is still written, with a newline added.
  ~PortLines() override { flushLines(true); }

 protected:
  int sync() override {
    flushLines(false);
    return 0;
  }
  // A written newline flushes the complete lines at once; sync flushes them on std::flush or
  // std::endl.
  int_type overflow(int_type c) override {
    const int_type r = std::stringbuf::overflow(c);
    if (c == '\n') flushLines(false);
    return r;
  }

 private:
  void flushLines(bool all) {
    std::string text = str();
    // When not flushing all, the cut is just after the last newline. With no newline, rfind gives
    // npos and adding 1 wraps to 0, so nothing is written. For example, "a\nb" writes "[p] a\n"
    // and keeps "b".
    const std::size_t end = all ? text.size() : text.rfind('\n') + 1;
    if (end == 0 || text.empty()) return;
    std::string lines = text.substr(0, end);
    // Only reached when flushing all: a final unterminated line gets a newline.
    if (lines.back() != '\n') lines += '\n';
    str(text.substr(end));
    std::string prefixed;
    std::size_t from = 0;
    while (from < lines.size()) {
      const std::size_t nl = lines.find('\n', from);
      prefixed += prefix_ + lines.substr(from, nl + 1 - from);
      from = nl + 1;
    }
    // Only the write is under the lock; the prefixing is done outside it.
    std::lock_guard<std::mutex> guard(lock_);
    shared_ << prefixed << std::flush;
  }

  std::ostream& shared_;
  std::mutex& lock_;
  std::string prefix_;
};

std::string macText(const unsigned char mac[6]) {
  char text[13];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

std::string resultText(int result) { return result == kAtOk ? "ok" : "failed (" + std::to_string(result) + ")"; }

PortOutcome runOnePort(const SubCommand& command, const LinkChoice& link, const std::string& port,
                       const std::vector<std::string>& args, Language language, std::ostream& out,
                       std::ostream& err, std::mutex& lock) {
  const auto start = std::chrono::steady_clock::now();
  PortOutcome outcome{port, "", 0, 0};
  {
    // Leaving this scope destroys the streams and then their buffers, which flush any leftover
    // text before the outcome is returned.
    PortLines outLines(out, lock, port);
    PortLines errLines(err, lock, port);
    std::ostream portOut(&outLines);
    std::ostream portErr(&errLines);
    // A copy narrowed to this one port, so openLink opens only it and the command sees a single
    // port.
    LinkChoice choice = link;
    choice.port = port;
    choice.ports = {port};
    link::staCom client;
    std::shared_ptr<link::WirelessLink> wireless;
    int result = openLink(client, choice, wireless);
    if (result == kAtOk) {
      unsigned char mac[6] = {};
      // An unreadable MAC leaves "-" in the summary but does not fail the port.
      if (client.staQueryMac(mac) == kAtOk) outcome.mac = macText(mac);
      CliContext context{client, args, language, portOut, portErr, &choice};
      result = command.run(context);
      client.staClose();
      // The error text is printed once: not for usage errors, and not when the command has already
      // reported its error.
      if (result != kAtOk && result != kUsageError && !context.errorReported)
        portErr << ErrorCodeText(result, language) << "\n";
    } else {
      portErr << ErrorCodeText(result, language) << "\n";
    }
    outcome.result = result;
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", outcome.seconds);
    portErr << command.name << ": " << resultText(result) << " after " << seconds << " s\n";
  }
  return outcome;
}

}  // namespace

std::vector<std::string> ExpandPorts(const std::vector<std::string>& given) {
  std::vector<std::string> ports;
  // A linear search keeps the first position of a port and drops later repeats.
  auto addOnce = [&ports](const std::string& port) {
    if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
  };
  for (const std::string& entry : given) {
    if (!isPattern(entry)) {
      addOnce(entry);
      continue;
    }
    glob_t found{};
    if (::glob(entry.c_str(), 0, nullptr, &found) == 0) {
      for (std::size_t i = 0; i < found.gl_pathc; ++i) addOnce(found.gl_pathv[i]);  // glob sorts
    } else {
      // A pattern that matches nothing, or a glob error, keeps the entry as given.
      addOnce(entry);
    }
    ::globfree(&found);
  }
  return ports;
}

void PrintSummary(const std::vector<PortOutcome>& outcomes, Language language, std::ostream& out) {
  // At least 4 wide, the width of the "PORT" heading.
  std::size_t width = 4;
  for (const PortOutcome& o : outcomes) width = std::max(width, o.port.size());
  auto pad = [](std::string text, std::size_t size) {
    if (text.size() < size) text.resize(size, ' ');
    return text;
  };
  out << pad("PORT", width) << "  " << pad("MAC", 12) << "  " << pad("RESULT", 12) << "  SECONDS\n";
  int failed = 0;
  for (const PortOutcome& o : outcomes) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", o.seconds);
    out << pad(o.port, width) << "  " << pad(o.mac.empty() ? "-" : o.mac, 12) << "  "
        << pad(resultText(o.result), 12) << "  " << seconds;
    if (o.result != kAtOk && o.result != kUsageError) out << "  " << ErrorCodeText(o.result, language);
    out << "\n";
    // Usage errors count as failures here, although they get no error text.
    failed += o.result != kAtOk;
  }
  out << outcomes.size() - failed << " of " << outcomes.size() << " ports succeeded\n";
}

int RunOnPorts(const SubCommand& command, const LinkChoice& link, const std::vector<std::string>& ports,
               const std::vector<std::string>& args, Language language, std::ostream& out, std::ostream& err) {
  std::mutex lock;
  std::vector<PortOutcome> outcomes(ports.size());
  std::vector<std::thread> workers;
  workers.reserve(ports.size());
  for (std::size_t i = 0; i < ports.size(); ++i) {
    // Each thread writes only its own slot, outcomes[i], so no lock is needed for the outcomes.
    // The shared out and err streams are written only through PortLines under `lock`.
    workers.emplace_back([&, i] {
      outcomes[i] = runOnePort(command, link, ports[i], args, language, out, err, lock);
    });
  }
  for (std::thread& worker : workers) worker.join();
  PrintSummary(outcomes, language, out);
  const bool allOk = std::all_of(outcomes.begin(), outcomes.end(), [](const PortOutcome& o) { return o.result == kAtOk; });
  // Any port failing makes the run's status kSomePortsFailed; each port's own code is in the
  // table.
  return allOk ? kAtOk : kSomePortsFailed;
}

}  // namespace torvix::cli
