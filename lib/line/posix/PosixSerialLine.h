#pragma once
// SerialLine on termios, for running the engine natively against a serial
// device or a pseudo-terminal (the simulator's slave side).
#include "line/SerialLine.h"

namespace vorlan::line {

class PosixSerialLine : public SerialLine {
public:
    PosixSerialLine() = default;
    ~PosixSerialLine() override;
    PosixSerialLine(const PosixSerialLine&) = delete;
    PosixSerialLine& operator=(const PosixSerialLine&) = delete;

    // portName is a device path such as /dev/ttyS1 or /dev/pts/5.
    bool Open(const std::string& portName, std::string* errorText) override;
    bool IsOpen() const override { return fd_ >= 0; }
    void Close() override;

    void SetRts(bool on) override;
    void ClearDtr() override;
    void DropInput() override;
    void ClearBreak() override;

    bool Write(const std::uint8_t* data, std::size_t count) override;
    bool Read(std::uint8_t* data, std::size_t count) override;

private:
    int fd_ = -1;
};

} // namespace vorlan::line
