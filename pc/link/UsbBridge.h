// The USB bridge link: a USB device between the PC and a module's UART, SPI
// or SDIO interface. The bridge answers a probe with the interface it serves;
// every write to it starts with a four-byte prefix (interface and frame mode,
// 0, payload length big-endian). On UART the payload is the request itself;
// on SPI and SDIO it is a 0xAA bridge frame padded to a multiple of 4 bytes,
// which the command client builds. Reads deliver the module's bytes without
// prefix: text on UART, 0xAA frames on SPI and SDIO.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "AtProtocol.h"
#include "CyUSB.h"
#include "Transport.h"
#include "comm.h"

namespace torvix::link {

class staCom;

// One bridge as the device list shows it.
struct BridgePortRecord {
  char name[256];   // friendly name
  LinkKind linkKind;  // one of the bridge kinds
  int deviceIndex;
  comm_param settings;
};

// The probe written to a bridge, and the link kind its reply gives:
// 1 -> UART (4), 2 -> SPI (2), 3 -> SDIO (3), anything else -> SPI (2),
// no reply -> UART (4).
inline constexpr std::string_view kBridgeProbe{"\x08\x00\x00\x01\x01", 5};
LinkKind LinkKindForProbeReply(std::string_view reply);

// First prefix byte: 0x40/0x50 SPI text/binary, 0x80/0x90 SDIO, 0x00/0x01 UART.
std::uint8_t BridgeModeByte(LinkKind linkKind, FrameMode mode);
std::string BridgeWritePrefix(LinkKind linkKind, FrameMode mode, std::size_t payloadLength);

// One transfer on a bridge endpoint; non-zero on success. `read`/`written`
// is the byte count moved; a read that times out keeps what arrived.
// `binaryFrames` only chooses how the bytes are logged.
int DeviceRead(usb::CCyUSBEndPoint* endpoint, std::uint8_t* buffer, long length, long* read, bool binaryFrames);
int DeviceWrite(usb::CCyUSBEndPoint* endpoint, const std::uint8_t* buffer, long length, long* written,
                bool binaryFrames);

// Endpoint time-outs of an open bridge.
constexpr unsigned long kBridgeInTimeoutMs = 50;
constexpr unsigned long kBridgeOutTimeoutMs = 2000;

// The command client's transport over an open bridge. A write gets the
// prefix of the bridge's interface; its frame mode is that of the 0xAA frame
// it carries (binary for a binary command, text for a text one; socket data
// keeps the mode last used).
class BridgeTransport : public Transport {
 public:
  BridgeTransport(std::shared_ptr<usb::CCyUSBDevice> device, LinkKind linkKind);
  ~BridgeTransport() override;

  bool isOpen() const override;
  bool write(const std::uint8_t* data, std::size_t length, std::size_t& written) override;
  bool read(std::uint8_t* buffer, std::size_t size, std::size_t& got) override;
  std::chrono::milliseconds firstByteWait() const override;
  void setFirstByteWait(std::chrono::milliseconds wait) override;
  void purge() override {}
  void close() override;

  // False when the last close could not release the device.
  bool closedCleanly() const { return closedCleanly_; }

 private:
  FrameMode modeOf(std::string_view payload);

  std::shared_ptr<usb::CCyUSBDevice> device_;
  LinkKind kind_;
  FrameMode lastMode_ = FrameMode::Text;
  bool closedCleanly_ = true;
};

class UsbBridge {
 public:
  explicit UsbBridge(std::shared_ptr<usb::Backend> backend);

  // Lists the bridges (probing each) into up to `capacity` records; `count`
  // is the number present. The last one stays open. 0, or 203 without any.
  int staUsbEnum(BridgePortRecord* records, int capacity, int* count);
  // Opens bridge `index` and probes it: 0, or 203.
  int staUsbOpen(int index);
  LinkKind linkKind() const { return kind_; }
  // Hands the open bridge to `client` as its link and starts the client's
  // receive thread; frame mode binary on SPI and SDIO (the bridge modes that
  // carry frames) when `binary` is set. 0, 203 when no bridge is open, or
  // 200 when the thread cannot start.
  int attachTo(staCom& client, bool binary = true);
  // Why nothing was found or opened.
  std::string problem() const { return device_->Problem(); }
  usb::CCyUSBDevice& device() { return *device_; }

 private:
  bool openDevice(int index);
  int probe();

  std::shared_ptr<usb::CCyUSBDevice> device_;
  LinkKind kind_ = kLinkBridgeUart;
};

}  // namespace torvix::link
