// The serial transport: a port opened by name with the line settings, reads
// with a baud-dependent wait for the first byte, writes that first discard
// stale input, and the list of ports. Works on real serial ports and on
// pseudo-terminals. Every call writes one log line.
//
// The plain functions act on a port handle (a file descriptor, -1 invalid)
// and keep no state of their own; SerialTransport puts them behind the
// Transport interface.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "Transport.h"

// Line settings of a PC port, four ints in this order:
//  baud    bits per second
//  databit data bits = 8 - code (0: 8 bits, 1: 7 bits; up to 3: 5 bits)
//  stopbit stop bits = code + 1 (0: 1, 1: 2)
//  parity  0 none, 1 odd, 2 even
// Read back by ComGetState, the same layout carries the line's own values:
// baud, data bits, stop-bit value (0 = 1, 2 = 2 stop bits) and parity value
// (0 none, 1 odd, 2 even, 3 mark, 4 space).
struct comm_param {
  int baud;
  int databit;
  int stopbit;
  int parity;
};

constexpr int kInvalidPort = -1;

// Opens a port: a path ("/dev/ttyUSB0", "/dev/pts/7", a symlink to either)
// or a device name ("ttyUSB0", "pts/7"), which is looked up under /dev/. The port is opened
// exclusively for reading and writing and set up with ComSetUart. Returns the
// handle, or kInvalidPort when the port is missing, busy, not a terminal or
// refuses the line settings (the port is then closed again).
int ComOpen(const std::string& name, comm_param settings);

// Applies line settings (raw mode, no flow control) and purges the port.
// On a pseudo-terminal the kernel keeps 8 data bits and no parity whatever is
// asked; rate and stop bits are kept as on any port.
// Returns 1 on success; 0 when the settings are out of range or the line
// does not take them, with the system error left in errno.
int ComSetUart(int handle, int baud, int databit, int stopbit, int parity);

// The settings as one line of text for the log,
// "baud=%d parity=%c data=%d stop=%d" with parity N, O or E; "" for codes
// out of range.
std::string ComLineText(int baud, int databit, int stopbit, int parity);

// Wait for the first byte of a read at a baud rate: 20 ms above 9600, 25 ms
// from 4801, 40 ms from 2401, 80 ms from 1201, 150 ms at 1200 and below.
std::chrono::milliseconds ComFirstByteWait(int baud);

// Reads up to `size` bytes into `buffer`: returns at once with what is
// waiting, otherwise waits up to the first-byte wait of the line's baud rate
// (or `wait` when given) and returns as soon as bytes arrive. Returns 1 on
// success with `*read` set (0 allowed); 0 on a failed read or a hang-up.
int ComRead(int handle, void* buffer, int size, int* read);
int ComReadWithin(int handle, void* buffer, int size, int* read, std::chrono::milliseconds wait);

// Discards pending input (stale bytes are never taken for the answer to this
// request; unsent output is kept), then writes all `length` bytes. Returns
// 1 when everything went out, 0 when a write failed; `*written` is the total
// that went out either way.
int ComWrite(int handle, const void* data, int length, int* written);

// Discards unread input and unsent output.
void ComPurge(int handle);

// Reads the line settings back (see comm_param). Returns false on failure.
bool ComGetState(int handle, comm_param* state);

// Closes a port handle (invalid handles are ignored).
void ComClose(int handle);

// One serial port the system knows.
struct PortInfo {
  std::string name;         // path to open
  std::string description;  // e.g. the USB product text, may be empty
};

// The serial ports of the system (libserialport), then the extra ports named
// in the environment variable TORVIX_PORTS (paths separated by ':' or ';'),
// kept when they exist and are terminals, e.g. a simulated module's
// pseudo-terminal. Duplicates are dropped. `systemListRead`, when given, is
// set to whether the system's port list could be read at all.
std::vector<PortInfo> ComListPorts(bool* systemListRead = nullptr);

// The port list as one text: every port name followed by ";" is appended to
// `text`; `count` is the number of names, or -1 when the system's list could
// not be read and no extra port was found.
void ComEnumPorts(std::string& text, int& count);

namespace torvix::link {

// The serial transport behind the Transport interface.
class SerialTransport : public Transport {
 public:
  SerialTransport() = default;
  ~SerialTransport() override;
  SerialTransport(const SerialTransport&) = delete;
  SerialTransport& operator=(const SerialTransport&) = delete;

  // Opens the port; returns 0 or kAtInvalidHandle (203). An open port is
  // closed first.
  int open(const std::string& name, comm_param settings);
  // Applies new line settings to the open port (resets the first-byte wait
  // to that of the new baud rate). Returns false when they are refused.
  bool setLine(comm_param settings);
  bool lineState(comm_param& state) const;
  int handle() const { return handle_; }

  bool isOpen() const override { return handle_ != kInvalidPort; }
  bool write(const std::uint8_t* data, std::size_t length, std::size_t& written) override;
  bool read(std::uint8_t* buffer, std::size_t size, std::size_t& got) override;
  std::chrono::milliseconds firstByteWait() const override { return wait_; }
  void setFirstByteWait(std::chrono::milliseconds wait) override { wait_ = wait; }
  void purge() override;
  void close() override;
  int pollDescriptor() const override { return handle_; }

 private:
  int handle_ = kInvalidPort;
  std::chrono::milliseconds wait_{20};
};

}  // namespace torvix::link
