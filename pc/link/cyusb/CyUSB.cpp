/*
 * Adapts the endpoint and device classes to a Backend and its DeviceHandle. CCyUSBDevice lists
 * bridges through the backend, opens one by index and turns its endpoint descriptors into endpoint
 * objects. Each endpoint's XferData hands one transfer to the handle and turns the TransferStatus
 * into its status fields. Endpoints keep a raw pointer to the device's handle, so they are only
 * usable between Open and Close of the same device.
 */
#include "CyUSB.h"

#include <algorithm>

#include "Log.h"

namespace torvix::link::usb {

namespace {

// Status words of a failed or timed-out transfer (non-zero means failure).
constexpr unsigned long kStatusTimedOut = 0xC0000102;
constexpr unsigned long kStatusFailed = 0xC0000001;

}  // namespace

// Example: 0x1400 gives 1024 bytes (bits 10-0 are 0x400) times 3 packets (bits 12-11 are 2, plus
// one), so 3072; a plain 512 gives 512.
int MaxPacketSize(std::uint16_t w) { return (w & 0x7FF) * PacketsPerFrame(w); }
int PacketsPerFrame(std::uint16_t w) { return ((w >> 11) & 3) + 1; }

CCyUSBEndPoint::CCyUSBEndPoint(DeviceHandle* device, const EndpointDescriptor& d)
    : hDevice(device),
      DscLen(d.length),
      DscType(d.type),
      Address(d.address),
      Attributes(d.attributes),
      MaxPktSize(MaxPacketSize(d.maxPacketSize)),
      PktsPerFrame(PacketsPerFrame(d.maxPacketSize)),
      Interval(d.interval),
      bIn((d.address & 0x80) != 0) {}

bool CCyUSBEndPoint::XferData(std::uint8_t* buffer, long& length) {
  // Cleared first so TimedOut and bytesWritten describe only this call.
  timedOut_ = false;
  bytesWritten = 0;
  if (!hDevice || !buffer || length < 0) {
    length = 0;
    return false;
  }
  std::size_t moved = 0;
  const TransferStatus status = hDevice->transfer(Address, buffer, static_cast<std::size_t>(length), moved,
                                                  std::chrono::milliseconds(TimeOut));
  // Bytes moved before a time-out or failure are still reported. LastError holds the numeric
  // TransferStatus of a failure.
  length = static_cast<long>(moved);
  bytesWritten = moved;
  timedOut_ = status == TransferStatus::TimedOut;
  NtStatus = status == TransferStatus::Ok ? 0 : (timedOut_ ? kStatusTimedOut : kStatusFailed);
  UsbdStatus = NtStatus;
  LastError = status == TransferStatus::Ok ? 0 : static_cast<unsigned long>(status);
  return status == TransferStatus::Ok;
}

bool CCyUSBEndPoint::Abort() { return hDevice && hDevice->abortPipe(Address); }

CCyControlEndPoint::CCyControlEndPoint(DeviceHandle* device, const EndpointDescriptor& descriptor)
    : CCyUSBEndPoint(device, descriptor) {
  XferMode = 0;
}

std::uint8_t CCyControlEndPoint::RequestType() const {
  // Direction goes to bit 7, ReqType to bits 6-5 and Target to bits 4-0. A vendor request from the
  // device to the device recipient (Direction 1, ReqType 2, Target 0) gives 0xC0.
  return static_cast<std::uint8_t>(((Direction & 1) << 7) | ((ReqType & 3) << 5) | (Target & 0x1F));
}

bool CCyControlEndPoint::XferData(std::uint8_t* buffer, long& length) {
  bytesWritten = 0;
  // A zero-length request may pass a null buffer.
  if (!hDevice || length < 0 || (length > 0 && !buffer)) {
    length = 0;
    return false;
  }
  // The time-out is cut to whole seconds, never below one: 10000 ms stays 10 s, 1500 ms becomes 1
  // s, and 300 ms is raised to 1 s.
  const unsigned long seconds = std::max(TimeOut / 1000, 1UL);
  std::size_t moved = 0;
  const TransferStatus status = hDevice->control(RequestType(), ReqCode, Value, Index, buffer,
                                                 static_cast<std::size_t>(length), moved,
                                                 std::chrono::milliseconds(seconds * 1000));
  length = static_cast<long>(moved);
  bytesWritten = moved;
  // Every non-Ok status, time-outs included, gives the general failure word here.
  NtStatus = UsbdStatus = status == TransferStatus::Ok ? 0 : kStatusFailed;
  LastError = status == TransferStatus::Ok ? 0 : static_cast<unsigned long>(status);
  return status == TransferStatus::Ok;
}

bool CCyIsocEndPoint::XferData(std::uint8_t*, long& length) {
  length = 0;
  return false;
}

CCyUSBDevice::CCyUSBDevice(std::shared_ptr<Backend> backend) : backend_(std::move(backend)) {}

CCyUSBDevice::~CCyUSBDevice() { Close(); }

int CCyUSBDevice::DeviceCount() {
  devices_ = backend_ ? backend_->enumerate() : std::vector<DeviceInfo>{};
  return static_cast<int>(devices_.size());
}

bool CCyUSBDevice::Open(int index) {
  Close();
  // The list from the last DeviceCount is reused when there is one, so indexes match what the
  // caller counted. It is fetched afresh only when empty.
  if (devices_.empty()) DeviceCount();
  if (index < 0 || index >= static_cast<int>(devices_.size())) return false;
  const DeviceInfo& info = devices_[static_cast<std::size_t>(index)];
  handle_ = backend_->open(info);
  if (!handle_) return false;
  index_ = index;
  friendlyName_ = info.friendlyName.substr(0, 255);
  path_ = info.path;
  id_ = info.id;
  // Endpoint 0 is built by hand (address 0, control type, 64-byte packets), so it sits at index 0.
  // The interface's endpoints follow in descriptor order.
  endpoints_.push_back(std::make_unique<CCyControlEndPoint>(handle_.get(), EndpointDescriptor{7, 5, 0, 0, 64, 0}));
  for (const EndpointDescriptor& d : info.endpoints) {
    std::unique_ptr<CCyUSBEndPoint> endpoint;
    switch (d.attributes & 3) {
      case kIsochronous: endpoint = std::make_unique<CCyIsocEndPoint>(handle_.get(), d); break;
      case kBulk: endpoint = std::make_unique<CCyBulkEndPoint>(handle_.get(), d); break;
      case kInterrupt: endpoint = std::make_unique<CCyInterruptEndPoint>(handle_.get(), d); break;
      default: endpoint = std::make_unique<CCyControlEndPoint>(handle_.get(), d); break;
    }
    auto* bulk = dynamic_cast<CCyBulkEndPoint*>(endpoint.get());
    // Only the first bulk IN and the first bulk OUT endpoint become the shortcuts.
    if (bulk && bulk->bIn && !BulkInEndPt) BulkInEndPt = bulk;
    if (bulk && !bulk->bIn && !BulkOutEndPt) BulkOutEndPt = bulk;
    endpoints_.push_back(std::move(endpoint));
  }
  return true;
}

bool CCyUSBDevice::Close() {
  // The shortcuts and endpoints are dropped before the handle is reset, since they point into it.
  BulkInEndPt = BulkOutEndPt = nullptr;
  endpoints_.clear();
  index_ = -1;
  if (!handle_) return true;
  const bool released = handle_->close();
  handle_.reset();
  if (!released) TLOG_INFO("Failed to close handle to driver.");
  return released;
}

CCyUSBEndPoint* CCyUSBDevice::EndPoint(int index) const {
  if (index < 0 || index >= EndPointCount()) return nullptr;
  return endpoints_[static_cast<std::size_t>(index)].get();
}

}  // namespace torvix::link::usb
