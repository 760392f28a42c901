#pragma once
// What the exchange needs of a serial port. Implemented on Win32 (line/win32)
// and on termios (line/posix); tests use fakes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/Wire.h"

namespace vorlan::line {

// The write time-out of a port: this much per byte, plus a constant, in ms.
// The read time-out is the protocol's (protocol::kReadTimeoutMs), the speed
// protocol::kBaudRate.
constexpr std::uint32_t kWriteMsPerByte = 5;
constexpr std::uint32_t kWriteMsConstant = 5;

class SerialLine {
public:
    virtual ~SerialLine() = default;

    // Opens the named port exclusively, sets 115200 8N1 raw with RTS under our
    // control, the 200 ms total read time-out and the write time-outs, then
    // drops pending output and input. On failure returns false with the
    // system's text for the error in *errorText; no handle is held then.
    virtual bool Open(const std::string& portName, std::string* errorText) = 0;
    virtual bool IsOpen() const = 0;
    // Releases the handle; a no-op when none is held.
    virtual void Close() = 0;

    // Modem-line control; results are not examined by the caller (a pty refuses them).
    virtual void SetRts(bool on) = 0;
    virtual void ClearDtr() = 0;
    virtual void ClearBreak() = 0;

    // Drops bytes received and not yet read; the result is not examined.
    virtual void DropInput() = 0;

    // False only when the line failed; a short count is no failure.
    virtual bool Write(const std::uint8_t* data, std::size_t count) = 0;
    // Returns after `count` bytes or 200 ms in total; bytes not received leave
    // the buffer as it was. False only when the line failed.
    virtual bool Read(std::uint8_t* data, std::size_t count) = 0;
};

} // namespace vorlan::line
