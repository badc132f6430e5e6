// "Modify All" over every module of the last search, all at once: each
// module on a serial port gets its own command client and thread; modules
// behind a USB bridge or over the air share the one bridge or wireless link
// and go one after another on a lane of their own. Each module is read, the
// edited form checked against its values, what differs written and saved.
// A module that fails is reported and the others go on.
//
// Threads. run() blocks its caller (a worker thread in the GUI); the
// observer is called on the modules' threads and must not touch widgets.
// stop() may be called from any thread: every module ends after its current
// command.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Forms.h"
#include "Language.h"
#include "ModuleConfig.h"
#include "ParamClient.h"
#include "StoppableParamClient.h"

namespace torvix::app {

class Discovery;

enum class BatchState {
  Waiting,   // not started yet
  Opening,   // opening the module's link
  Reading,   // reading its version and parameters
  Writing,   // writing what differs
  Saving,    // saving to its flash
  Saved,     // written and saved
  Unchanged, // nothing differed
  Failed,    // see code and message
  Stopped,   // stop() came first
};

struct BatchReport {
  int row = 0;          // the device list's row
  std::string port;     // the row's port column
  std::string mac;      // the row's MAC column
  BatchState state = BatchState::Waiting;
  int code = 0;         // the failing command's result code, 1 for a refused check
  std::string message;  // what went wrong, in the request's language
};

struct BatchRequest {
  config::ModelType modelType = 0;  // every module must be of this model
  config::PageForm form;            // the edited controls, collected for every module
  config::AdvanceConfig advance{};  // the page's advanced record
  Language language = kChinese;
};

class BatchObserver {
 public:
  virtual ~BatchObserver() = default;
  // A module's state changed; called on that module's thread.
  virtual void moduleChanged(const BatchReport& report) = 0;
};

// Read, check, write and save one module over an open link. `report` comes
// in with the module's row, port and MAC; each state is passed to
// `progress` before the step.
BatchReport ModifyOpenModule(config::ParamClient& client, const BatchRequest& request, BatchReport report,
                             const std::function<void(const BatchReport&)>& progress);

class BatchModify {
 public:
  explicit BatchModify(Discovery& discovery) : discovery_(discovery) {}

  // Closes the open link, then modifies every row; the reports come back in
  // row order. The caller reopens the module it wants afterwards.
  std::vector<BatchReport> run(const BatchRequest& request, BatchObserver* observer);
  void stop();
  // One Waiting report per row, before the batch starts.
  std::vector<BatchReport> waitingReports() const;

 private:
  BatchReport serialModule(int row, const BatchRequest& request, BatchObserver* observer);
  void sharedLane(const std::vector<int>& rows, const BatchRequest& request, BatchObserver* observer,
                  std::vector<BatchReport>& reports);
  BatchReport startReport(int row) const;
  // The module's client is stopped by stop() while it runs.
  BatchReport modify(config::ParamClient& client, const BatchRequest& request, BatchReport report,
                     BatchObserver* observer);

  Discovery& discovery_;
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  std::vector<config::StoppableParamClient*> running_;
};

// The state's word in the device list's language.
const char* BatchStateText(BatchState state, Language language);

}  // namespace torvix::app
