/*
 * Runs one edited form against every module in the discovery's rows. run() closes the open link,
 * then starts each serial row that is not over the air on its own async thread through
 * serialModule(); the remaining rows go one by one on the calling thread in sharedLane(), which
 * reopens each through the discovery's shared client. Both paths go through modify(), which wraps
 * the client in a StoppableParamClient kept in running_ under mutex_ so that stop() can halt it.
 * modify() then calls ModifyOpenModule(), which checks the model, builds the model's page and
 * hands reading, writing and saving to ModifyModule.
 */
#include "BatchModify.h"

#include <algorithm>
#include <future>
#include <optional>

#include "AtProtocol.h"
#include "Catalogue.h"
#include "Discovery.h"
#include "LinkParamClient.h"
#include "Log.h"
#include "Messages.h"
#include "ModifyModule.h"
#include "Pages.h"
#include "StaComClient.h"
#include "staActions.h"
#include "staCom.h"

namespace torvix::app {

namespace {

using config::BaseConfig;
using config::Msg;

// Takes the report by value and returns the changed copy, so row, port and MAC survive and only
// state, code and message are set.
BatchReport failed(BatchReport report, int code, std::string message) {
  report.state = BatchState::Failed;
  report.code = code;
  report.message = std::move(message);
  return report;
}

// Appends the code's own text in the same language, so the user sees which command result ended
// the step.
std::string withCode(const std::string& message, int code, Language language) {
  return message + ErrorCodeText(code, language);
}

// The module's model and firmware; a failure report when it cannot be read
// or is another model than the edited page's.
std::optional<BatchReport> checkModel(config::ParamClient& client, const BatchRequest& request,
                                      const BatchReport& report, bool& portModeFirmware) {
  // Messages count modules from 1, while report.row is the list index.
  const int number = report.row + 1;
  std::string version;
  // A nonzero query result becomes the report's code unchanged.
  if (const int code = client.queryVersion(version); code != 0) {
    return failed(report, code, withCode(config::batchMessage(Msg::BatchGetError, request.language, "QVER", number),
                                         code, request.language));
  }
  const std::string firmware = link::FirmwarePart(version);
  // Only a firmware part equal to "F6.20" sets the flag, which ModifyOpenModule later hands to the
  // page.
  portModeFirmware = firmware == "F6.20";
  // Code 1 marks a refused check rather than a failed command.
  if (link::ModelTypeForFirmware(firmware) != request.modelType) {
    return failed(report, 1, config::batchMessage(Msg::BatchModelMismatch, request.language, "", number));
  }
  return std::nullopt;
}

BatchState stateOf(config::ModifyStep step) {
  switch (step) {
    case config::ModifyStep::Reading: return BatchState::Reading;
    case config::ModifyStep::Writing: return BatchState::Writing;
    case config::ModifyStep::Saving: return BatchState::Saving;
  }
  // Reached only for a step value outside the three cases the switch handles.
  return BatchState::Reading;
}

}  // namespace

BatchReport ModifyOpenModule(config::ParamClient& client, const BatchRequest& request, BatchReport report,
                             const std::function<void(const BatchReport&)>& progress) {
  // Reading is announced before the version query because checkModel is already the first read;
  // the announce lambda below therefore skips Reading.
  report.state = BatchState::Reading;
  progress(report);
  bool portModeFirmware = false;
  if (auto refused = checkModel(client, request, report, portModeFirmware)) return *refused;

  // A model with no page has nothing to edit, so the module counts as Unchanged without any
  // further read or write.
  const config::PageKind kind = config::modelEntry(request.modelType).page;
  if (kind == config::PageKind::None) {
    report.state = BatchState::Unchanged;
    return report;
  }
  std::unique_ptr<BaseConfig> page = config::makePage(kind);
  page->setModelType(request.modelType);
  page->setLanguage(request.language);
  page->setPortModeFirmware(portModeFirmware);
  page->advancedCopy() = request.advance;
  auto announce = [&](config::ModifyStep step) {
    // Reading was announced with the version query above.
    if (step == config::ModifyStep::Reading) return;
    report.state = stateOf(step);
    progress(report);
  };
  const config::ModuleModification done =
      config::ModifyModule(client, *page, request.form, request.language, report.row + 1, announce);
  // Only Failed passes done.message through failed(); Saved and Unchanged keep the message as
  // plain text below.
  switch (done.result) {
    case config::ModuleModification::Result::Saved: report.state = BatchState::Saved; break;
    case config::ModuleModification::Result::Unchanged: report.state = BatchState::Unchanged; break;
    case config::ModuleModification::Result::Failed: return failed(report, done.code, done.message);
  }
  report.message = done.message;
  return report;
}

// Fills only the identity fields, taking the port from column 2 and the MAC from column 3 as
// RowColumns builds them; state stays Waiting. row must index the discovery's rows.
BatchReport BatchModify::startReport(int row) const {
  const std::vector<DeviceRow>& rows = discovery_.rows();
  const std::array<std::string, 4> columns = RowColumns(rows[static_cast<std::size_t>(row)], row);
  BatchReport report;
  report.row = row;
  report.port = columns[2];
  report.mac = columns[3];
  return report;
}

BatchReport BatchModify::modify(config::ParamClient& client, const BatchRequest& request, BatchReport report,
                                BatchObserver* observer) {
  // The wrapper lives on this stack frame, so it has to leave running_ before the function
  // returns; stop() reaches it only under mutex_.
  config::StoppableParamClient stoppable(client);
  {
    std::lock_guard lock(mutex_);
    // Reading stopped_ under the same lock that stop() holds means a stop that came just before
    // registration still reaches this client: it starts out stopped.
    if (stopped_) stoppable.stop();
    running_.push_back(&stoppable);
  }
  auto progress = [observer](const BatchReport& r) {
    if (observer) observer->moduleChanged(r);
  };
  BatchReport result = ModifyOpenModule(stoppable, request, std::move(report), progress);
  {
    std::lock_guard lock(mutex_);
    // Only this thread added this pointer and only this thread removes it, so find always locates
    // it.
    running_.erase(std::find(running_.begin(), running_.end(), &stoppable));
  }
  // A failure caused by stop() is shown as Stopped with no message. A failure while not stopped
  // keeps its code and message.
  if (result.state == BatchState::Failed && stoppable.stopped()) {
    result.state = BatchState::Stopped;
    result.message.clear();
  }
  return result;
}

// Gives each serial module its own staCom and StaComClient, so threads share no port handle. Once
// the port is open, every path closes it.
BatchReport BatchModify::serialModule(int row, const BatchRequest& request, BatchObserver* observer) {
  BatchReport report = startReport(row);
  // If a stop came before this thread began, the port is never opened.
  if (stopped_) {
    report.state = BatchState::Stopped;
    return report;
  }
  report.state = BatchState::Opening;
  if (observer) observer->moduleChanged(report);
  const PortRecord& record = discovery_.rows()[static_cast<std::size_t>(row)].record;
  link::staCom com;
  if (const int opened = com.staComOpen(record.name, record.settings); opened != 0) {
    return failed(report, opened, config::messageText(Msg::SwitchDeviceError, request.language));
  }
  // Follows the same order as Discovery::openDevice: port, frame mode, then the event receiver,
  // which must open before any command.
  com.staSetFrameMode(0);
  if (com.staEventOpen() != 0) {
    com.staClose();
    return failed(report, kAtEventsFailed, config::messageText(Msg::SwitchDeviceError, request.language));
  }
  config::StaComClient client(com);
  BatchReport result = modify(client, request, std::move(report), observer);
  com.staClose();
  return result;
}

// These rows share the discovery's single client, so they run strictly in turn, and each is
// reopened by reopenDevice before modify. Reports are written by row index into the caller's
// vector. The link is closed at the end.
void BatchModify::sharedLane(const std::vector<int>& rows, const BatchRequest& request, BatchObserver* observer,
                             std::vector<BatchReport>& reports) {
  config::LinkParamClient client(discovery_.client(), &discovery_.wireless());
  for (int row : rows) {
    BatchReport report = startReport(row);
    if (stopped_) {
      report.state = BatchState::Stopped;
    } else {
      report.state = BatchState::Opening;
      if (observer) observer->moduleChanged(report);
      if (const int opened = discovery_.reopenDevice(row); opened != 0) {
        report = failed(report, opened, config::messageText(Msg::SwitchDeviceError, request.language));
      } else {
        report = modify(client, request, std::move(report), observer);
      }
    }
    // The final state is announced here as well, because Stopped and open failures never pass
    // through ModifyOpenModule's progress.
    if (observer) observer->moduleChanged(report);
    reports[static_cast<std::size_t>(row)] = std::move(report);
  }
  discovery_.closeLink();
}

std::vector<BatchReport> BatchModify::run(const BatchRequest& request, BatchObserver* observer) {
  // Cleared first so that a stop from an earlier run does not cancel this one.
  stopped_ = false;
  const int count = static_cast<int>(discovery_.rows().size());
  std::vector<BatchReport> reports(static_cast<std::size_t>(count));
  // The open module's port is opened again by its own client below.
  discovery_.closeLink();
  std::vector<int> shared;
  std::vector<std::future<BatchReport>> serial;
  for (int row = 0; row < count; ++row) {
    const DeviceRow& device = discovery_.rows()[static_cast<std::size_t>(row)];
    reports[static_cast<std::size_t>(row)] = startReport(row);
    // Serial rows that are not reached over the air get their own thread; bridge rows and air rows
    // go to the shared lane.
    if (device.record.linkKind == link::kLinkSerial && !device.overAir()) {
      // request is captured by reference, which holds because run() waits on every future before
      // returning.
      serial.push_back(std::async(std::launch::async, [this, row, &request, observer] {
        BatchReport report = serialModule(row, request, observer);
        if (observer) observer->moduleChanged(report);
        return report;
      }));
    } else {
      shared.push_back(row);
    }
  }
  // The shared lane runs on the caller's thread while the serial threads proceed.
  sharedLane(shared, request, observer, reports);
  // get() waits for each thread; each result is placed by its own row, not by launch order.
  for (auto& pending : serial) {
    BatchReport report = pending.get();
    reports[static_cast<std::size_t>(report.row)] = std::move(report);
  }
  for (const BatchReport& r : reports)
    TLOG_INFO("batch module " << r.row + 1 << " " << r.port << ": " << BatchStateText(r.state, kEnglish) << " " << r.code);
  return reports;
}

// Builds fresh reports from the current rows, so every state is Waiting.
std::vector<BatchReport> BatchModify::waitingReports() const {
  std::vector<BatchReport> reports;
  for (int row = 0; row < static_cast<int>(discovery_.rows().size()); ++row) reports.push_back(startReport(row));
  return reports;
}

// Sets the flag for modules that have not started yet and stops every client already running; the
// lock keeps running_ from changing during the loop.
void BatchModify::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  for (config::StoppableParamClient* client : running_) client->stop();
}

const char* BatchStateText(BatchState state, Language language) {
  static constexpr const char* kTexts[][2] = {
      {"等待", "Waiting"},     {"打开", "Opening"},     {"读取", "Reading"},
      {"写入", "Writing"},     {"保存", "Saving"},      {"已修改", "Modified"},
      {"无修改", "No change"}, {"失败", "Failed"},      {"已停止", "Stopped"},
  };
  // The table is indexed by the enum's position, so its rows must stay in BatchState's order. Any
  // language other than kEnglish gets column 0.
  return kTexts[static_cast<int>(state)][language == kEnglish ? 1 : 0];
}

}  // namespace torvix::app
