/*
 * Sends a pass one record at a time. For each record it relists the adapters, picks one, requests
 * a directed scan and then waits for the spacing, unless no adapter was found. Outcomes are
 * counted in the PassReport, and the stop flag is checked before each record and throughout each
 * wait.
 */
#include "ProbeSender.h"

#include <algorithm>
#include <thread>

namespace torvix::smartcfg {

bool SteadyPause::wait(std::chrono::milliseconds duration, const std::atomic<bool>& stop) {
  constexpr std::chrono::milliseconds kSlice{50};
  const auto end = std::chrono::steady_clock::now() + duration;
  // Sleeps at most 50 ms at a time and checks stop between slices; true means the full duration
  // passed, false that stop was seen.
  while (!stop.load()) {
    const auto left = end - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kSlice));
  }
  return false;
}

ProbeSender::Outcome ProbeSender::sendOne(const ProbeRecord& record, PassReport& report) {
  std::vector<WifiInterface> interfaces;
  std::string error;
  // A listing failure counts as NoAdapter but leaves noAdapter unset; only finding no adapter in
  // the list sets it.
  if (!backend_.listInterfaces(interfaces, error)) {
    report.errors.push_back(std::string(record.text()) + ": " + error);
    return Outcome::NoAdapter;
  }
  const WifiInterface* chosen = chooseInterface(interfaces);
  if (!chosen) {
    report.noAdapter = true;
    report.errors.push_back(std::string(record.text()) + ": no Wi-Fi adapter");
    return Outcome::NoAdapter;
  }
  if (!backend_.requestScan(*chosen, record, error)) {
    report.errors.push_back(std::string(record.text()) + ": " + chosen->name + ": " + error);
    return Outcome::ScanRefused;
  }
  return Outcome::Sent;
}

PassReport ProbeSender::sendPass(const std::vector<ProbeRecord>& records, const PassProgress& progress,
                                 const std::atomic<bool>& stop) {
  PassReport report;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (stop.load()) {
      report.stopped = true;
      break;
    }
    const Outcome outcome = sendOne(records[i], report);
    if (outcome == Outcome::Sent) {
      ++report.sent;
    } else {
      ++report.failed;
    }
    if (progress) progress(i + 1, records.size());
    // The adapter needs the time to send the probe before the next scan
    // request replaces it. Without an adapter there is nothing to wait for.
    if (outcome == Outcome::NoAdapter) continue;
    // A stop seen during the wait after the last record does not mark the pass stopped, since
    // every record was already requested.
    if (!pause_.wait(spacing_, stop) && i + 1 < records.size()) {
      report.stopped = true;
      break;
    }
  }
  return report;
}

}  // namespace torvix::smartcfg
