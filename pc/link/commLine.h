// Line settings of a terminal device through the kernel's termios2 calls,
// which take any baud rate. Kept apart from <termios.h>, whose records clash
// with the kernel's.
#pragma once

namespace torvix::link::line {

struct LineState {
  int baud = 0;
  int dataBits = 0;  // 5-8
  bool twoStopBits = false;
  int parity = 0;  // 0 none, 1 odd, 2 even, 3 mark, 4 space
};

// Raw mode, receiver on, modem lines ignored, no hardware or software flow
// control, reads that never block in the kernel (VMIN = VTIME = 0), then the
// given rate and framing. Returns false with errno set when the device
// refuses or does not keep the settings. Pseudo-terminals always keep 8 data
// bits without parity, whatever is asked; that is accepted there.
bool Apply(int fd, const LineState& wanted);

bool Read(int fd, LineState& state);

// Discards pending input (input = true) and/or unsent output.
bool Flush(int fd, bool input, bool output);

}  // namespace torvix::link::line
