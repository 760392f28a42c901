#pragma once
// The raw line every program here puts on a serial device or a
// pseudo-terminal: protocol::kBaudRate, 8N1, no flow control, no hang-up on
// close; a blocking read waits for one byte (VMIN 1, VTIME 0), so that a
// read of 0 bytes means the other side is gone.
#include <termios.h>

namespace vorlan::line {

// Sets tio in place; the caller reads and writes it (tcgetattr, tcsetattr)
// and reports its own errors.
void MakeRawLine(termios& tio);

}  // namespace vorlan::line
