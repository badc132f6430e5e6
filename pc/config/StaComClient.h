// The configuration core's client over the command client staCom: converts
// between the record's fields and the values of staCom's parameter
// operations.
#pragma once

#include "ParamClient.h"

namespace torvix::link {
class staCom;
class WirelessLink;
}

namespace torvix::config {

// The link window of the wireless link (opened around every exchange of a
// pass). Serial and bridge links need none.
class LinkWindow {
 public:
  virtual ~LinkWindow() = default;
  virtual int open(int value) = 0;  // 0 or a result code
  virtual int close() = 0;
};

// The window as the wireless link's control frames open and close it.
class WirelessLinkWindow : public LinkWindow {
 public:
  explicit WirelessLinkWindow(link::WirelessLink& link) : link_(link) {}
  int open(int value) override;  // 0, or 204 when the frame could not be written
  int close() override;

 private:
  link::WirelessLink& link_;
};

class StaComClient : public ParamClient {
 public:
  explicit StaComClient(link::staCom& com, LinkWindow* window = nullptr) : com_(com), window_(window) {}

  int param(Verb verb, bool accessPoint, ParamMode mode, ModuleConfig& value, int force) override;
  int wlWorkEnable(int value) override;
  int wlWorkDisable() override;
  int saveParams() override;
  int factoryReset() override;
  int restart() override;
  int queryVersion(std::string& version) override;

 private:
  link::staCom& com_;
  LinkWindow* window_;
};

}  // namespace torvix::config
