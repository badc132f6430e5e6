// A parameter client that can be told to stop: once stop() was called (from
// any thread), every further operation is refused with kStoppedCode without
// reaching the module. The command already on the line finishes (bounded by
// its own time-out), so a pass ends cleanly between two commands and the
// link is left quiet for the next user.
#pragma once

#include <atomic>
#include <string>

#include "AtProtocol.h"
#include "ParamClient.h"

namespace torvix::config {

class StoppableParamClient : public ParamClient {
 public:
  // The result of an operation refused after stop(): the link was not used.
  static constexpr int kStoppedCode = kAtInvalidHandle;

  explicit StoppableParamClient(ParamClient& inner) : inner_(inner) {}

  void stop() { stopped_ = true; }
  // Lets operations through again (the start of the next action).
  void resume() { stopped_ = false; }
  bool stopped() const { return stopped_; }

  int param(Verb verb, bool accessPoint, ParamMode mode, ModuleConfig& value, int force) override {
    return stopped_ ? kStoppedCode : inner_.param(verb, accessPoint, mode, value, force);
  }
  int wlWorkEnable(int value) override { return stopped_ ? kStoppedCode : inner_.wlWorkEnable(value); }
  // Closing the link window always goes through: it leaves the module as found.
  int wlWorkDisable() override { return inner_.wlWorkDisable(); }
  int saveParams() override { return stopped_ ? kStoppedCode : inner_.saveParams(); }
  int factoryReset() override { return stopped_ ? kStoppedCode : inner_.factoryReset(); }
  int restart() override { return stopped_ ? kStoppedCode : inner_.restart(); }
  int queryVersion(std::string& version) override {
    return stopped_ ? kStoppedCode : inner_.queryVersion(version);
  }

 private:
  ParamClient& inner_;
  std::atomic<bool> stopped_{false};
};

}  // namespace torvix::config
