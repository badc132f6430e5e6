/*
 * Finds, opens and drives the USB bridges for CCyUSBDevice. The bridge ids are the built-in list
 * unless TORVIX_USB_IDS parses as a list of hex vid:pid pairs. The libusb backend keeps devices
 * whose ids match and describes each by bus and port path, product text and the endpoints of
 * interface 0. On open it finds the device again by that path and claims interface 0, and its
 * handle maps libusb results onto TransferStatus. The fake backend serves test devices under
 * "fake:N" paths and records every bulk write and control setup in state it shares with its
 * handles.
 */
#include "UsbBackend.h"

#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace torvix::link::usb {

namespace {

// Takes one to four hex digits of either case, so the value always fits 16 bits. For example,
// "1a2" gives 418, while "", "12345" and "0x12" fail.
bool parseHex16(std::string_view text, std::uint16_t& value) {
  if (text.empty() || text.size() > 4) return false;
  unsigned v = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * 16 + static_cast<unsigned>(d);
  }
  value = static_cast<std::uint16_t>(v);
  return true;
}

// Bridges of the controller family the tool ships for (its default ids).
const std::vector<VidPid> kBuiltInIds = {{0x04B4, 0x1004}, {0x04B4, 0x00F1}, {0x04B4, 0x8613}};

}  // namespace

bool ParseVidPidList(std::string_view text, std::vector<VidPid>& ids) {
  std::vector<VidPid> parsed;
  while (!text.empty()) {
    // Commas and spaces both separate entries, in runs of any length: "1234:5678, abcd:ef01" gives
    // two ids.
    const std::size_t start = text.find_first_not_of(", ");
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    const std::size_t end = text.find_first_of(", ");
    const std::string_view entry = text.substr(0, end);
    // When no separator follows, the entry is the rest of the text and the loop ends.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    const std::size_t colon = entry.find(':');
    VidPid id;
    // An entry with no colon, or with a side that is not hex, rejects the whole text. For example,
    // "12:34:56" fails because its pid side is "34:56".
    if (colon == std::string_view::npos || !parseHex16(entry.substr(0, colon), id.vid) ||
        !parseHex16(entry.substr(colon + 1), id.pid)) {
      return false;
    }
    parsed.push_back(id);
  }
  // On any failure, or when no entry was found, `ids` keeps its old contents.
  if (parsed.empty()) return false;
  ids = std::move(parsed);
  return true;
}

bool IsBridgeId(const std::vector<VidPid>& ids, VidPid id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::vector<VidPid> BridgeIds() {
  std::vector<VidPid> ids = kBuiltInIds;
  // A variable that does not parse leaves the built-in ids in place. One that parses replaces them
  // rather than adding to them.
  if (const char* configured = std::getenv("TORVIX_USB_IDS")) ParseVidPidList(configured, ids);
  return ids;
}

// --- libusb ------------------------------------------------------------------------------

namespace {

class LibusbHandle : public DeviceHandle {
 public:
  LibusbHandle(libusb_device_handle* handle, int interface) : handle_(handle), interface_(interface) {}
  ~LibusbHandle() override { close(); }

  TransferStatus transfer(std::uint8_t endpoint, std::uint8_t* data, std::size_t length, std::size_t& transferred,
                          std::chrono::milliseconds timeout) override {
    transferred = 0;
    if (!handle_) return TransferStatus::Gone;
    int moved = 0;
    const int r = libusb_bulk_transfer(handle_, endpoint, data, static_cast<int>(length), &moved,
                                       static_cast<unsigned>(std::max<long long>(timeout.count(), 1)));
    // A timed-out transfer may still have moved some bytes, which are passed on; a negative count
    // is taken as none.
    transferred = static_cast<std::size_t>(std::max(moved, 0));
    switch (r) {
      case LIBUSB_SUCCESS: return TransferStatus::Ok;
      case LIBUSB_ERROR_TIMEOUT: return TransferStatus::TimedOut;
      case LIBUSB_ERROR_NO_DEVICE: return TransferStatus::Gone;
      default: return TransferStatus::Failed;
    }
  }

  TransferStatus control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                         std::uint8_t* data, std::size_t length, std::size_t& transferred,
                         std::chrono::milliseconds timeout) override {
    transferred = 0;
    if (!handle_) return TransferStatus::Gone;
    const int r = libusb_control_transfer(handle_, requestType, request, value, index, data,
                                          static_cast<std::uint16_t>(std::min<std::size_t>(length, 0xFFFF)),
                                          static_cast<unsigned>(std::max<long long>(timeout.count(), 1)));
    // A non-negative result is the number of bytes moved.
    if (r >= 0) {
      transferred = static_cast<std::size_t>(r);
      return TransferStatus::Ok;
    }
    if (r == LIBUSB_ERROR_TIMEOUT) return TransferStatus::TimedOut;
    return r == LIBUSB_ERROR_NO_DEVICE ? TransferStatus::Gone : TransferStatus::Failed;
  }

  bool abortPipe(std::uint8_t endpoint) override {
    return handle_ && libusb_clear_halt(handle_, endpoint) == LIBUSB_SUCCESS;
  }

  bool close() override {
    if (!handle_) return true;
    // The interface is released before the handle closes. A bridge that has gone away counts as
    // released.
    const int released = libusb_release_interface(handle_, interface_);
    libusb_close(handle_);
    // Nulling the handle makes later calls report Gone and makes a second close, such as the
    // destructor's, return true.
    handle_ = nullptr;
    return released == LIBUSB_SUCCESS || released == LIBUSB_ERROR_NO_DEVICE;
  }

 private:
  libusb_device_handle* handle_;
  int interface_;
};

class LibusbBackend : public Backend {
 public:
  explicit LibusbBackend(std::vector<VidPid> ids) : ids_(std::move(ids)) {
    // On failure the backend still exists but finds and opens nothing, with the reason in
    // problem_.
    if (libusb_init(&context_) != LIBUSB_SUCCESS) {
      context_ = nullptr;
      problem_ = "USB library could not be initialised";
    }
  }
  ~LibusbBackend() override {
    if (context_) libusb_exit(context_);
  }

  std::vector<DeviceInfo> enumerate() override {
    std::vector<DeviceInfo> found;
    if (!context_) return found;
    libusb_device** list = nullptr;
    // A negative count (an error) skips the loop. The list is freed with its devices unreferenced.
    const ssize_t n = libusb_get_device_list(context_, &list);
    for (ssize_t i = 0; i < n; ++i) {
      libusb_device_descriptor descriptor{};
      if (libusb_get_device_descriptor(list[i], &descriptor) != LIBUSB_SUCCESS) continue;
      const VidPid id{descriptor.idVendor, descriptor.idProduct};
      if (!IsBridgeId(ids_, id)) continue;
      found.push_back(describe(list[i], descriptor, id));
    }
    if (list) libusb_free_device_list(list, 1);
    // The text is cleared when a bridge is found, so lastProblem speaks of the latest search.
    problem_ = found.empty() ? "no USB bridge found" : "";
    return found;
  }

  std::unique_ptr<DeviceHandle> open(const DeviceInfo& wanted) override {
    if (!context_) return nullptr;
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(context_, &list);
    std::unique_ptr<DeviceHandle> opened;
    for (ssize_t i = 0; i < n && !opened; ++i) {
      // Device pointers from the enumeration are not kept, so the device is found again by its bus
      // and port path, and the first match ends the search. When none matches, nullptr comes back
      // and problem_ keeps its earlier text.
      if (pathOf(list[i]) != wanted.path) continue;
      libusb_device_handle* handle = nullptr;
      const int r = libusb_open(list[i], &handle);
      if (r != LIBUSB_SUCCESS) {
        problem_ = std::string("cannot open the bridge: ") + libusb_strerror(static_cast<libusb_error>(r));
        break;
      }
      // Lets libusb detach a kernel driver bound to the interface so that it can be claimed.
      libusb_set_auto_detach_kernel_driver(handle, 1);
      // Interface 0 is the one whose endpoints describe recorded.
      if (libusb_claim_interface(handle, 0) != LIBUSB_SUCCESS) {
        problem_ = "the bridge's interface is in use";
        libusb_close(handle);
        break;
      }
      opened = std::make_unique<LibusbHandle>(handle, 0);
    }
    if (list) libusb_free_device_list(list, 1);
    return opened;
  }

  std::string lastProblem() const override { return problem_; }

 private:
  static std::string pathOf(libusb_device* device) {
    std::uint8_t ports[8];
    // Ports run from the root outward: bus 1 with ports 2 then 3 gives "usb:1-2.3", and a failed
    // lookup leaves just "usb:1".
    const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
    std::string path = "usb:" + std::to_string(libusb_get_bus_number(device));
    for (int i = 0; i < depth; ++i) path += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
    return path;
  }

  DeviceInfo describe(libusb_device* device, const libusb_device_descriptor& descriptor, VidPid id) {
    DeviceInfo info;
    info.id = id;
    info.path = pathOf(device);
    char name[64];
    // The fallback name shows each id as four lowercase hex digits. It stays when the device has
    // no product string or cannot be opened.
    std::snprintf(name, sizeof name, "USB bridge %04x:%04x", id.vid, id.pid);
    info.friendlyName = name;
    libusb_device_handle* handle = nullptr;
    if (descriptor.iProduct && libusb_open(device, &handle) == LIBUSB_SUCCESS) {
      unsigned char product[256];
      const int n = libusb_get_string_descriptor_ascii(handle, descriptor.iProduct, product, sizeof product);
      if (n > 0) info.friendlyName.assign(reinterpret_cast<char*>(product), static_cast<std::size_t>(n));
      libusb_close(handle);
    }
    libusb_config_descriptor* config = nullptr;
    // Only the first alternate setting of interface 0 of the active configuration is read; a
    // device without one gets no endpoints listed.
    if (libusb_get_active_config_descriptor(device, &config) == LIBUSB_SUCCESS) {
      if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
        const libusb_interface_descriptor& alt = config->interface[0].altsetting[0];
        for (int e = 0; e < alt.bNumEndpoints; ++e) {
          const libusb_endpoint_descriptor& d = alt.endpoint[e];
          info.endpoints.push_back({d.bLength, d.bDescriptorType, d.bEndpointAddress, d.bmAttributes,
                                    d.wMaxPacketSize, d.bInterval});
        }
      }
      libusb_free_config_descriptor(config);
    }
    return info;
  }

  libusb_context* context_ = nullptr;
  std::vector<VidPid> ids_;
  std::string problem_;
};

}  // namespace

std::unique_ptr<Backend> MakeLibusbBackend(std::vector<VidPid> ids) {
  return std::make_unique<LibusbBackend>(std::move(ids));
}

// --- The fake bridge ------------------------------------------------------------------------

struct FakeBackend::Shared {
  // One mutex guards all four fields. They live apart from FakeBackend so that handles held by
  // CCyUSBDevice and the backend see the same records.
  std::mutex mutex;
  std::vector<std::string> writes;
  std::vector<ControlRecord> controls;
  // The number of upcoming IN transfers forced to time out, each limited to timeoutBytes.
  int timeoutReads = 0;
  std::size_t timeoutBytes = 0;
};

std::shared_ptr<FakeBackend::Shared> FakeBackend::makeShared() { return std::make_shared<Shared>(); }

namespace {

class FakeHandle : public DeviceHandle {
 public:
  FakeHandle(std::shared_ptr<FakeBridgeDevice> device, std::shared_ptr<FakeBackend::Shared> shared, bool failClose)
      : device_(std::move(device)), shared_(std::move(shared)), failClose_(failClose) {}

  TransferStatus transfer(std::uint8_t endpoint, std::uint8_t* data, std::size_t length, std::size_t& transferred,
                          std::chrono::milliseconds timeout) override {
    transferred = 0;
    if (!device_) return TransferStatus::Gone;
    // Bit 7 of the address marks an IN endpoint.
    if (endpoint & 0x80) {
      std::size_t max = length;
      bool timesOut = false;
      {
        std::lock_guard lock(shared_->mutex);
        if (shared_->timeoutReads > 0) {
          --shared_->timeoutReads;
          // A forced time-out reads at most timeoutBytes and reports TimedOut even when bytes
          // came. For example, after timeOutReads(1, 3) a 64-byte read gets up to 3 bytes and a
          // time-out, and the next read is normal. With timeoutBytes 0 the device is not asked at
          // all.
          max = std::min(max, shared_->timeoutBytes);
          timesOut = true;
        }
      }
      const std::string got = max ? device_->bulkIn(max, timeout) : std::string();
      std::copy(got.begin(), got.end(), data);
      transferred = got.size();
      if (timesOut) return TransferStatus::TimedOut;
      // An ordinary read that gets nothing also counts as a time-out.
      return got.empty() ? TransferStatus::TimedOut : TransferStatus::Ok;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data), length);
    {
      std::lock_guard lock(shared_->mutex);
      // The write is recorded before the device sees it, so writes the device refuses also appear
      // in writes().
      shared_->writes.emplace_back(bytes);
    }
    if (!device_->bulkOut(bytes)) return TransferStatus::Failed;
    transferred = length;
    return TransferStatus::Ok;
  }

  // Records the setup packet; an IN request is answered with zeros.
  TransferStatus control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                         std::uint8_t* data, std::size_t length, std::size_t& transferred,
                         std::chrono::milliseconds timeout) override {
    transferred = 0;
    if (!device_) return TransferStatus::Gone;
    // The eight bytes follow the USB setup packet layout, with 16-bit fields low byte first: value
    // 0x1234 is stored as 0x34 then 0x12.
    const std::string setup = {static_cast<char>(requestType), static_cast<char>(request),
                               static_cast<char>(value & 0xFF), static_cast<char>(value >> 8),
                               static_cast<char>(index & 0xFF), static_cast<char>(index >> 8),
                               static_cast<char>(length & 0xFF), static_cast<char>((length >> 8) & 0xFF)};
    {
      std::lock_guard lock(shared_->mutex);
      shared_->controls.push_back({setup, timeout});
    }
    if (requestType & 0x80) std::fill(data, data + length, 0);
    // OUT requests also report the full length as moved.
    transferred = length;
    return TransferStatus::Ok;
  }

  bool abortPipe(std::uint8_t) override { return device_ != nullptr; }

  bool close() override {
    // After close the handle reports Gone. failClose_ lets a test drive CCyUSBDevice::Close into
    // its failure path.
    device_.reset();
    return !failClose_;
  }

 private:
  std::shared_ptr<FakeBridgeDevice> device_;
  std::shared_ptr<FakeBackend::Shared> shared_;
  bool failClose_;
};

}  // namespace

void FakeBackend::add(std::shared_ptr<FakeBridgeDevice> device, std::string name, VidPid id) {
  DeviceInfo info;
  info.id = id;
  // The number is the device's position when added, so each path is unique and open finds the
  // device by it.
  info.path = "fake:" + std::to_string(devices_.size());
  info.friendlyName = std::move(name);
  // Each fake device offers two bulk endpoints, at kOutEndpoint and kInEndpoint, with 512-byte
  // packets.
  info.endpoints = {{7, 5, kOutEndpoint, 2, 512, 0}, {7, 5, kInEndpoint, 2, 512, 0}};
  devices_.push_back({std::move(device), std::move(info)});
}

std::vector<std::string> FakeBackend::writes() const {
  std::lock_guard lock(shared_->mutex);
  // A copy is returned, taken under the lock.
  return shared_->writes;
}

std::vector<FakeBackend::ControlRecord> FakeBackend::controls() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->controls;
}

void FakeBackend::clearWrites() {
  std::lock_guard lock(shared_->mutex);
  // Only the writes are cleared; control records stay.
  shared_->writes.clear();
}

std::vector<DeviceInfo> FakeBackend::enumerate() {
  std::vector<DeviceInfo> out;
  for (const Entry& e : devices_) out.push_back(e.info);
  return out;
}

void FakeBackend::timeOutReads(int count, std::size_t bytes) {
  std::lock_guard lock(shared_->mutex);
  // A new call replaces any count left from an earlier one.
  shared_->timeoutReads = count;
  shared_->timeoutBytes = bytes;
}

std::unique_ptr<DeviceHandle> FakeBackend::open(const DeviceInfo& device) {
  for (const Entry& e : devices_) {
    // Each open makes a new handle over the same device and the same shared records.
    if (e.info.path == device.path) return std::make_unique<FakeHandle>(e.device, shared_, failCloses_);
  }
  return nullptr;
}

}  // namespace torvix::link::usb
