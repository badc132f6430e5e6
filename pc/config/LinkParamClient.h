// The configuration client for whatever link the command client has open:
// over the wireless link every pass opens and closes the link window; serial
// ports and bridges need none. The link kind is looked at on every call, so
// one client serves the tab across searches and switches.
#pragma once

#include <memory>

#include "StaComClient.h"

namespace torvix::link {
class staCom;
class WirelessLink;
}  // namespace torvix::link

namespace torvix::config {

class LinkParamClient : public ParamClient {
 public:
  // `wireless` may be null when the tool has no wireless link.
  LinkParamClient(link::staCom& com, link::WirelessLink* wireless);

  int param(Verb verb, bool accessPoint, ParamMode mode, ModuleConfig& value, int force) override {
    return current().param(verb, accessPoint, mode, value, force);
  }
  int wlWorkEnable(int value) override { return current().wlWorkEnable(value); }
  int wlWorkDisable() override { return current().wlWorkDisable(); }
  int saveParams() override { return current().saveParams(); }
  int factoryReset() override { return current().factoryReset(); }
  int restart() override { return current().restart(); }
  int queryVersion(std::string& version) override { return current().queryVersion(version); }

 private:
  StaComClient& current();

  link::staCom& com_;
  std::unique_ptr<WirelessLinkWindow> window_;
  StaComClient plain_;
  StaComClient windowed_;
};

}  // namespace torvix::config
