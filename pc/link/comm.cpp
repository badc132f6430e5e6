/*
 * Serial-port layer over POSIX terminals. ComOpen resolves a port name, opens it non-blocking
 * under an exclusive lock, asks for low latency and sets the line through the commLine helpers.
 * ComRead and ComWrite poll around each transfer and log the bytes; read waits scale with the baud
 * rate through ComFirstByteWait, and writes first flush stale input. Port listing merges
 * libserialport's list with extra terminals named in TORVIX_PORTS. SerialTransport wraps one
 * handle plus the wait for its baud rate. Line settings use codes: data bits are 8 minus databit,
 * stop bits are stopbit+1, and parity is 0 none, 1 odd, 2 even.
 */
#include "comm.h"

#include <fcntl.h>
#include <libserialport.h>
#include <poll.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "AtProtocol.h"
#include "Log.h"
#include "commLine.h"

namespace {

using torvix::link::line::LineState;

// Absolute and explicitly relative paths are used as given; a device name
// ("ttyUSB0", "pts/3") is looked up under /dev/ unless it names an existing
// file relative to the current directory.
std::string PortPath(const std::string& name) {
  // Examples: "/dev/ttyS0" and "./pty" are used as given; "ttyUSB0" becomes "/dev/ttyUSB0";
  // "pts/3" stays relative only if that file exists here.
  if (name.empty() || name[0] == '/' || name[0] == '.') return name;
  struct stat info {};
  if (name.find('/') != std::string::npos && ::stat(name.c_str(), &info) == 0) return name;
  return "/dev/" + name;
}

// Waits until `fd` is ready for `events` or `wait` passes. Returns the
// returned events, 0 on time-out, -1 on failure.
int WaitFor(int fd, short events, std::chrono::milliseconds wait) {
  pollfd entry{fd, events, 0};
  // The deadline is fixed once, so a retry after EINTR waits only for the time that is left.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const int timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
    const int ready = poll(&entry, 1, timeout);
    // The returned events may hold POLLHUP or POLLERR without POLLIN.
    if (ready > 0) return entry.revents;
    if (ready == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

// Upper bound for one write wait: the time the bytes need on the line, plus
// a second of slack.
std::chrono::milliseconds WriteWait(int baud, std::size_t bytes) {
  // Counts 10 bits per byte. Example: 100 bytes at 9600 baud give 1000000/9600 = 104 ms, plus 1000
  // makes 1104 ms. A baud rate of 0 or less gives the slack alone.
  const long long lineMs = baud > 0 ? static_cast<long long>(bytes) * 10 * 1000 / baud : 0;
  return std::chrono::milliseconds(lineMs + 1000);
}

}  // namespace

std::chrono::milliseconds ComFirstByteWait(int baud) {
  // Faster lines wait less for the first byte: 9600 baud fails the first test and gets 25 ms,
  // while 0 or an unknown rate gets 150 ms.
  if (baud > 9600) return std::chrono::milliseconds(20);
  if (baud > 4800) return std::chrono::milliseconds(25);
  if (baud > 2400) return std::chrono::milliseconds(40);
  if (baud > 1200) return std::chrono::milliseconds(80);
  return std::chrono::milliseconds(150);
}

// A USB serial adapter otherwise holds received bytes for its latency timer
// (up to 16 ms a command). Pseudo-terminals and some drivers refuse the
// request; the port then works as it is.
static void RequestLowLatency(int fd) {
  serial_struct serial{};
  if (ioctl(fd, TIOCGSERIAL, &serial) != 0) return;
  // Already set means nothing is written back.
  if (serial.flags & ASYNC_LOW_LATENCY) return;
  serial.flags |= ASYNC_LOW_LATENCY;
  if (ioctl(fd, TIOCSSERIAL, &serial) != 0) TLOG_INFO("ComOpen: no low-latency mode: " << std::strerror(errno));
}

int ComOpen(const std::string& name, comm_param settings) {
  TLOG_INFO("ComOpen Enter.");
  const std::string path = PortPath(name);
  // O_NONBLOCK keeps open from waiting on the line, and all later transfers rely on poll. Every
  // failure after this point closes fd and returns kInvalidPort.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    TLOG_INFO("ComOpen CreateFile failed: " << path << ": " << std::strerror(errno));
    return kInvalidPort;
  }
  // Exclusive use: other openers get "busy", as a port opened without sharing.
  if (!isatty(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    TLOG_INFO("ComOpen CreateFile failed: " << path << ": " << (isatty(fd) ? "port busy" : "not a terminal"));
    ::close(fd);
    return kInvalidPort;
  }
  // TIOCEXCL makes further opens of the terminal fail for other users; ComClose clears it. Its
  // result is not checked.
  ioctl(fd, TIOCEXCL);
  RequestLowLatency(fd);
  TLOG_INFO("ComOpen CreateFile OK.");
  if (ComSetUart(fd, settings.baud, settings.databit, settings.stopbit, settings.parity) == 0) {
    TLOG_INFO("ComOpen ComSetUart failed: " << std::strerror(errno));
    ComClose(fd);
    return kInvalidPort;
  }
  TLOG_INFO("ComOpen ComSetUart OK.");
  return fd;
}

std::string ComLineText(int baud, int databit, int stopbit, int parity) {
  // Out-of-range codes give an empty string. Example: 115200 with codes 0, 0, 0 gives "baud=115200
  // parity=N data=8 stop=1".
  if (databit < 0 || databit > 3 || stopbit < 0 || stopbit > 1 || parity < 0 || parity > 2) return "";
  static constexpr char kParityLetters[] = {'N', 'O', 'E'};
  char text[80];
  std::snprintf(text, sizeof text, "baud=%d parity=%c data=%d stop=%d", baud, kParityLetters[parity], 8 - databit,
                stopbit + 1);
  return text;
}

int ComSetUart(int handle, int baud, int databit, int stopbit, int parity) {
  // Returns 1, or 0 with errno set: EBADF for a negative handle, EINVAL for bad codes, or Apply's
  // own error.
  if (handle < 0) {
    errno = EBADF;
    return 0;
  }
  if (baud <= 0 || databit < 0 || databit > 3 || stopbit < 0 || stopbit > 1 || parity < 0 || parity > 2) {
    TLOG_INFO("ComSetUart refused: baud=" << baud << " data code=" << databit << " stop code=" << stopbit
                                          << " parity code=" << parity);
    errno = EINVAL;
    return 0;
  }
  const std::string text = ComLineText(baud, databit, stopbit, parity);
  LineState wanted;
  wanted.baud = baud;
  wanted.dataBits = 8 - databit;
  wanted.twoStopBits = stopbit == 1;
  wanted.parity = parity;
  if (!torvix::link::line::Apply(handle, wanted)) {
    // errno is saved because the logging call may change it before the caller reads it.
    const int error = errno;
    TLOG_INFO("ComSetUart " << text << " failed: " << std::strerror(error));
    errno = error;
    return 0;
  }
  // Both queues are flushed after the change, so bytes that passed at the old settings are
  // discarded.
  torvix::link::line::Flush(handle, true, true);
  TLOG_INFO("ComSetUart " << text);
  return 1;
}

int ComReadWithin(int handle, void* buffer, int size, int* read, std::chrono::milliseconds wait) {
  // *read is zeroed before any check, so every failure reports 0 bytes. A size of 0 succeeds
  // without waiting, and a time-out succeeds with 0 bytes.
  if (read != nullptr) *read = 0;
  TLOG_INFO("ComRead Start");
  if (handle < 0 || buffer == nullptr || read == nullptr || size < 0) {
    TLOG_INFO("ComRead error!");
    return 0;
  }
  if (size == 0) return 1;
  // Poll first: a raw terminal line (VMIN = VTIME = 0) reads 0 bytes both
  // when nothing is waiting and after a hang-up; poll tells them apart.
  const int ready = WaitFor(handle, POLLIN, wait);
  if (ready == 0) {
    TLOG_INFO("ComRead 0 : ");
    return 1;
  }
  // A failed poll counts as a hang-up.
  const bool hungUp = ready < 0 || (ready & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  ssize_t got = 0;
  if ((ready & POLLIN) != 0) {
    got = ::read(handle, buffer, static_cast<std::size_t>(size));
    // A read interrupted or refused for now counts as nothing read; that is an error only if the
    // line also hung up.
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) got = 0;
  }
  if (got < 0 || (got == 0 && hungUp)) {
    TLOG_INFO("ComRead error!");
    return 0;
  }
  *read = static_cast<int>(got);
  TLOG_INFO("ComRead " << got << " : " << torvix::log::formatBytes(buffer, static_cast<std::size_t>(got)));
  return 1;
}

// The wait comes from the current baud rate; a line that cannot be read gives baud 0 and a 150 ms
// wait.
int ComRead(int handle, void* buffer, int size, int* read) {
  LineState state;
  const int baud = handle >= 0 && torvix::link::line::Read(handle, state) ? state.baud : 0;
  return ComReadWithin(handle, buffer, size, read, ComFirstByteWait(baud));
}

// The loop covers partial writes on the non-blocking descriptor. EAGAIN or EINTR waits for POLLOUT
// up to WriteWait of the remaining bytes. A write returning 0, any other error, or no POLLOUT
// within the wait fails. *written holds the bytes sent even on failure.
int ComWrite(int handle, const void* data, int length, int* written) {
  if (written != nullptr) *written = 0;
  if (handle < 0 || written == nullptr || length < 0 || (data == nullptr && length > 0)) {
    TLOG_INFO("ComWrite error!");
    return 0;
  }
  // Stale input (late echoes, unsolicited lines) must not be taken for the
  // answer to this request. Unsent output is our own and is kept.
  torvix::link::line::Flush(handle, true, false);
  LineState state;
  // A line that cannot be read gives baud 0, so each write wait is the bare one-second slack.
  const int baud = torvix::link::line::Read(handle, state) ? state.baud : 0;
  const auto* bytes = static_cast<const unsigned char*>(data);
  int total = 0;
  bool ok = true;
  while (total < length) {
    const ssize_t put = ::write(handle, bytes + total, static_cast<std::size_t>(length - total));
    if (put > 0) {
      total += static_cast<int>(put);
      continue;
    }
    if (put < 0 && (errno == EAGAIN || errno == EINTR)) {
      const int ready = WaitFor(handle, POLLOUT, WriteWait(baud, static_cast<std::size_t>(length - total)));
      if (ready > 0 && (ready & POLLOUT) != 0) continue;
    }
    ok = false;
    break;
  }
  *written = total;
  if (ok) {
    TLOG_INFO("ComWrite " << total << " : " << torvix::log::formatBytes(data, static_cast<std::size_t>(total)));
  } else {
    TLOG_INFO("ComWrite error!");
  }
  return ok ? 1 : 0;
}

void ComPurge(int handle) {
  if (handle >= 0) torvix::link::line::Flush(handle, true, true);
}

bool ComGetState(int handle, comm_param* state) {
  LineState line;
  // The fields hold the line's actual data-bit count and 2 or 0 for stop bits, not the codes that
  // ComSetUart takes.
  if (handle < 0 || state == nullptr || !torvix::link::line::Read(handle, line)) return false;
  state->baud = line.baud;
  state->databit = line.dataBits;
  state->stopbit = line.twoStopBits ? 2 : 0;
  state->parity = line.parity;
  return true;
}

void ComClose(int handle) {
  // A negative handle is ignored, so closing twice is harmless.
  if (handle < 0) return;
  // Exclusive mode outlives this descriptor while others hold the device
  // (a pseudo-terminal's other users): release it before closing.
  ioctl(handle, TIOCNXCL);
  ::close(handle);
}

namespace {

// A null pointer becomes an empty string.
std::string Text(const char* text) { return text != nullptr ? text : ""; }

std::string UsbDescription(sp_port* port) {
  // Non-USB ports use the library's description. USB ports give manufacturer and product joined by
  // a space, then the ids in hex: manufacturer M, product P, vid 0x1234, pid 0x5678 give "M P
  // (1234:5678)", and ids alone give "1234:5678". If everything is empty, the description is used.
  if (sp_get_port_transport(port) != SP_TRANSPORT_USB) return Text(sp_get_port_description(port));
  std::string text = Text(sp_get_port_usb_manufacturer(port));
  const std::string product = Text(sp_get_port_usb_product(port));
  if (!product.empty()) text += text.empty() ? product : " " + product;
  int vid = 0;
  int pid = 0;
  if (sp_get_port_usb_vid_pid(port, &vid, &pid) == SP_OK) {
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", vid, pid);
    text += text.empty() ? std::string(ids) : " (" + std::string(ids) + ")";
  }
  return text.empty() ? Text(sp_get_port_description(port)) : text;
}

bool IsTerminal(const std::string& path) {
  // The terminal is opened read-only and non-blocking only to test isatty, then closed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool terminal = isatty(fd) != 0;
  ::close(fd);
  return terminal;
}

void AddPort(std::vector<PortInfo>& ports, PortInfo port) {
  for (const PortInfo& known : ports) {
    // The first entry for a name wins, so a TORVIX_PORTS path already in the system list keeps the
    // system description.
    if (known.name == port.name) return;
  }
  ports.push_back(std::move(port));
}

}  // namespace

std::vector<PortInfo> ComListPorts(bool* systemListRead) {
  std::vector<PortInfo> ports;
  sp_port** list = nullptr;
  const bool listed = sp_list_ports(&list) == SP_OK && list != nullptr;
  // *systemListRead tells whether libserialport produced a list at all.
  if (systemListRead != nullptr) *systemListRead = listed;
  if (listed) {
    for (sp_port** port = list; *port != nullptr; ++port) {
      AddPort(ports, {Text(sp_get_port_name(*port)), UsbDescription(*port)});
    }
    sp_free_port_list(list);
  }
  const char* extra = std::getenv("TORVIX_PORTS");
  std::string rest = extra != nullptr ? extra : "";
  while (!rest.empty()) {
    // Entries are separated by ':' or ';'. When no separator is left, the rest is the last entry,
    // and empty entries are skipped.
    const std::size_t cut = rest.find_first_of(":;");
    const std::string path = rest.substr(0, cut);
    rest = cut == std::string::npos ? "" : rest.substr(cut + 1);
    if (!path.empty() && IsTerminal(path)) AddPort(ports, {path, "pseudo-terminal"});
  }
  TLOG_INFO("ComListPorts " << ports.size() << " ports");
  return ports;
}

void ComEnumPorts(std::string& text, int& count) {
  bool listed = false;
  const std::vector<PortInfo> ports = ComListPorts(&listed);
  // Appends "name;" for each port to text without clearing it first.
  for (const PortInfo& port : ports) text += port.name + ";";
  // -1 only when the system list failed and nothing was found; with a failed list, TORVIX_PORTS
  // terminals still give their count.
  count = !listed && ports.empty() ? -1 : static_cast<int>(ports.size());
}

namespace torvix::link {

SerialTransport::~SerialTransport() { close(); }

int SerialTransport::open(const std::string& name, comm_param settings) {
  // The previous handle is closed first, and wait_ follows the requested baud rate.
  close();
  handle_ = ComOpen(name, settings);
  if (handle_ == kInvalidPort) return kAtInvalidHandle;
  wait_ = ComFirstByteWait(settings.baud);
  return kAtOk;
}

bool SerialTransport::setLine(comm_param settings) {
  if (ComSetUart(handle_, settings.baud, settings.databit, settings.stopbit, settings.parity) == 0) return false;
  // wait_ changes only when the new settings were applied.
  wait_ = ComFirstByteWait(settings.baud);
  return true;
}

bool SerialTransport::lineState(comm_param& state) const { return ComGetState(handle_, &state); }

bool SerialTransport::write(const std::uint8_t* data, std::size_t length, std::size_t& written) {
  written = 0;
  // Longer lengths are refused because ComWrite counts in int.
  if (length > static_cast<std::size_t>(INT_MAX)) return false;
  int count = 0;
  const int ok = ComWrite(handle_, data, static_cast<int>(length), &count);
  written = static_cast<std::size_t>(count);
  return ok != 0;
}

bool SerialTransport::read(std::uint8_t* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  int count = 0;
  // The size is capped at INT_MAX; reading fewer bytes than requested is allowed.
  const int ok = ComReadWithin(handle_, buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), &count, wait_);
  got = static_cast<std::size_t>(count);
  return ok != 0;
}

void SerialTransport::purge() { ComPurge(handle_); }

void SerialTransport::close() {
  ComClose(handle_);
  // Resetting the handle means a second close, or the destructor, does nothing.
  handle_ = kInvalidPort;
}

}  // namespace torvix::link
