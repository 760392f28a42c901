#pragma once
// The bus line on a Win32 communications port: blocking, non-overlapped I/O,
// RTS switched by hand for the half-duplex line.
#include <windows.h>

#include <string>

#include "line/SerialLine.h"
#include "win32/Handle.h"

namespace vorlan::line {

class Win32SerialLine : public SerialLine {
public:
    Win32SerialLine();
    ~Win32SerialLine() override = default;

    Win32SerialLine(const Win32SerialLine&) = delete;
    Win32SerialLine& operator=(const Win32SerialLine&) = delete;

    // A held handle is released first. On failure GetLastError() still gives
    // the code that *errorText describes.
    bool Open(const std::string& portName, std::string* errorText) override;
    bool IsOpen() const override;
    void Close() override;

    void SetRts(bool on) override;
    void ClearDtr() override;
    void DropInput() override;
    void ClearBreak() override;

    bool Write(const std::uint8_t* data, std::size_t count) override;
    bool Read(std::uint8_t* data, std::size_t count) override;

    HANDLE Port() const { return PortHandle.Get(); }
    // The settings as last handed to the port.
    const DCB& Dcb() const { return PortDcb; }
    const COMMCONFIG& Config() const { return PortConfig; }
    const COMMTIMEOUTS& Timeouts() const { return PortTimeouts; }

    // The system's text for a Win32 error code, as FormatMessageA gives it.
    static std::string SystemErrorText(DWORD code);

private:
    void FillSettings();

    win32::Handle PortHandle;
    DCB PortDcb;
    COMMCONFIG PortConfig;
    COMMTIMEOUTS PortTimeouts;
};

} // namespace vorlan::line
