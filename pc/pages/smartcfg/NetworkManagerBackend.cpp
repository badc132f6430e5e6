/*
 * Finds Wi-Fi adapters and asks for directed scans by calling NetworkManager over the system D-Bus
 * through sd-bus. openNetworkManagerBackend opens the bus and checks that the service answers
 * before handing the bus to the backend, which closes it when destroyed. listInterfaces gets every
 * device path, keeps the Wi-Fi ones and reads each one's name and, when activated, its access
 * point's address and SSID. requestScan sends RequestScan to a device path with the record's SSID
 * as the only option.
 */
#include "NetworkManagerBackend.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace torvix::smartcfg {

namespace {

constexpr const char* kService = "org.freedesktop.NetworkManager";
constexpr const char* kManagerPath = "/org/freedesktop/NetworkManager";
constexpr const char* kDeviceInterface = "org.freedesktop.NetworkManager.Device";
constexpr const char* kWirelessInterface = "org.freedesktop.NetworkManager.Device.Wireless";
constexpr const char* kAccessPointInterface = "org.freedesktop.NetworkManager.AccessPoint";
// NetworkManager's DeviceType value for Wi-Fi and State value for an activated device, compared
// with the device properties read below.
constexpr std::uint32_t kDeviceTypeWifi = 2;
constexpr std::uint32_t kDeviceStateActivated = 100;
// sd-bus takes timeouts in microseconds, so this is five seconds per call.
constexpr std::uint64_t kCallTimeoutUsec = 5'000'000;

struct BusError {
  sd_bus_error value = SD_BUS_ERROR_NULL;
  ~BusError() { sd_bus_error_free(&value); }
  // Prefers the bus's error message; without one, sd-bus results are negative errno values, so
  // -result names the cause.
  std::string text(int result) const {
    if (value.message) return value.message;
    return std::strerror(-result);
  }
};

struct Message {
  sd_bus_message* value = nullptr;
  ~Message() { sd_bus_message_unref(value); }
};

class NetworkManagerBackend : public WifiBackend {
 public:
  explicit NetworkManagerBackend(sd_bus* bus) : bus_(bus) {}
  ~NetworkManagerBackend() override { sd_bus_flush_close_unref(bus_); }

  std::string name() const override { return "NetworkManager"; }

  bool listInterfaces(std::vector<WifiInterface>& interfaces, std::string& error) override {
    interfaces.clear();
    std::vector<std::string> devices;
    if (!deviceList(devices, error)) return false;
    for (const std::string& path : devices) {
      std::uint32_t type = 0;
      if (!propertyU32(path, kDeviceInterface, "DeviceType", type) || type != kDeviceTypeWifi) continue;
      interfaces.push_back(describe(path));
    }
    return true;
  }

  bool requestScan(const WifiInterface& interface, const ProbeRecord& record, std::string& error) override {
    Message call;
    BusError failure;
    Message reply;
    // The handle is the device's object path as set by describe; each step runs only while the
    // previous one succeeded, and BusError and Message release their objects on every return.
    int r = sd_bus_message_new_method_call(bus_, &call.value, kService, interface.handle.c_str(), kWirelessInterface,
                                           "RequestScan");
    if (r >= 0) r = appendSsidsOption(call.value, record);
    if (r >= 0) r = sd_bus_call(bus_, call.value, kCallTimeoutUsec, &failure.value, &reply.value);
    if (r < 0) {
      error = failure.text(r);
      return false;
    }
    return true;
  }

 private:
  // options a{sv} = { "ssids": <aay [ record's SSID ]> }
  static int appendSsidsOption(sd_bus_message* m, const ProbeRecord& record) {
    // Four containers are opened (the dictionary, its entry, the variant and the outer SSID array)
    // and the loop closes them in reverse order; a failing step skips the rest and its negative
    // result is returned.
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r >= 0) r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(m, "s", "ssids");
    if (r >= 0) r = sd_bus_message_open_container(m, 'v', "aay");
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "ay");
    if (r >= 0) r = sd_bus_message_append_array(m, 'y', record.ssid.data(), record.length);
    for (int i = 0; i < 4 && r >= 0; ++i) r = sd_bus_message_close_container(m);
    return r;
  }

  bool deviceList(std::vector<std::string>& devices, std::string& error) {
    BusError failure;
    Message reply;
    // The manager's interface has the same name as the service, so kService serves as both;
    // GetDevices takes no arguments.
    int r = sd_bus_call_method(bus_, kService, kManagerPath, kService, "GetDevices", &failure.value, &reply.value, "");
    if (r < 0) {
      error = "NetworkManager: " + failure.text(r);
      return false;
    }
    // Object paths are read until sd_bus_message_read returns 0 at the array's end; a negative
    // result at any step rejects the whole list.
    r = sd_bus_message_enter_container(reply.value, 'a', "o");
    const char* path = nullptr;
    while (r >= 0 && (r = sd_bus_message_read(reply.value, "o", &path)) > 0) devices.emplace_back(path);
    if (r < 0) {
      error = std::string("NetworkManager: bad device list: ") + std::strerror(-r);
      return false;
    }
    return true;
  }

  WifiInterface describe(const std::string& path) {
    WifiInterface interface;
    interface.handle = path;
    propertyString(path, kDeviceInterface, "Interface", interface.name);
    std::uint32_t state = 0;
    propertyU32(path, kDeviceInterface, "State", state);
    std::string accessPoint;
    // NetworkManager gives "/" as the active access point when there is none. The interface counts
    // as connected only when HwAddress parses as a MAC address; failed property reads leave fields
    // at their defaults.
    if (state == kDeviceStateActivated && propertyObject(path, kWirelessInterface, "ActiveAccessPoint", accessPoint) &&
        accessPoint != "/") {
      std::string bssid;
      propertyString(accessPoint, kAccessPointInterface, "HwAddress", bssid);
      interface.connected = parseMac(bssid, interface.bssid);
      propertyBytes(accessPoint, kAccessPointInterface, "Ssid", interface.ssid);
    }
    return interface;
  }

  bool propertyU32(const std::string& path, const char* iface, const char* member, std::uint32_t& value) {
    BusError failure;
    return sd_bus_get_property_trivial(bus_, kService, path.c_str(), iface, member, &failure.value, 'u', &value) >= 0;
  }

  bool propertyString(const std::string& path, const char* iface, const char* member, std::string& value) {
    BusError failure;
    char* text = nullptr;
    if (sd_bus_get_property_string(bus_, kService, path.c_str(), iface, member, &failure.value, &text) < 0) return false;
    // sd_bus_get_property_string hands back a string the caller must free with free.
    value = text;
    std::free(text);
    return true;
  }

  bool propertyObject(const std::string& path, const char* iface, const char* member, std::string& value) {
    return readProperty(path, iface, member, "o", [&](sd_bus_message* m) {
      const char* object = nullptr;
      const int r = sd_bus_message_read(m, "o", &object);
      if (r > 0) value = object;
      // A result of 0 means no object path was read, which counts as failure.
      return r > 0;
    });
  }

  bool propertyBytes(const std::string& path, const char* iface, const char* member, std::string& value) {
    return readProperty(path, iface, member, "ay", [&](sd_bus_message* m) {
      const void* bytes = nullptr;
      std::size_t size = 0;
      const int r = sd_bus_message_read_array(m, 'y', &bytes, &size);
      if (r >= 0) value.assign(static_cast<const char*>(bytes), size);
      return r >= 0;
    });
  }

  // Fetches one property and passes the reply to read, which parses the value of the given
  // signature; the reply is released on return.
  template <typename Read>
  bool readProperty(const std::string& path, const char* iface, const char* member, const char* type, Read read) {
    BusError failure;
    Message reply;
    if (sd_bus_get_property(bus_, kService, path.c_str(), iface, member, &failure.value, &reply.value, type) < 0) {
      return false;
    }
    return read(reply.value);
  }

  sd_bus* bus_;
};

}  // namespace

std::unique_ptr<WifiBackend> openNetworkManagerBackend(std::string& error) {
  sd_bus* bus = nullptr;
  int r = sd_bus_open_system(&bus);
  if (r < 0) {
    error = std::string("NetworkManager not available: system bus: ") + std::strerror(-r);
    return nullptr;
  }
  // The service must be there: asking for its version proves it answers.
  BusError failure;
  char* version = nullptr;
  // Reading Version shows the service answers; on failure the bus is closed here because no
  // backend will own it.
  r = sd_bus_get_property_string(bus, kService, kManagerPath, kService, "Version", &failure.value, &version);
  if (r < 0) {
    error = "NetworkManager not available: " + failure.text(r);
    sd_bus_flush_close_unref(bus);
    return nullptr;
  }
  std::free(version);
  return std::make_unique<NetworkManagerBackend>(bus);
}

}  // namespace torvix::smartcfg
