#include "line/posix/Termios.h"

#include "protocol/Wire.h"

namespace vorlan::line {

static_assert(protocol::kBaudRate == 115200, "the speed below is B115200");

void MakeRawLine(termios& tio)
{
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
}

}  // namespace vorlan::line
