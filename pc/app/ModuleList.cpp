/*
 * Re-opens a row of the batch list through the discovery, then reads that module's version to
 * learn its model type and whether it runs the port-mode firmware.
 */
#include "ModuleList.h"

#include "staActions.h"
#include "staCom.h"

namespace torvix::app {

int ModuleList::reopenDevice(int index) {
  const int opened = discovery_.reopenDevice(index);
  if (opened != 0) return opened;
  // Cleared before the query, so a failed version read leaves the unknown model.
  model_ = config::kModelUnknown;
  portMode_ = false;
  char version[link::kVersionCapacity] = {};
  const int read = discovery_.client().staQueryVersion(version);
  if (read != 0) return read;
  const std::string firmware = link::FirmwarePart(version);
  model_ = link::ModelTypeForFirmware(firmware);
  portMode_ = firmware == "F6.20";
  return 0;
}

}  // namespace torvix::app
