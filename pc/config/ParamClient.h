// What the configuration core needs of the command client: the parameter
// operations by verb over the fields of a record, the link-window calls of
// the wireless link, and the save, factory-reset and restart commands.
// StaComClient implements it over staCom; tests may script it.
#pragma once

#include <string>

#include "Catalogue.h"
#include "ModuleConfig.h"

namespace torvix::config {

class ParamClient {
 public:
  virtual ~ParamClient() = default;

  // One parameter operation: `verb` (its access-point variant when
  // `accessPoint`) in `mode` over the verb's fields of `value`; a read fills
  // them. For the address verb, `force` sends the four addresses whatever the
  // address mode. Returns 0 or a result code.
  virtual int param(Verb verb, bool accessPoint, ParamMode mode, ModuleConfig& value, int force) = 0;

  // The link window of the wireless link; other links succeed without
  // sending. 0 or a result code.
  virtual int wlWorkEnable(int value) = 0;
  virtual int wlWorkDisable() = 0;

  virtual int saveParams() = 0;    // PMTF
  virtual int factoryReset() = 0;  // RSTF
  virtual int restart() = 0;       // AT+Z, no answer awaited
  // The module's version text (QVER); 0 or a result code.
  virtual int queryVersion(std::string& version) = 0;
};

}  // namespace torvix::config
