// Tarnock.exe: the VORLAN bus master. Start-up order: COM and the server
// module before WinMain; the application's initialisation runs the server's
// switch handling; then title, help file, the main window, the hidden
// station selection dialog and the message loop.
#include <windows.h>

#include <string>

#include "forms/Vcl.h"
#include "server/Tarnock_atl.h"
#include "window/IO_Form.h"
#include "window/SelStat.h"

using namespace vorlan::engine;
using namespace vorlan::line;
using namespace vorlan::thread;

// Initialises COM for this thread, apartment-threaded, at static construction.
TComModule ComModule;

namespace {

void (*SavedInitProc)() = nullptr;

void ServerInitProc()
{
    if (SavedInitProc)
        SavedInitProc();
    ComModule.ServerInitProc();
    AddTerminateProc([] { return ComModule.ServerTerminateCheck(); });
}

// Hooks the server into the application's initialisation, right after the
// module itself was constructed (same unit, so in this order).
const bool kHooked = [] {
    SavedInitProc = InitProc;
    InitProc = ServerInitProc;
    return true;
}();

std::string HelpFilePath()
{
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, n < MAX_PATH ? n : 0);
    const std::string::size_type slash = dir.find_last_of("\\/");
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
    return dir + "\\VORLAN.HLP";
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    (void)kHooked;
    try {
        Application->Initialize();
        Application->SetTitle("VORLAN Master");
        Application->SetHelpFile(HelpFilePath());
        Application->CreateForm(Form1);
        Application->CreateForm(SelStatFrm);
        SelStatFrm->PollMask = &Form1->Engine().S.PollMask;
        Application->Run();
    } catch (...) {
        Application->HandleException();
    }
    return 0;
}
