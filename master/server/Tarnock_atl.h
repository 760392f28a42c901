#pragma once
// The server module: COM start and end, the command-line switches,
// registration of TBusServer, the lock count with its quit rule and the
// terminate check. The program defines the one instance (a global, so that
// COM is initialised before its entry function) and calls ServerInitProc
// from the application's initialisation and ServerTerminateCheck from its
// terminate procedures.
#include <functional>
#include <string>
#include <vector>

#include "com/ComModule.h"

// Fixed name: the entry function and the COM tests use it, and the README's
// list of names that stay has it.
class TComModule : public CComModule {
public:
    // Initialises COM for this thread, apartment-threaded.
    TComModule();
    // Revokes the class factory (serving runs only), then uninitialises COM.
    ~TComModule() override;

    // Reads the switches: registers or unregisters (then exits 0 through
    // ExitProcessFn), or registers the class factory and goes on.
    void ServerInitProc();
    // True lets the application end: no lock, or the user answered Yes.
    bool ServerTerminateCheck();

    // Last lock gone in a process COM started with AUTOMATION: WM_QUIT to MainThreadId.
    LONG Unlock() override;

    // The command-line parameters without the program's path, read anew on
    // every call: the process's own unless set with SetParameters.
    std::vector<std::string> Parameters() const;
    void SetParameters(std::vector<std::string> params);

    // The eight registry entries, RegisterTypeLib and the neutral-locale entry,
    // or their removal (the type library stays registered). The registrar of
    // the object map's TBusServer entry.
    HRESULT UpdateRegistry(bool doRegister);
    // The module path as registered (short form when it holds white space).
    std::string RegistryModulePath() const;

    DWORD MainThreadId = 0;
    bool IsExeServer = true;
    bool InitProcRan = false;
    bool KeepRunning = true;
    bool ComInitialized = false;

    // Seams: the question box and the process exit of a registration run.
    std::function<int(const char* text, const char* caption, UINT type)> AskUser;
    std::function<void(int code)> ExitProcessFn;

private:
    bool paramsSet_ = false;
    std::vector<std::string> params_;
};

// The object map of this server: TBusServer, then the end marker.
ObjectMapEntry* TarnockObjectMap();
