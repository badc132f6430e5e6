// Sends one pass of probe records through a Wi-Fi backend: per record, pick
// the adapter, ask it for a directed scan with the record's SSID, then give the
// adapter time to send it before the next one (3 s per record).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "ProbeRecords.h"
#include "WifiBackend.h"

namespace torvix::smartcfg {

constexpr std::chrono::milliseconds kScanSpacing{3000};

// Waits between records; tests give a clock that only counts.
class Pause {
 public:
  virtual ~Pause() = default;
  // Returns false when the wait was cut short by a stop request.
  virtual bool wait(std::chrono::milliseconds duration, const std::atomic<bool>& stop) = 0;
};

// Sleeps in short slices so a stop (window closed) ends the pass quickly.
class SteadyPause : public Pause {
 public:
  bool wait(std::chrono::milliseconds duration, const std::atomic<bool>& stop) override;
};

struct PassReport {
  std::size_t sent = 0;      // scans the backend accepted
  std::size_t failed = 0;    // records that could not be sent
  bool noAdapter = false;    // at least one record found no Wi-Fi adapter
  bool stopped = false;      // the pass was ended before its last record
  std::vector<std::string> errors;  // one line per failed record
  bool ok() const { return failed == 0 && !stopped; }
};

// Called after each record with (records done, records in the pass).
using PassProgress = std::function<void(std::size_t done, std::size_t total)>;

class ProbeSender {
 public:
  ProbeSender(WifiBackend& backend, Pause& pause, std::chrono::milliseconds spacing = kScanSpacing)
      : backend_(backend), pause_(pause), spacing_(spacing) {}

  PassReport sendPass(const std::vector<ProbeRecord>& records, const PassProgress& progress,
                      const std::atomic<bool>& stop);

 private:
  enum class Outcome { Sent, ScanRefused, NoAdapter };
  Outcome sendOne(const ProbeRecord& record, PassReport& report);

  WifiBackend& backend_;
  Pause& pause_;
  std::chrono::milliseconds spacing_;
};

}  // namespace torvix::smartcfg
