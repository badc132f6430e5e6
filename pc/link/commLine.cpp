#include "commLine.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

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
  tio.c_cflag |= CLOCAL | CREAD | SizeFlag(wanted.dataBits) | BOTHER;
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
  if (now.dataBits != wanted.dataBits || now.twoStopBits != wanted.twoStopBits || now.parity != wanted.parity ||
      !CloseEnough(now.baud, wanted.baud)) {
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
