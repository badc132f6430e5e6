// Smart configuration over NetworkManager's D-Bus interface on the system bus
// (DBUS_SYSTEM_BUS_ADDRESS moves it, as tests do with a mock service). Scans
// with an "ssids" option make the adapter send directed probe requests; no
// privileges are needed.
#pragma once

#include <memory>
#include <string>

#include "WifiBackend.h"

namespace torvix::smartcfg {

// Null with a reason when the system bus or NetworkManager cannot be reached.
std::unique_ptr<WifiBackend> openNetworkManagerBackend(std::string& error);

}  // namespace torvix::smartcfg
