/*
 * Adapts the configuration core's parameter client calls to the staCom command client. Parameter
 * verbs go through the verb's row in the parameter table. The link window is opened and closed
 * only on a wireless link, through the optional LinkWindow. Save, reset, restart and version map
 * straight onto staCom calls.
 */
#include "StaComClient.h"

#include "WirelessLink.h"
#include "staCom.h"

namespace torvix::config {
int StaComClient::param(Verb verb, bool accessPoint, ParamMode mode, ModuleConfig& value, int force) {
  // Count only marks the end of the enum and has no row, so it is answered with 1 without using
  // the link.
  if (verb == Verb::Count) return 1;
  return exchangeValue(paramRow(verb), com_, accessPoint, mode, value, force);
}

int StaComClient::saveParams() { return com_.staSaveParams(); }
int StaComClient::factoryReset() { return com_.staFactoryReset(); }

namespace {
constexpr int kInvalidHandle = 203;
constexpr int kSendFailed = 204;
}  // namespace

int StaComClient::wlWorkEnable(int value) {
  // Serial and bridge links have no window, so both window calls succeed with 0 there; a client
  // built without a window answers 203.
  if (com_.linkKind() != link::kLinkWireless) return 0;
  return window_ ? window_->open(value) : kInvalidHandle;
}

int StaComClient::wlWorkDisable() {
  if (com_.linkKind() != link::kLinkWireless) return 0;
  return window_ ? window_->close() : kInvalidHandle;
}

int StaComClient::restart() { return com_.staReset(); }

int StaComClient::queryVersion(std::string& version) {
  char text[link::kVersionCapacity] = {};
  const int code = com_.staQueryVersion(text);
  // The text is taken only on success; on any other code `version` is emptied.
  version = code == 0 ? text : "";
  return code;
}

int WirelessLinkWindow::open(int value) { return link_.staWlWorkEnable(value) ? 0 : kSendFailed; }
int WirelessLinkWindow::close() { return link_.staWlWorkDisable() ? 0 : kSendFailed; }

}  // namespace torvix::config
