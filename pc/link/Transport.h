// What every link to a module moves bytes with: a serial port, a USB bridge
// or the wireless link service. A transport only moves bytes; framing and
// answers belong to the codec (AtProtocol.h) and the command client.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace torvix::link {

// What kind of link a transport is: decides the frame modes and how the
// device list shows it.
enum LinkKind : int {
  kLinkSerial = 0,       // PC serial port
  kLinkWireless = 1,     // wireless link service
  kLinkBridgeSpi = 2,    // USB bridge, SPI mode (binary frames)
  kLinkBridgeSdio = 3,   // USB bridge, SDIO mode (binary frames)
  kLinkBridgeUart = 4,   // USB bridge, UART mode (text)
};

// Label of a link kind in the device list: "UART", "-", "SPI", "SDIO".
const char* LinkKindLabel(LinkKind kind);

class Transport {
 public:
  virtual ~Transport() = default;

  virtual bool isOpen() const = 0;

  // Writes all `length` bytes; links that discard stale input before a
  // request (the serial port) do it here first. `written` is the count that
  // went out. Returns false when the link is closed or a write fails.
  virtual bool write(const std::uint8_t* data, std::size_t length, std::size_t& written) = 0;

  // Reads at most `size` bytes. Returns at once with what is waiting;
  // otherwise waits up to firstByteWait() for the first byte and returns as
  // soon as bytes arrive. `got` may be 0 (nothing arrived). Returns false
  // when the link is closed, hung up or the read fails.
  virtual bool read(std::uint8_t* buffer, std::size_t size, std::size_t& got) = 0;

  // Upper bound of the wait for a first byte in read().
  virtual std::chrono::milliseconds firstByteWait() const = 0;
  virtual void setFirstByteWait(std::chrono::milliseconds wait) = 0;

  // Discards unread input and unsent output.
  virtual void purge() = 0;

  virtual void close() = 0;

  // A descriptor that becomes readable when bytes arrive, or -1.
  virtual int pollDescriptor() const { return -1; }

  // Told at the start of each transaction, before its request is written:
  // the answer time-out and whether a request goes out. Links that resend
  // unanswered requests (the wireless link) pace their resends by it.
  virtual void beginExchange(std::chrono::milliseconds /*answerTimeout*/, bool /*requestSent*/) {}
};

}  // namespace torvix::link
