// What the firmware page needs of the command client: the system-information
// queries it shows above its controls, and the steps of a download (leaving
// transparent mode, the presence test, the model, download mode, the blocks,
// the factory-parameter bracket and the restart). The parameters of a
// factory-parameter download go through config::ParamClient.
#pragma once

#include <chrono>
#include <vector>

#include "PacedBlock.h"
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
  // A paced block in two steps, its word awaited within `wordWait` (see
  // staCom::staAnnounceBlock and staWritePacedBlock); the words still owed,
  // awaited up to `wait`; the words on earlier blocks that came late.
  virtual int staAnnounceBlock() = 0;
  virtual link::PacedBlock staWritePacedBlock(const unsigned char* block, std::chrono::milliseconds wordWait,
                                              bool oweWord) = 0;
  virtual bool staAwaitOwedAnswers(std::chrono::milliseconds wait) = 0;
  virtual std::vector<int> staTakeLateAnswers() = 0;
  virtual int staUpdateParams(int mode, int* value) = 0;
  virtual int staReset() = 0;
};

}  // namespace torvix::pages
