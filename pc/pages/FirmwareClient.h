// What the firmware page needs of the command client: the system-information
// queries it shows above its controls, and the steps of a download (leaving
// transparent mode, the presence test, the model, download mode, the blocks,
// the factory-parameter bracket and the restart). The parameters of a
// factory-parameter download go through config::ParamClient.
#pragma once

#include "SystemInfoClient.h"
#include "comm.h"

namespace torvix::pages {

class FirmwareClient : public SystemInfoClient {
 public:
  // link::LinkKind of the open link (the pause between blocks depends on it).
  virtual int linkKind() const = 0;
  virtual int staGetComState(comm_param* state) = 0;
  virtual void staPurge() = 0;
  virtual int staExitTransparent(int tries) = 0;
  virtual int staProbe() = 0;
  virtual int staGetModel(int* family, int* model) = 0;
  virtual int staUpdateMode(int mode, int* value) = 0;
  // One 528-byte block and its flag byte (see staCom::staUpdateData).
  virtual int staUpdateData(const unsigned char* block) = 0;
  virtual int staUpdateParams(int mode, int* value) = 0;
  virtual int staReset() = 0;
};

}  // namespace torvix::pages
