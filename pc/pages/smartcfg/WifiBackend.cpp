/*
 * Maps a text choice to a backend kind, opens the chosen Wi-Fi backend, and picks the adapter a
 * record is sent through.
 */
#include "WifiBackend.h"

#include "NetworkManagerBackend.h"
#include "Nl80211Backend.h"

namespace torvix::smartcfg {

bool parseBackendChoice(std::string_view text, BackendChoice& choice) {
  if (text == "auto") {
    choice = BackendChoice::Auto;
  } else if (text == "nm") {
    choice = BackendChoice::NetworkManager;
  } else if (text == "nl80211") {
    choice = BackendChoice::Nl80211;
  } else {
    return false;
  }
  return true;
}

std::unique_ptr<WifiBackend> makeWifiBackend(BackendChoice choice, std::string& error) {
  if (choice == BackendChoice::NetworkManager) return openNetworkManagerBackend(error);
  if (choice == BackendChoice::Nl80211) return openNl80211Backend(error);
  // Auto tries NetworkManager first and opens nl80211 only when that fails; if both fail, the
  // error joins both reasons as "NetworkManager reason; nl80211 reason".
  std::string managerError;
  if (auto backend = openNetworkManagerBackend(managerError)) return backend;
  auto backend = openNl80211Backend(error);
  if (!backend) error = managerError + "; " + error;
  return backend;
}

const WifiInterface* chooseInterface(const std::vector<WifiInterface>& interfaces) {
  for (const WifiInterface& interface : interfaces) {
    if (interface.connected) return &interface;
  }
  return interfaces.empty() ? nullptr : &interfaces.back();
}

}  // namespace torvix::smartcfg
