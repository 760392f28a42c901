// vorlan-monitor.exe: the line monitor as a Windows console program, reading
// a COM port through the Win32 API or replaying a capture; see --help.
// Never writes to the port.
#include <windows.h>

#include <conio.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/win32/Handle.h"
#include "platform/win32/Win32SerialLine.h"
#include "tools/Version.h"
#include "tools/monitor/Monitor.h"

namespace {

std::atomic<bool> g_stop{false};
std::atomic<bool> g_stats{false};

BOOL WINAPI OnConsoleEvent(DWORD)
{
    g_stop = true;
    return TRUE;
}

// Keys typed at the console: "s" statistics, "q" end. Nothing without one.
class Keys {
public:
    Keys()
    {
        DWORD mode = 0;
        active_ = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
    }
    void Read()
    {
        while (active_ && _kbhit()) {
            const int c = _getch();
            if (c == 's' || c == 'S')
                g_stats = true;
            else if (c == 'q' || c == 'Q')
                g_stop = true;
        }
    }

private:
    bool active_ = false;
};

std::string LastErrorText()
{
    return Win32SerialLine::SystemErrorText(GetLastError());
}

// Opens the port for reading only at 115200 8N1. The DCB's DTR and RTS
// settings stay as the port had them, so the modem lines are not changed.
Handle OpenPort(const std::string& name, std::string* error)
{
    // "COM10" and above open only under the device namespace.
    const std::string path = name.rfind("\\\\.\\", 0) == 0 ? name : "\\\\.\\" + name;
    Handle port(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!port) {
        *error = LastErrorText();
        return port;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port.Get(), &dcb)) {
        *error = "not a communications port (" + LastErrorText() + ")";
        port.Reset();
        return port;
    }
    dcb.BaudRate = CBR_115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(port.Get(), &dcb)) {
        *error = "cannot set 115200 8N1: " + LastErrorText();
        port.Reset();
        return port;
    }
    // A read returns at once with what is there (waiting for more would put
    // one time stamp on frames that came apart); the loop naps when none is.
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    if (!SetCommTimeouts(port.Get(), &t)) {
        *error = "cannot set the read time-outs: " + LastErrorText();
        port.Reset();
        return port;
    }
    // Bytes from before the start would carry wrong times.
    PurgeComm(port.Get(), PURGE_RXABORT | PURGE_RXCLEAR);
    return port;
}

int Listen(const vmon::Options& options, Keys& keys)
{
    std::string error;
    Handle port = OpenPort(options.device, &error);
    if (!port) {
        std::fprintf(stderr, "vorlan-monitor: %s: %s\n", options.device.c_str(), error.c_str());
        return vmon::kExitInput;
    }
    const auto begin = std::chrono::steady_clock::now();
    vmon::Monitor m(options);
    if (!m.Open(vmon::WallMs(), &error)) {
        std::fprintf(stderr, "vorlan-monitor: %s\n", error.c_str());
        return vmon::kExitInput;
    }
    std::fprintf(stderr, "vorlan-monitor: listening on %s (115200 8N1, read only)\n", options.device.c_str());
    std::fflush(stderr);

    std::string writeError;
    std::string gone;
    while (!g_stop && !m.Done()) {
        std::uint8_t buf[4096];
        DWORD got = 0;
        if (!ReadFile(port.Get(), buf, sizeof buf, &got, nullptr)) {
            gone = LastErrorText();
            break;
        }
        if (got > 0 && !m.Bytes(buf, got, vmon::MsSince(begin), &writeError))
            break;
        if (got == 0)
            Sleep(1);
        m.Idle(vmon::MsSince(begin));
        keys.Read();
        if (g_stats.exchange(false))
            m.PrintStats(vmon::MsSince(begin));
    }
    port.Reset();
    return vmon::EndListening(m, vmon::MsSince(begin), options.device, writeError, gone);
}

} // namespace

int Run(const vmon::Options& options)
{
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    Keys keys;
    if (!options.replay.empty()) {
        vmon::Control control;
        control.stopRequested = [&keys] {
            keys.Read();
            return g_stop.load();
        };
        control.statsRequested = [] { return g_stats.exchange(false); };
        return vmon::RunReplay(options, control);
    }
    return Listen(options, keys);
}

int main(int argc, char** argv)
{
    if (tools::AnswerVersion(argc, argv, "vorlan-monitor"))
        return 0;
    return vmon::Main(argc, argv, "COM3", Run);
}
