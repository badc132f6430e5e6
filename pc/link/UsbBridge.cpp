/*
 * Drives a USB bridge device. Enumeration or opening opens a device, checks its bulk endpoint
 * pair, sends a probe and turns the reply into a link kind; attachTo then gives the command client
 * a BridgeTransport that shares the same device object, starts its receiving and sets the frame
 * mode. Each write puts a 4-byte prefix in front of the payload: a mode byte chosen from link kind
 * and frame mode, a zero byte and the 16-bit length. Reads are bulk-in transfers in which a
 * time-out counts as an empty read. DeviceRead and DeviceWrite log the traffic, in hex for binary
 * frames.
 */
#include "UsbBridge.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Log.h"
#include "staCom.h"

namespace torvix::link {

namespace {

// Gives two hex digits and a space per byte. With stopAtZeros the output ends after the eighth
// zero byte in a row, so the log skips long zero padding.
std::string hexBytes(const std::uint8_t* data, long length, bool stopAtZeros) {
  std::string out;
  int zeros = 0;
  char b[4];
  for (long i = 0; i < length; ++i) {
    std::snprintf(b, sizeof b, "%02X ", data[i]);
    out += b;
    zeros = data[i] == 0 ? zeros + 1 : 0;
    if (stopAtZeros && zeros >= 8) break;
  }
  return out;
}

// Logs nothing for an empty or negative length. Binary frames are shown in hex; text goes through
// log::formatBytes with 512 passed as its limit.
std::string shown(const std::uint8_t* data, long length, bool binaryFrames, bool stopAtZeros) {
  if (length <= 0) return {};
  if (binaryFrames) return hexBytes(data, length, stopAtZeros);
  return log::formatBytes(std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)), 512);
}

}  // namespace

// An empty reply (the probe went unanswered) and a first byte of 1 give UART, 3 gives SDIO, and
// any other first byte gives SPI.
LinkKind LinkKindForProbeReply(std::string_view reply) {
  if (reply.empty()) return kLinkBridgeUart;
  switch (static_cast<std::uint8_t>(reply.front())) {
    case 1: return kLinkBridgeUart;
    case 3: return kLinkBridgeSdio;
    default: return kLinkBridgeSpi;
  }
}

// The binary variant is the text byte plus 0x10 for SPI and SDIO, and plus 0x01 for every other
// kind.
std::uint8_t BridgeModeByte(LinkKind linkKind, FrameMode mode) {
  const bool binary = mode == FrameMode::Binary;
  switch (linkKind) {
    case kLinkBridgeSpi: return binary ? 0x50 : 0x40;
    case kLinkBridgeSdio: return binary ? 0x90 : 0x80;
    default: return binary ? 0x01 : 0x00;
  }
}

// Bytes are mode, 0, length high and length low. For example, 300 bytes of SPI text give 40 00 01
// 2C. Length bits above 16 are dropped.
std::string BridgeWritePrefix(LinkKind linkKind, FrameMode mode, std::size_t payloadLength) {
  std::string prefix(4, '\0');
  prefix[0] = static_cast<char>(BridgeModeByte(linkKind, mode));
  prefix[2] = static_cast<char>((payloadLength >> 8) & 0xFF);
  prefix[3] = static_cast<char>(payloadLength & 0xFF);
  return prefix;
}

// Returns 1 on success and 0 on failure or bad arguments. *read is zeroed first and then set to
// the count the transfer reports, even after a failure; a failed transfer aborts the endpoint.
int DeviceRead(usb::CCyUSBEndPoint* endpoint, std::uint8_t* buffer, long length, long* read, bool binaryFrames) {
  if (read) *read = 0;
  if (!endpoint || !buffer || length < 0) return 0;
  long moved = length;
  const bool ok = endpoint->XferData(buffer, moved);
  if (!ok) endpoint->Abort();
  if (read) *read = moved;
  if (moved > 0) TLOG_INFO("DeviceRead " << moved << " : " << shown(buffer, moved, binaryFrames, true));
  return ok ? 1 : 0;
}

int DeviceWrite(usb::CCyUSBEndPoint* endpoint, const std::uint8_t* buffer, long length, long* written,
                bool binaryFrames) {
  if (written) *written = 0;
  if (!endpoint || !buffer || length < 0) return 0;
  // XferData takes a writable buffer, so the transfer runs on a copy and the caller's const bytes
  // are never handed to it.
  std::string copy(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
  long moved = length;
  const bool ok = endpoint->XferData(reinterpret_cast<std::uint8_t*>(copy.data()), moved);
  if (!ok) {
    endpoint->Abort();
    TLOG_INFO("DeviceWrite error!");
  } else if (length >= 4) {
    char header[40];
    std::snprintf(header, sizeof header, "DeviceWrite Header: %02X%02X%02X%02X", buffer[0], buffer[1], buffer[2],
                  buffer[3]);
    TLOG_INFO(header);
    TLOG_INFO("DeviceWrite " << length - 4 << " : " << shown(buffer + 4, length - 4, binaryFrames, false));
  }
  if (written) *written = moved;
  return ok ? 1 : 0;
}

// --- Transport ------------------------------------------------------------------------

BridgeTransport::BridgeTransport(std::shared_ptr<usb::CCyUSBDevice> device, LinkKind linkKind)
    : device_(std::move(device)), kind_(linkKind) {}

BridgeTransport::~BridgeTransport() { close(); }

bool BridgeTransport::isOpen() const {
  return device_ && device_->IsOpen() && device_->BulkInEndPt && device_->BulkOutEndPt;
}

// On SPI and SDIO the mode follows the frame type in the payload's first two bytes (0xAA, then 1
// or 2). Payloads that are not bridge frames keep the mode of the last framed write.
FrameMode BridgeTransport::modeOf(std::string_view payload) {
  if (kind_ == kLinkBridgeSpi || kind_ == kLinkBridgeSdio) {
    if (payload.size() >= 2 && static_cast<std::uint8_t>(payload[0]) == kBridgeMagic) {
      if (payload[1] == static_cast<char>(BridgeFrameType::Binary)) lastMode_ = FrameMode::Binary;
      if (payload[1] == static_cast<char>(BridgeFrameType::Text)) lastMode_ = FrameMode::Text;
    }
    return lastMode_;
  }
  return FrameMode::Text;  // the UART bridge carries text only
}

bool BridgeTransport::write(const std::uint8_t* data, std::size_t length, std::size_t& written) {
  written = 0;
  // A longer payload would not fit the 16-bit length field of the prefix.
  if (!isOpen() || length > 0xFFFF) return false;
  const std::string_view payload(reinterpret_cast<const char*>(data), length);
  const FrameMode mode = modeOf(payload);
  std::string bytes = BridgeWritePrefix(kind_, mode, length);
  bytes.append(payload);
  long moved = 0;
  const int ok = DeviceWrite(device_->BulkOutEndPt, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             static_cast<long>(bytes.size()), &moved, mode == FrameMode::Binary);
  // A short transfer counts as a failure, and written stays 0.
  if (!ok || moved != static_cast<long>(bytes.size())) return false;
  written = length;
  return true;
}

bool BridgeTransport::read(std::uint8_t* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  if (!isOpen()) return false;
  usb::CCyUSBEndPoint* in = device_->BulkInEndPt;
  long moved = 0;
  // Only the UART bridge carries text, so SPI and SDIO traffic is logged in hex.
  const int ok = DeviceRead(in, buffer, static_cast<long>(size), &moved, kind_ != kLinkBridgeUart);
  got = static_cast<std::size_t>(std::max(moved, 0L));
  // A time-out only means that the module had nothing (more) to say.
  return ok || in->TimedOut();
}

// Without an open device this reports the default kBridgeInTimeoutMs.
std::chrono::milliseconds BridgeTransport::firstByteWait() const {
  return std::chrono::milliseconds(isOpen() ? device_->BulkInEndPt->TimeOut : kBridgeInTimeoutMs);
}

void BridgeTransport::setFirstByteWait(std::chrono::milliseconds wait) {
  // Waits of zero or less become 1 ms.
  if (isOpen()) device_->BulkInEndPt->TimeOut = static_cast<unsigned long>(std::max<long long>(wait.count(), 1));
}

// device_ is shared with the UsbBridge that made this transport, so Close acts on that shared
// object too; the reset only drops this transport's reference.
void BridgeTransport::close() {
  if (!device_) return;
  closedCleanly_ = device_->Close();
  device_.reset();
}

// --- Enumeration and opening ---------------------------------------------------------------

UsbBridge::UsbBridge(std::shared_ptr<usb::Backend> backend)
    : device_(std::make_shared<usb::CCyUSBDevice>(std::move(backend))) {}

bool UsbBridge::openDevice(int index) {
  if (!device_->Open(index)) return false;
  if (!device_->BulkInEndPt || !device_->BulkOutEndPt) {
    TLOG_INFO("USB bridge " << index << " has no bulk endpoint pair");
    device_->Close();
    return false;
  }
  device_->BulkInEndPt->TimeOut = kBridgeInTimeoutMs;
  device_->BulkOutEndPt->TimeOut = kBridgeOutTimeoutMs;
  return true;
}

// The results of the write and the read are ignored: a failed exchange leaves an empty reply,
// which classifies as UART.
int UsbBridge::probe() {
  long moved = 0;
  DeviceWrite(device_->BulkOutEndPt, reinterpret_cast<const std::uint8_t*>(kBridgeProbe.data()),
              static_cast<long>(kBridgeProbe.size()), &moved, true);
  std::uint8_t reply[kReadChunk];
  long got = 0;
  DeviceRead(device_->BulkInEndPt, reply, sizeof reply, &got, true);
  kind_ = LinkKindForProbeReply(std::string_view(reinterpret_cast<char*>(reply), static_cast<std::size_t>(got)));
  TLOG_INFO("USB bridge " << device_->DeviceIndex() << " serves " << LinkKindLabel(kind_));
  return kind_;
}

int UsbBridge::staUsbOpen(int index) {
  const int count = device_->DeviceCount();
  if (count == 0 || index < 0 || index >= count || !openDevice(index)) return kAtInvalidHandle;
  probe();
  return kAtOk;
}

// *count reports every device present, even beyond capacity. Records are indexed by device index,
// so a device that fails to open leaves its slot untouched, and devices at or above capacity are
// probed but not recorded.
int UsbBridge::staUsbEnum(BridgePortRecord* records, int capacity, int* count) {
  if (count) *count = 0;
  const int present = device_->DeviceCount();
  if (count) *count = present;
  if (present == 0) return kAtInvalidHandle;
  for (int i = 0; i < present; ++i) {
    if (!openDevice(i)) continue;
    probe();
    if (records && i < capacity) {
      BridgePortRecord& r = records[i];
      r = BridgePortRecord{};
      std::snprintf(r.name, sizeof r.name, "%s", device_->FriendlyName().c_str());
      r.linkKind = kind_;
      r.deviceIndex = i;
      r.settings = comm_param{115200, 0, 0, 0};
    }
  }
  return kAtOk;
}

// Steps run in order (attach, start receiving, set the frame mode), and the first failing step's
// code is returned.
int UsbBridge::attachTo(staCom& client, bool binary) {
  if (!device_->IsOpen()) return kAtInvalidHandle;
  const int attached = client.attachLink(std::make_unique<BridgeTransport>(device_, kind_), kind_);
  if (attached != kAtOk) return attached;
  const int receiving = client.staEventOpen();
  if (receiving != kAtOk) return receiving;
  // Binary frames only where the bridge carries frames (SPI, SDIO).
  client.staSetFrameMode(binary ? 1 : 0);
  return kAtOk;
}

}  // namespace torvix::link
