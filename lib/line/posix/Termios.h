#pragma once
// The raw line every program here puts on a serial device or a
// pseudo-terminal: protocol::kBaudRate, 8N1, no flow control, no hang-up on
// close, reads that return what is there.
#include <termios.h>

namespace vorlan::line {

// Sets tio in place; the caller reads and writes it (tcgetattr, tcsetattr)
// and reports its own errors.
void MakeRawLine(termios& tio);

}  // namespace vorlan::line
