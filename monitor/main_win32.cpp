// vorlan-monitor.exe: the line monitor as a Windows console program, reading
// a COM port through the Win32 API or replaying a capture; see --help.
// Never writes to the port.
#include <windows.h>

#include <conio.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "win32/Handle.h"
#include "line/win32/Win32SerialLine.h"
#include "version/Version.h"
#include "Monitor.h"

using namespace vorlan::win32;
using namespace vorlan::line;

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

// Line time from the performance counter: the tick count and the sleeps
// step by about 15.6 ms on many machines, too coarse for quiet times and
// latencies.
class LineClock {
public:
    LineClock()
    {
        QueryPerformanceFrequency(&freq_);
        QueryPerformanceCounter(&begin_);
    }
    std::uint64_t Ms() const
    {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        const std::uint64_t ticks = static_cast<std::uint64_t>(now.QuadPart - begin_.QuadPart);
        const std::uint64_t freq = static_cast<std::uint64_t>(freq_.QuadPart);
        return ticks / freq * 1000 + ticks % freq * 1000 / freq;
    }

private:
    LARGE_INTEGER freq_{};
    LARGE_INTEGER begin_{};
};

// How long the loop waits for bytes before it looks at the keys and the clock.
constexpr DWORD kWaitMs = 100;

// Opens the port for reading only at 115200 8N1. The DCB's DTR and RTS
// settings stay as the port had them, so the modem lines are not changed.
Handle OpenPort(const std::string& name, std::string* error)
{
    // "COM10" and above open only under the device namespace.
    const std::string path = name.rfind("\\\\.\\", 0) == 0 ? name : "\\\\.\\" + name;
    Handle port(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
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
    dcb.BaudRate = vorlan::protocol::kBaudRate;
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
    // one time stamp on frames that came apart); the loop waits for bytes
    // with WaitCommEvent.
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    if (!SetCommTimeouts(port.Get(), &t) || !SetCommMask(port.Get(), EV_RXCHAR)) {
        *error = "cannot set the read time-outs: " + LastErrorText();
        port.Reset();
        return port;
    }
    // Bytes from before the start would carry wrong times.
    PurgeComm(port.Get(), PURGE_RXABORT | PURGE_RXCLEAR);
    return port;
}

// The port opened for overlapped I/O: reads that take what is there, and a
// wait for the next byte that the loop can give up after a while.
class PortReader {
public:
    explicit PortReader(HANDLE port) : port_(port)
    {
        readOv_.hEvent = readEvent_.Get();
        waitOv_.hEvent = waitEvent_.Get();
    }
    ~PortReader()
    {
        if (waiting_) {
            CancelIo(port_);
            DWORD n = 0;
            GetOverlappedResult(port_, &waitOv_, &n, TRUE);
        }
    }
    PortReader(const PortReader&) = delete;
    PortReader& operator=(const PortReader&) = delete;

    bool Ready() const { return readEvent_ && waitEvent_; }

    // What has come, without waiting; false when the port failed.
    bool Read(std::uint8_t* buf, DWORD size, DWORD* got)
    {
        *got = 0;
        if (ReadFile(port_, buf, size, got, &readOv_))
            return true;
        // The time-outs make the read complete at once.
        return GetLastError() == ERROR_IO_PENDING && GetOverlappedResult(port_, &readOv_, got, TRUE);
    }

    // Waits up to ms for a byte to come; false when the port failed. Bytes
    // that came before the wait was set are left to the next Read.
    bool Wait(DWORD ms)
    {
        if (!waiting_) {
            if (WaitCommEvent(port_, &events_, &waitOv_))
                return true;
            if (GetLastError() != ERROR_IO_PENDING)
                return false;
            waiting_ = true;
        }
        if (WaitForSingleObject(waitOv_.hEvent, ms) != WAIT_OBJECT_0)
            return true;
        waiting_ = false;
        DWORD n = 0;
        return GetOverlappedResult(port_, &waitOv_, &n, FALSE) != 0;
    }

private:
    HANDLE port_;
    Handle readEvent_{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    Handle waitEvent_{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    OVERLAPPED readOv_{};
    OVERLAPPED waitOv_{};
    DWORD events_ = 0;
    bool waiting_ = false;
};

int Listen(const vorlan::monitor::Options& options, Keys& keys)
{
    std::string error;
    Handle port = OpenPort(options.device, &error);
    if (!port) {
        std::fprintf(stderr, "vorlan-monitor: %s: %s\n", options.device.c_str(), error.c_str());
        return vorlan::monitor::kExitInput;
    }
    const LineClock clock;
    vorlan::monitor::Monitor m(options);
    if (!m.Open(vorlan::monitor::WallMs(), &error)) {
        std::fprintf(stderr, "vorlan-monitor: %s\n", error.c_str());
        return vorlan::monitor::kExitInput;
    }
    std::string writeError;
    std::string gone;
    {
        PortReader reader(port.Get());
        if (!reader.Ready()) {
            std::fprintf(stderr, "vorlan-monitor: %s\n", LastErrorText().c_str());
            return vorlan::monitor::kExitInput;
        }
        std::fprintf(stderr, "vorlan-monitor: listening on %s (115200 8N1, read only)\n", options.device.c_str());
        std::fflush(stderr);
        while (!g_stop && !m.Done()) {
            std::uint8_t buf[4096];
            DWORD got = 0;
            if (!reader.Read(buf, sizeof buf, &got)) {
                gone = LastErrorText();
                break;
            }
            // Stamped as they are read: a read follows the wait's end at once.
            if (got > 0 && !m.Bytes(buf, got, clock.Ms(), &writeError))
                break;
            if (got == 0 && !reader.Wait(kWaitMs)) {
                gone = LastErrorText();
                break;
            }
            m.Idle(clock.Ms());
            keys.Read();
            if (g_stats.exchange(false))
                m.PrintStats(clock.Ms());
        }
    }
    port.Reset();
    return vorlan::monitor::EndListening(m, clock.Ms(), options.device, writeError, gone);
}

} // namespace

int Run(const vorlan::monitor::Options& options)
{
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    Keys keys;
    if (!options.replay.empty()) {
        vorlan::monitor::Control control;
        control.stopRequested = [&keys] {
            keys.Read();
            return g_stop.load();
        };
        control.statsRequested = [] { return g_stats.exchange(false); };
        return vorlan::monitor::RunReplay(options, control);
    }
    return Listen(options, keys);
}

int main(int argc, char** argv)
{
    if (vorlan::version::AnswerVersion(argc, argv, "vorlan-monitor"))
        return 0;
    return vorlan::monitor::Main(argc, argv, "COM3", Run);
}
