// What smart configuration needs of the PC's Wi-Fi service: the adapters with
// their current connection, and a directed scan that makes an adapter send a
// probe request carrying a chosen SSID. Two real backends (NetworkManager over
// D-Bus, nl80211 over netlink) are chosen at run time; tests use a fake.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ProbeRecords.h"

namespace torvix::smartcfg {

struct WifiInterface {
  std::string name;        // "wlan0"
  std::string handle;      // backend's own reference (a D-Bus path, an interface index)
  bool connected = false;  // associated with an access point
  std::string ssid;        // of the connected network
  MacAddress bssid{};      // of the connected access point, zero when not connected
};

class WifiBackend {
 public:
  virtual ~WifiBackend() = default;
  virtual std::string name() const = 0;
  // The Wi-Fi adapters; false with a reason when the service cannot be asked.
  virtual bool listInterfaces(std::vector<WifiInterface>& interfaces, std::string& error) = 0;
  // Asks the adapter to scan for the SSID of the record (one probe request).
  virtual bool requestScan(const WifiInterface& interface, const ProbeRecord& record, std::string& error) = 0;
};

enum class BackendChoice { Auto, NetworkManager, Nl80211 };

bool parseBackendChoice(std::string_view text, BackendChoice& choice);

// Auto takes NetworkManager when it answers on the system bus (no privileges
// needed), else nl80211 (needs CAP_NET_ADMIN to scan).
std::unique_ptr<WifiBackend> makeWifiBackend(BackendChoice choice, std::string& error);

// The adapter a record is sent through: the first connected one, else the last
// listed; null when there is none.
const WifiInterface* chooseInterface(const std::vector<WifiInterface>& interfaces);

}  // namespace torvix::smartcfg
