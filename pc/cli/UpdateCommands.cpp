// Firmware download and system information: "download IMAGE" sends an image
// file to the module with its progress on standard error; "factory PROFILE"
// writes a profile's parameters as the module's factory defaults; "info"
// prints the system information fields.
#include <atomic>
#include <chrono>
#include <csignal>
#include <ostream>
#include <string>
#include <thread>

#include "Cli.h"
#include "FactoryParams.h"
#include "ProfileFile.h"
#include "StaComClient.h"
#include "FwDownload.h"
#include "StaComPageClient.h"
#include "SystemInfo.h"

namespace torvix::cli {
namespace {

// SIGINT stops every run between blocks (one run per port on a production
// line). Each run takes its own stop flag from this static table, since a run
// clears and consumes its flag; the handler sets every flag.
constexpr int kStopSlots = 256;
std::atomic<bool> g_stopFlags[kStopSlots];
std::atomic<bool> g_stopSlotTaken[kStopSlots];
extern "C" void requestStop(int) {
  for (std::atomic<bool>& flag : g_stopFlags) flag.store(true);
}

// A run's stop flag for its lifetime (a private one, not stopped by SIGINT,
// when every slot is taken).
class StopFlag {
 public:
  StopFlag() {
    for (int i = 0; i < kStopSlots && slot_ < 0; ++i) {
      if (!g_stopSlotTaken[i].exchange(true)) slot_ = i;
    }
    std::signal(SIGINT, requestStop);
  }
  ~StopFlag() {
    if (slot_ >= 0) g_stopSlotTaken[slot_].store(false);
  }
  StopFlag(const StopFlag&) = delete;
  StopFlag& operator=(const StopFlag&) = delete;
  std::atomic<bool>& flag() { return slot_ >= 0 ? g_stopFlags[slot_] : own_; }

 private:
  int slot_ = -1;
  std::atomic<bool> own_{false};
};

class ProgressOnStderr : public pages::UpdateObserver {
 public:
  explicit ProgressOnStderr(std::ostream& err) : err_(err) {}
  void range(int steps) override {
    steps_ = steps;
    done_ = 0;
  }
  void started() override { err_ << "download: 0/" << steps_ << "\n"; }
  void step() override { err_ << "download: " << ++done_ << "/" << steps_ << "\n"; }

 private:
  std::ostream& err_;
  int steps_ = 0;
  int done_ = 0;
};

bool parseMilliseconds(const std::string& text, int& value) {
  if (text.empty() || text.size() > 7) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

int usage(CliContext& context, const char* text) {
  context.err << "torvix-cli: usage: " << text << "\n";
  return kUsageError;
}

int runDownload(CliContext& context) {
  constexpr const char* kUsage = "download IMAGE [--transition IMAGE] [--end-wait MS]";
  std::string image;
  pages::UpdateOptions options;
  options.language = context.language;
  int endWaitMs = 10000;  // the module writes its flash before it leaves download mode
  for (std::size_t i = 0; i < context.args.size(); ++i) {
    const std::string& arg = context.args[i];
    const bool hasValue = i + 1 < context.args.size();
    if (arg == "--transition" && hasValue) {
      options.transitionImagePath = context.args[++i];
    } else if (arg == "--end-wait" && hasValue) {
      if (!parseMilliseconds(context.args[++i], endWaitMs)) return usage(context, kUsage);
    } else if (image.empty() && !arg.empty() && arg[0] != '-') {
      image = arg;
    } else {
      return usage(context, kUsage);
    }
  }
  if (image.empty()) return usage(context, kUsage);
  if (const int code = CheckReadableFile(context, image)) return code;
  if (!options.transitionImagePath.empty()) {
    if (const int code = CheckReadableFile(context, options.transitionImagePath)) return code;
  }

  ProgressOnStderr progress(context.err);
  StopFlag stop;
  config::StaComClient params(context.client);
  pages::StaComPageClient client(context.client, params);
  const pages::UpdateOutcome outcome = pages::RunFirmwareDownload(client, image, progress, stop.flag(), options);

  if (outcome.end != pages::UpdateEnd::Failed || outcome.block != 0 || outcome.code != 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(endWaitMs));
  const std::string text = pages::FinishFirmwareDownload(client, outcome, context.language);
  (outcome.end == pages::UpdateEnd::Finished ? context.out : context.err) << text << "\n";
  return pages::UpdateResultCode(outcome);
}

int runFactory(CliContext& context) {
  if (context.args.size() != 1) return usage(context, "factory PROFILE");
  if (const int code = CheckReadableFile(context, context.args[0])) return code;
  int family = 0;
  int model = 0;
  if (const int code = context.client.staGetModel(&family, &model)) return code;
  config::ModuleConfig block{};
  config::ProfileFile profile;
  const Language language = context.language;
  const bool read = profile.ReadProfile(block, model, language, context.args[0]);
  for (const auto& fault : profile.faults()) context.err << fault.message << "\n";
  // Factory defaults are not written from a profile that did not read whole.
  if (!read || !profile.faults().empty()) return kUsageError;

  config::StaComClient params(context.client);
  pages::StaComPageClient client(context.client, params);
  ProgressOnStderr progress(context.err);
  progress.range(pages::kFactorySteps);
  StopFlag stop;
  const pages::UpdateOutcome outcome = pages::RunFactoryParameterWrite(client, params, block, progress, stop.flag());
  (outcome.end == pages::UpdateEnd::Finished ? context.out : context.err)
      << pages::FactoryWriteMessage(outcome, context.language) << "\n";
  return pages::UpdateResultCode(outcome);
}

int runInfo(CliContext& context) {
  if (!context.args.empty()) return usage(context, "info");
  config::StaComClient params(context.client);
  pages::StaComPageClient client(context.client, params);
  pages::SystemInfo info;
  const int result = pages::RefreshSystemInfo(client, info);
  if (result != 0) return result;
  const std::string* fields[] = {&info.mac, &info.hardwareVersion, &info.firmwareVersion, &info.releaseTime};
  for (int i = 0; i < 4; ++i) context.out << pages::SystemInfoLabel(i, context.language) << *fields[i] << "\n";
  return 0;
}

}  // namespace

void registerUpdateCommands(Registry& registry) {
  registry.add({"download", "IMAGE [--transition IMAGE] [--end-wait MS]",
                "send a firmware image to the module (progress on stderr)", true, runDownload});
  registry.add({"factory", "PROFILE", "write a profile's parameters as the module's factory defaults", true,
                runFactory});
  registry.add({"info", "", "print MAC address, hardware and firmware version, release time", true, runInfo});
}

}  // namespace torvix::cli
