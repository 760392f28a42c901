// e2e_bus_server: a stand-in for Tarnock.exe in the end-to-end automation
// tests until the window exists. It is the same local server (TComModule,
// TBusServer, the type library) over the same bus engine and Win32 line, with
// the window's part taken by command-line options:
//
//   e2e_bus_server [server switches] [--port COMn --mask M] [--stop-file PATH]
//                  [--ready-file PATH]
//
// --port opens the port, puts the bus in server mode polling the stations of
// the 64-bit mask M and runs it, one cycle per 1000 ms timer tick. The
// process ends on the quit rule of an automation start, or at the first tick
// that finds PATH of --stop-file, after the stop broadcast. --ready-file is
// written once the class factory is registered and the bus runs.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "engine/BusEngine.h"
#include "line/win32/Win32SerialLine.h"
#include "server/TBusServer.h"
#include "server/Tarnock_atl.h"

using namespace vorlan::thread;


using namespace vorlan::engine;
using namespace vorlan::line;

TComModule ComModule;

namespace {

class PrintingView : public NullBusView {
public:
    BusEngine* engine = nullptr;

    void PostStatusText(int panel, const std::string& text) override
    {
        engine->Hand().Post([panel, text] { Print("status[" + std::to_string(panel) + "] " + text); });
    }
    void SetStatusText(int panel, const std::string& text) override
    {
        Print("status[" + std::to_string(panel) + "] " + text);
    }
    void MessageBox(const std::string& text, const std::string& caption, unsigned) override
    {
        Print("box [" + caption + "] " + text);
    }
    void ShowMessage(const std::string& text) override { Print("message " + text); }
    void AppendErrorLog(const std::string& line) override { Print("log " + line); }
    void StopCommand() override { engine->Stop(); }

    static void Print(const std::string& s)
    {
        std::printf("%s\n", s.c_str());
        std::fflush(stdout);
    }
};

bool FileExists(const std::string& path)
{
    return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string port, stopFile, readyFile;
    std::uint64_t mask = 0;
    for (int i = 1; i < argc; ++i) {
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (std::strcmp(argv[i], "--port") == 0 && next)
            port = argv[++i];
        else if (std::strcmp(argv[i], "--mask") == 0 && next)
            mask = std::strtoull(argv[++i], nullptr, 0);
        else if (std::strcmp(argv[i], "--stop-file") == 0 && next)
            stopFile = argv[++i];
        else if (std::strcmp(argv[i], "--ready-file") == 0 && next)
            readyFile = argv[++i];
    }

    Win32SerialLine line;
    PrintingView view;
    HandOff hand;
    const DWORD mainThread = GetCurrentThreadId();
    hand.SetWindowThread(std::this_thread::get_id());
    hand.SetNotifier([mainThread] { PostThreadMessageA(mainThread, WM_APP, 0, 0); });
    BusEngine engine(line, SystemTickClock(), view, hand);
    view.engine = &engine;
    engine.InitState();
    SetTBusServerImage(&engine.S);

    // Switches first, as the program's initialisation does: a registration
    // run ends here with exit code 0.
    ComModule.ServerInitProc();

    const UINT_PTR timer = SetTimer(nullptr, 0, 1000, nullptr);
    if (!port.empty()) {
        std::snprintf(engine.S.PortName, sizeof engine.S.PortName, "%s", port.c_str());
        if (!engine.OpenPortCommand())
            return 1;
        engine.S.PollMask.store(mask);
        engine.S.ServerMode.store(true);
        engine.Run();
    }
    if (!readyFile.empty()) {
        if (FILE* f = std::fopen(readyFile.c_str(), "w")) {
            std::fprintf(f, "ready\n");
            std::fclose(f);
        }
    }

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (msg.hwnd == nullptr && msg.message == WM_TIMER) {
            engine.TimerTick();
            if (FileExists(stopFile))
                PostQuitMessage(0);
        } else if (msg.hwnd == nullptr && msg.message == WM_APP) {
            hand.RunPending();
        } else {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    KillTimer(nullptr, timer);
    if (engine.S.BusRunning.load())
        engine.Stop();
    engine.CloseHandling();
    SetTBusServerImage(nullptr);
    return 0;
}
