/*
 * Switches the command client to the module on one port of the list: it closes the current
 * connection, opens the chosen port at the list's baud rate with its event channel, runs the
 * presence test, then reads the version and derives the model type and the port-mode firmware flag
 * from it.
 */
#include "PortDeviceList.h"

#include "staCom.h"

namespace torvix::config {

namespace {
constexpr int kNoResponse = 201;
constexpr int kSendFailed = 204;
}  // namespace

PortDeviceList::PortDeviceList(link::staCom& com, StaComClient& client, std::vector<std::string> ports, int baud)
    : com_(com), client_(client), ports_(std::move(ports)), baud_(baud) {}

int PortDeviceList::reopenDevice(int index) {
  if (index < 0 || index >= moduleCount()) return 203;
  com_.staClose();
  current_ = index;
  // Cleared before opening, so a switch that fails at any step leaves the new index set but no
  // model, no port mode and an empty version.
  model_ = kModelUnknown;
  portMode_ = false;
  version_.clear();
  int code = com_.staComOpen(ports_[static_cast<std::size_t>(index)], comm_param{baud_, 0, 0, 0});
  if (code == 0) code = com_.staEventOpen();
  if (code != 0) return code;
  // The presence test's outcomes: 0 present, 1 and 3 writes failed, others no reply.
  const int probe = com_.staProbe();
  if (probe != 0) return probe == 1 || probe == 3 ? kSendFailed : kNoResponse;
  code = client_.queryVersion(version_);
  if (code != 0) return code;
  model_ = modelTypeForVersion(version_);
  portMode_ = isPortModeFirmware(version_);
  return 0;
}

}  // namespace torvix::config
