// How the USB library classes reach a bridge: a small backend interface with
// two implementations, the real one over libusb-1.0 and a fake one that hands
// transfers to an in-process bridge (tests, the simulator).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace torvix::link::usb {

// A USB vendor and product id pair that marks a bridge.
struct VidPid {
  std::uint16_t vid = 0;
  std::uint16_t pid = 0;
  bool operator==(const VidPid&) const = default;
};

// "04b4:1004,04b4:00f1" (hexadecimal, separated by "," or spaces). False, and
// `ids` untouched, when any entry is malformed or the list is empty.
bool ParseVidPidList(std::string_view text, std::vector<VidPid>& ids);

// True when `id` is in the list.
bool IsBridgeId(const std::vector<VidPid>& ids, VidPid id);

// The bridges looked for: $TORVIX_USB_IDS when set and valid, else the
// built-in list.
std::vector<VidPid> BridgeIds();

// An endpoint descriptor as the device reports it.
struct EndpointDescriptor {
  std::uint8_t length = 7;
  std::uint8_t type = 5;
  std::uint8_t address = 0;
  std::uint8_t attributes = 0;  // bits 1-0: 0 control, 1 isochronous, 2 bulk, 3 interrupt
  std::uint16_t maxPacketSize = 0;
  std::uint8_t interval = 0;
};

struct DeviceInfo {
  VidPid id;
  std::string path;          // bus and port numbers, or the fake device's name
  std::string friendlyName;  // product text
  std::vector<EndpointDescriptor> endpoints;  // of the interface the bridge uses
};

enum class TransferStatus { Ok, TimedOut, Failed, Gone };

class DeviceHandle {
 public:
  virtual ~DeviceHandle() = default;
  // One bulk (or interrupt) transfer; `transferred` counts the bytes moved,
  // also when the transfer timed out part way.
  virtual TransferStatus transfer(std::uint8_t endpoint, std::uint8_t* data, std::size_t length,
                                  std::size_t& transferred, std::chrono::milliseconds timeout) = 0;
  // One control transfer on endpoint 0 with the given setup fields; IN
  // requests (bit 7 of requestType) fill `data`.
  virtual TransferStatus control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                 std::uint16_t index, std::uint8_t* data, std::size_t length,
                                 std::size_t& transferred, std::chrono::milliseconds timeout) = 0;
  // Clears a stalled or aborted pipe.
  virtual bool abortPipe(std::uint8_t endpoint) = 0;
  // Releases the device; false when it could not be released cleanly.
  virtual bool close() = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // The bridges present, in a stable order.
  virtual std::vector<DeviceInfo> enumerate() = 0;
  // nullptr when the device cannot be opened (gone, no permission).
  virtual std::unique_ptr<DeviceHandle> open(const DeviceInfo& device) = 0;
  // Why the last enumerate() or open() found nothing, for the user.
  virtual std::string lastProblem() const { return {}; }
};

// libusb-1.0. Devices whose ids are in `ids` are bridges.
std::unique_ptr<Backend> MakeLibusbBackend(std::vector<VidPid> ids);

// --- The fake bridge ----------------------------------------------------------------
// The device side of a fake bridge: what the OUT endpoint receives and what
// the IN endpoint delivers.
class FakeBridgeDevice {
 public:
  virtual ~FakeBridgeDevice() = default;
  virtual bool bulkOut(std::string_view bytes) = 0;
  // Up to `max` bytes, waiting at most `timeout` for the first ones.
  virtual std::string bulkIn(std::size_t max, std::chrono::milliseconds timeout) = 0;
};

class FakeBackend : public Backend {
 public:
  static constexpr std::uint8_t kInEndpoint = 0x81;
  static constexpr std::uint8_t kOutEndpoint = 0x01;

  void add(std::shared_ptr<FakeBridgeDevice> device, std::string name, VidPid id = {0x04B4, 0x1004});
  // Later opened devices fail to close (to test how closing is reported).
  void failCloses(bool fail) { failCloses_ = fail; }
  // The next `count` IN transfers time out after delivering at most `bytes`.
  void timeOutReads(int count, std::size_t bytes);
  std::vector<std::string> writes() const;  // every OUT transfer, in order
  void clearWrites();
  // Every control transfer: the 8-byte setup packet and its time-out.
  struct ControlRecord {
    std::string setup;
    std::chrono::milliseconds timeout;
  };
  std::vector<ControlRecord> controls() const;

  std::vector<DeviceInfo> enumerate() override;
  std::unique_ptr<DeviceHandle> open(const DeviceInfo& device) override;

  struct Shared;

 private:
  struct Entry {
    std::shared_ptr<FakeBridgeDevice> device;
    DeviceInfo info;
  };
  std::vector<Entry> devices_;
  bool failCloses_ = false;
  std::shared_ptr<Shared> shared_ = makeShared();
  static std::shared_ptr<Shared> makeShared();
};

}  // namespace torvix::link::usb
