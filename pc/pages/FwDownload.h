// Firmware download to a module over the command client: the image file is
// checked, the module is put into download mode and the payload goes out in
// 528-byte blocks, each sent once more when the module refuses it. The run
// reports to an observer (the page's progress bar and messages, or the CLI)
// and can be stopped between blocks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "Language.h"
#include "FirmwareClient.h"

namespace torvix::pages {

// What a run tells the one who started it. Called on the worker thread.
class UpdateObserver {
 public:
  virtual ~UpdateObserver() = default;
  virtual void range(int /*steps*/) {}                  // progress range 0..steps (set again by a transition)
  virtual void started() {}
  virtual void step() {}                                // one block sent
};

enum class UpdateEnd { Finished, Stopped, Failed };

struct UpdateOutcome {
  UpdateEnd end = UpdateEnd::Failed;
  int block = 0;  // failed: the block number where it failed (0 for a refused file or mode)
  int code = 0;   // failed: the client's result code (0 for a refused file or mode)
  // Refused before the first block (file, checksum, mode): the one message
  // that says why, with the client's cause when there was one.
  std::string reason;
};

struct UpdateOptions {
  Language language = kEnglish;
  // Image of the first family sent ahead of a second-family image to a module
  // that runs its application firmware. Empty: the image the program carries.
  std::string transitionImagePath;
  // Pauses between steps of the module's restart sequence (tests shorten them).
  int restartPauseScale = 1;
};

// Pause after each paced block: longer on a slow PC serial line.
int PacingDelayMs(bool serialPort, int baud);

// Runs one firmware download of the image at `path`. `stop` is read between
// blocks; a stop already set when the transfer begins is discarded.
UpdateOutcome RunFirmwareDownload(FirmwareClient& client, const std::string& path, UpdateObserver& observer,
                                  std::atomic<bool>& stop, const UpdateOptions& options);

// Ends a firmware run as the page does: tells the module to leave download
// mode and returns the final message ("Update firmware is finished." ...,
// or the reason of a refused run).
std::string FinishFirmwareDownload(FirmwareClient& client, const UpdateOutcome& outcome, Language language);

// Result code of a run for scripts: 0 finished, the client's code of a failed
// block, kUpdateRefused for a file or module state that was refused, and
// kUpdateStopped for a stop.
constexpr int kUpdateRefused = 250;
constexpr int kUpdateStopped = 251;
int UpdateResultCode(const UpdateOutcome& outcome);

// One worker thread that runs downloads one at a time, started on demand and
// stoppable between blocks.
class UpdateWorker {
 public:
  UpdateWorker() = default;
  ~UpdateWorker();
  UpdateWorker(const UpdateWorker&) = delete;
  UpdateWorker& operator=(const UpdateWorker&) = delete;

  // Starts `job` on the worker thread; false while a run is still going.
  bool start(std::function<void(std::atomic<bool>& stop)> job);
  void requestStop() { stop_ = true; }
  bool running() const { return running_; }
  // Waits until the current run has ended.
  void wait();

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
};

}  // namespace torvix::pages
