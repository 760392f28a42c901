#include "line/win32/Win32SerialLine.h"

#include <cstring>

namespace vorlan::line {

Win32SerialLine::Win32SerialLine()
{
    std::memset(&PortDcb, 0, sizeof PortDcb);
    std::memset(&PortConfig, 0, sizeof PortConfig);
    std::memset(&PortTimeouts, 0, sizeof PortTimeouts);
}

std::string Win32SerialLine::SystemErrorText(DWORD code)
{
    char* buffer = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code,
                                  MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&buffer), 0,
                                  nullptr);
    std::string text;
    if (length != 0 && buffer != nullptr)
        text.assign(buffer, length);
    else
        // A code the system has no text for must still say something in the box.
        text = "System error " + std::to_string(code) + ".";
    if (buffer != nullptr)
        LocalFree(buffer);
    return text;
}

void Win32SerialLine::FillSettings()
{
    std::memset(&PortDcb, 0, sizeof PortDcb);
    PortDcb.DCBlength = sizeof(DCB);
    PortDcb.BaudRate = protocol::kBaudRate;
    PortDcb.fBinary = 1;
    PortDcb.fOutxCtsFlow = 0;
    PortDcb.fOutxDsrFlow = 0;
    PortDcb.fDtrControl = DTR_CONTROL_DISABLE;
    PortDcb.fDsrSensitivity = 0;
    PortDcb.fTXContinueOnXoff = 0;
    PortDcb.fOutX = 0;
    PortDcb.fInX = 0;
    PortDcb.fErrorChar = 0;
    PortDcb.fNull = 0;
    // RTS moves only through EscapeCommFunction: it switches the line direction.
    PortDcb.fRtsControl = RTS_CONTROL_DISABLE;
    PortDcb.fAbortOnError = 0;
    PortDcb.XonLim = 50;
    PortDcb.XoffLim = 50;
    PortDcb.ByteSize = 8;
    PortDcb.Parity = NOPARITY;
    PortDcb.StopBits = ONESTOPBIT;

    std::memset(&PortConfig, 0, sizeof PortConfig);
    PortConfig.dwSize = sizeof(COMMCONFIG);
    PortConfig.wVersion = 0;
    PortConfig.dcb = PortDcb;
    PortConfig.dwProviderSubType = PST_RS232;
    PortConfig.dwProviderOffset = 0;
    PortConfig.dwProviderSize = 0;

    PortTimeouts.ReadIntervalTimeout = 0;
    PortTimeouts.ReadTotalTimeoutMultiplier = 0;
    PortTimeouts.ReadTotalTimeoutConstant = protocol::kReadTimeoutMs;
    PortTimeouts.WriteTotalTimeoutMultiplier = kWriteMsPerByte;
    PortTimeouts.WriteTotalTimeoutConstant = kWriteMsConstant;
}

bool Win32SerialLine::Open(const std::string& portName, std::string* errorText)
{
    // A handle still held would otherwise be lost and keep the port locked.
    Close();

    auto fail = [&](bool closePort) {
        const DWORD code = GetLastError();
        if (errorText != nullptr)
            *errorText = SystemErrorText(code);
        // A port left held while the caller counts it closed would lock the
        // operator out of it until the program ends.
        if (closePort)
            Close();
        // The caller may still ask for the code.
        SetLastError(code);
        return false;
    };

    PortHandle.Reset(CreateFileA(portName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!PortHandle)
        return fail(false);

    FillSettings();
    // SetCommConfig right after carries the same settings and is checked.
    SetCommState(PortHandle.Get(), &PortDcb);
    if (!SetCommConfig(PortHandle.Get(), &PortConfig, sizeof(COMMCONFIG)))
        return fail(true);
    if (!SetCommTimeouts(PortHandle.Get(), &PortTimeouts))
        return fail(true);
    PurgeComm(PortHandle.Get(), PURGE_TXCLEAR);
    PurgeComm(PortHandle.Get(), PURGE_RXCLEAR);
    return true;
}

bool Win32SerialLine::IsOpen() const { return PortHandle.Valid(); }

void Win32SerialLine::Close() { PortHandle.Reset(); }

void Win32SerialLine::SetRts(bool on)
{
    if (IsOpen())
        EscapeCommFunction(PortHandle.Get(), on ? SETRTS : CLRRTS);
}

void Win32SerialLine::DropInput()
{
    if (IsOpen())
        PurgeComm(PortHandle.Get(), PURGE_RXCLEAR);
}

void Win32SerialLine::ClearDtr()
{
    if (IsOpen())
        EscapeCommFunction(PortHandle.Get(), CLRDTR);
}

void Win32SerialLine::ClearBreak()
{
    if (IsOpen())
        ClearCommBreak(PortHandle.Get());
}

bool Win32SerialLine::Write(const std::uint8_t* data, std::size_t count)
{
    // INVALID_HANDLE_VALUE doubles as the current-process pseudo-handle.
    if (!IsOpen()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    DWORD written = 0;
    return WriteFile(PortHandle.Get(), data, static_cast<DWORD>(count), &written, nullptr) != 0;
}

bool Win32SerialLine::Read(std::uint8_t* data, std::size_t count)
{
    if (!IsOpen()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    DWORD got = 0;
    return ReadFile(PortHandle.Get(), data, static_cast<DWORD>(count), &got, nullptr) != 0;
}

} // namespace vorlan::line
