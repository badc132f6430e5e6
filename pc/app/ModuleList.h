// The modules of the last search as the configuration page's batch list
// ("Modify All"): switching re-opens a row with the search's open sequence
// and reads its version to learn the model.
#pragma once

#include "ConfigPage.h"
#include "Discovery.h"

namespace torvix::app {

class ModuleList : public config::DeviceList {
 public:
  explicit ModuleList(Discovery& discovery) : discovery_(discovery) {}

  int moduleCount() override { return static_cast<int>(discovery_.rows().size()); }
  // 0; 255 when the row cannot be opened, 1 when its channel cannot be set;
  // otherwise the result of the version query.
  int reopenDevice(int index) override;
  // The row whose link is open: the one the search or a switch opened, or
  // the one a batch reopened last.
  int currentIndex() override { return discovery_.openedRow(); }
  config::ModelType currentModelType() override { return model_; }
  bool currentPortModeFirmware() override { return portMode_; }

 private:
  Discovery& discovery_;
  config::ModelType model_ = config::kModelUnknown;
  bool portMode_ = false;
};

}  // namespace torvix::app
