#include "commLine.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdlib>

namespace torvix::link::line {

namespace {

tcflag_t SizeFlag(int dataBits) {
  switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

int DataBitsOf(tcflag_t cflag) {
  switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
  }
}

// The standard rate code of a baud rate, or BOTHER for any other rate.
tcflag_t RateCode(int baud) {
  static constexpr struct {
    int baud;
    tcflag_t code;
  } kRates[] = {
      {50, B50},         {75, B75},         {110, B110},         {134, B134},         {150, B150},
      {200, B200},       {300, B300},       {600, B600},         {1200, B1200},       {1800, B1800},
      {2400, B2400},     {4800, B4800},     {9600, B9600},       {19200, B19200},     {38400, B38400},
      {57600, B57600},   {115200, B115200}, {230400, B230400},   {460800, B460800},   {500000, B500000},
      {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
      {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
  };
  for (const auto& rate : kRates) {
    if (rate.baud == baud) return rate.code;
  }
  return BOTHER;
}

// Pseudo-terminal slaves (majors 136-143, legacy 3) always report 8 data
// bits without parity: framing means nothing there.
bool IsPseudoTerminal(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  const unsigned major = major(info.st_rdev);
  return (major >= 136 && major <= 143) || major == 3;
}

// Drivers may round the rate to what their divisor gives; accept 2 %.
bool CloseEnough(int actual, int wanted) { return std::abs(actual - wanted) * 50 <= wanted; }

}  // namespace

bool Apply(int fd, const LineState& wanted) {
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return false;
  // Raw mode: no input or output processing, no echo, no signals.
  tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  tio.c_oflag &= ~OPOST;
  tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS | CBAUD);
  // Standard rates keep their classic code, so every other reader of the
  // line settings sees them; other rates go by number.
  tio.c_cflag |= CLOCAL | CREAD | SizeFlag(wanted.dataBits) | RateCode(wanted.baud);
  if (wanted.twoStopBits) tio.c_cflag |= CSTOPB;
  if (wanted.parity != 0) tio.c_cflag |= PARENB;
  if (wanted.parity == 1 || wanted.parity == 3) tio.c_cflag |= PARODD;
  if (wanted.parity >= 3) tio.c_cflag |= CMSPAR;
  tio.c_cflag &= ~(CBAUD << IBSHIFT);  // input rate follows the output rate
  tio.c_ispeed = static_cast<speed_t>(wanted.baud);
  tio.c_ospeed = static_cast<speed_t>(wanted.baud);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (ioctl(fd, TCSETS2, &tio) != 0) return false;

  // The call succeeds when any part was taken: check that all of it was.
  LineState now;
  if (!Read(fd, now)) return false;
  const bool framingKept = IsPseudoTerminal(fd) || (now.dataBits == wanted.dataBits && now.parity == wanted.parity);
  if (!framingKept || now.twoStopBits != wanted.twoStopBits || !CloseEnough(now.baud, wanted.baud)) {
    errno = EINVAL;
    return false;
  }
  return true;
}

bool Read(int fd, LineState& state) {
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return false;
  state.baud = static_cast<int>(tio.c_ospeed);
  state.dataBits = DataBitsOf(tio.c_cflag);
  state.twoStopBits = (tio.c_cflag & CSTOPB) != 0;
  if ((tio.c_cflag & PARENB) == 0) {
    state.parity = 0;
  } else if ((tio.c_cflag & CMSPAR) != 0) {
    state.parity = (tio.c_cflag & PARODD) != 0 ? 3 : 4;
  } else {
    state.parity = (tio.c_cflag & PARODD) != 0 ? 1 : 2;
  }
  return true;
}

bool Flush(int fd, bool input, bool output) {
  if (!input && !output) return true;
  const int which = input && output ? TCIOFLUSH : (input ? TCIFLUSH : TCOFLUSH);
  return ioctl(fd, TCFLSH, which) == 0;
}

}  // namespace torvix::link::line
