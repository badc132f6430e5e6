// The USB library classes the tool uses to reach a bridge: the device
// (enumeration, opening by index, endpoints) and its endpoints (bulk and
// interrupt transfers with a time-out, abort). Thin classes over a Backend.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "UsbBackend.h"

namespace torvix::link::usb {

// Transfer types of an endpoint descriptor's attributes.
enum EndpointType : int { kControl = 0, kIsochronous = 1, kBulk = 2, kInterrupt = 3 };

// Maximum packet size of a wMaxPacketSize field: the size in bits 10-0 times
// the packets per (micro)frame in bits 12-11 plus one.
int MaxPacketSize(std::uint16_t wMaxPacketSize);
int PacketsPerFrame(std::uint16_t wMaxPacketSize);

class CCyUSBEndPoint {
 public:
  CCyUSBEndPoint(DeviceHandle* device, const EndpointDescriptor& descriptor);
  virtual ~CCyUSBEndPoint() = default;

  // One transfer of `length` bytes with the endpoint's time-out. `length`
  // becomes the number of bytes moved, also when the transfer timed out
  // part way (those bytes are kept). True when the transfer completed.
  virtual bool XferData(std::uint8_t* buffer, long& length);
  // Aborts the pipe after a failed transfer.
  bool Abort();
  bool TimedOut() const { return timedOut_; }

  DeviceHandle* hDevice;
  std::uint8_t DscLen;
  std::uint8_t DscType;
  std::uint8_t Address;
  std::uint8_t Attributes;
  int MaxPktSize;
  int PktsPerFrame;
  std::uint8_t Interval;
  unsigned long TimeOut = 10000;  // ms
  unsigned long UsbdStatus = 0;
  unsigned long NtStatus = 0;
  unsigned long bytesWritten = 0;
  unsigned long LastError = 0;
  bool bIn;
  int XferMode = 1;  // 1 direct, 0 buffered

 private:
  bool timedOut_ = false;
};

// Endpoint 0: each transfer is a control request built from the fields
// below. Its time-out counts in whole seconds, at least one.
class CCyControlEndPoint : public CCyUSBEndPoint {
 public:
  CCyControlEndPoint(DeviceHandle* device, const EndpointDescriptor& descriptor);
  bool XferData(std::uint8_t* buffer, long& length) override;
  // bmRequestType of the request: direction, type and recipient.
  std::uint8_t RequestType() const;

  std::uint8_t Target = 0;     // 0 device, 1 interface, 2 endpoint, 3 other
  std::uint8_t ReqType = 0;    // 0 standard, 1 class, 2 vendor
  std::uint8_t Direction = 0;  // 0 to the device, 1 from it
  std::uint8_t ReqCode = 0;
  std::uint16_t Value = 0;
  std::uint16_t Index = 0;
};

class CCyBulkEndPoint : public CCyUSBEndPoint {
 public:
  using CCyUSBEndPoint::CCyUSBEndPoint;
};

class CCyInterruptEndPoint : public CCyUSBEndPoint {
 public:
  using CCyUSBEndPoint::CCyUSBEndPoint;
};

class CCyIsocEndPoint : public CCyUSBEndPoint {
 public:
  using CCyUSBEndPoint::CCyUSBEndPoint;
  // Isochronous streams are not used by the bridge.
  bool XferData(std::uint8_t* buffer, long& length) override;
};

class CCyUSBDevice {
 public:
  explicit CCyUSBDevice(std::shared_ptr<Backend> backend);
  ~CCyUSBDevice();  // closes the device; never throws
  CCyUSBDevice(const CCyUSBDevice&) = delete;
  CCyUSBDevice& operator=(const CCyUSBDevice&) = delete;

  // Number of bridges present (counted afresh).
  int DeviceCount();
  // Opens bridge `index` (closing an open one first); builds the endpoints.
  bool Open(int index);
  // Releases the device. A failure to release is logged and reported
  // (false); the device counts as closed either way.
  bool Close();
  bool IsOpen() const { return handle_ != nullptr; }

  // The selected interface's endpoints plus the control endpoint (index 0).
  int EndPointCount() const { return static_cast<int>(endpoints_.size()); }
  CCyUSBEndPoint* EndPoint(int index) const;
  CCyBulkEndPoint* BulkInEndPt = nullptr;
  CCyBulkEndPoint* BulkOutEndPt = nullptr;

  const std::string& FriendlyName() const { return friendlyName_; }
  const std::string& DevPath() const { return path_; }
  std::uint16_t VendorID() const { return id_.vid; }
  std::uint16_t ProductID() const { return id_.pid; }
  int DeviceIndex() const { return index_; }
  // Why the last count or open found nothing.
  std::string Problem() const { return backend_ ? backend_->lastProblem() : "no USB backend"; }

 private:
  std::shared_ptr<Backend> backend_;
  std::vector<DeviceInfo> devices_;
  std::unique_ptr<DeviceHandle> handle_;
  std::vector<std::unique_ptr<CCyUSBEndPoint>> endpoints_;
  std::string friendlyName_;
  std::string path_;
  VidPid id_;
  int index_ = -1;
};

}  // namespace torvix::link::usb
