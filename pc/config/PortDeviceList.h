// Modules on serial ports (or pseudo-terminals) as the configuration
// workflow's device list: switching re-opens the command client on the
// module's port, runs the presence test (which also turns echo off) and
// reads the version to learn the model.
#pragma once

#include <string>
#include <vector>

#include "ConfigPage.h"
#include "StaComClient.h"

namespace torvix::link {
class staCom;
}

namespace torvix::config {

class PortDeviceList : public DeviceList {
 public:
  PortDeviceList(link::staCom& com, StaComClient& client, std::vector<std::string> ports, int baud);

  int moduleCount() override { return static_cast<int>(ports_.size()); }
  // 0, or the result code of opening, the presence test or the version query.
  int reopenDevice(int index) override;
  int currentIndex() override { return current_; }
  ModelType currentModelType() override { return model_; }
  bool currentPortModeFirmware() override { return portMode_; }
  const std::string& currentVersion() const { return version_; }

 private:
  link::staCom& com_;
  StaComClient& client_;
  std::vector<std::string> ports_;
  int baud_;
  int current_ = -1;
  ModelType model_ = kModelUnknown;
  bool portMode_ = false;
  std::string version_;
};

}  // namespace torvix::config
