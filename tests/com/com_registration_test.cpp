// Registration and lifetime of the server module: the switches, the eight
// registry entries, unregistration, the quit rule, the terminate check, and a
// copy of this program installed under a path with a space, started by COM.
//
// Started with a server switch, this program acts as the server itself.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "engine/ServerRules.h"
#include "server/TBusServer.h"
#include "server/Tarnock_atl.h"
#include "com_test_support.h"

using namespace vorlan::engine;

TComModule ComModule;

namespace {

BusState g_serverImage;

int RunAsServer()
{
    g_serverImage.SetInitialValues();
    g_serverImage.Inputs[7] = -1; // what the client reads back
    SetTBusServerImage(&g_serverImage);
    ComModule.ServerInitProc();
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    SetTBusServerImage(nullptr);
    return 0;
}

const std::string kProgId = "Tarnock.TBusServer";

std::string ClassKey() { return "CLSID\\" + AtlGuidText(CLSID_TBusServer); }

bool KeyExists(const std::string& key)
{
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

std::vector<std::string> SubKeys(const std::string& key)
{
    std::vector<std::string> names;
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return names;
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD len = sizeof name;
        if (RegEnumKeyExA(k, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        std::string s(name, len);
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        names.push_back(s);
    }
    RegCloseKey(k);
    std::sort(names.begin(), names.end());
    return names;
}

std::string OwnPath()
{
    char p[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, p, MAX_PATH);
    return p;
}

std::string LibraryKey() { return "TypeLib\\" + AtlGuidText(LIBID_Tarnock) + "\\1.0"; }

// The eight entries as read back, in the order of the table.
std::vector<serverrules::RegistryEntry> ReadEntries()
{
    const std::string ck = ClassKey();
    const std::pair<std::string, std::string> where[] = {
        {ck, ""},
        {ck + "\\LocalServer32", ""},
        {ck + "\\LocalServer32", "ThreadingModel"},
        {kProgId, ""},
        {kProgId + "\\CLSID", ""},
        {ck + "\\ProgID", ""},
        {ck + "\\Version", ""},
        {ck + "\\Typelib", ""},
    };
    std::vector<serverrules::RegistryEntry> out;
    for (const auto& w : where) {
        std::string data = "<missing>";
        AtlRegGetString(HKEY_CLASSES_ROOT, w.first, w.second, data);
        out.push_back({w.first, w.second, data});
    }
    return out;
}

std::vector<serverrules::RegistryEntry> ExpectedEntries(const std::string& command)
{
    const std::string ck = ClassKey();
    const std::string classText = AtlGuidText(CLSID_TBusServer);
    return {
        {ck, "", "TBusServer Object"},
        {ck + "\\LocalServer32", "", command},
        {ck + "\\LocalServer32", "ThreadingModel", "Apartment"},
        {kProgId, "", "TBusServer Object"},
        {kProgId + "\\CLSID", "", classText},
        {ck + "\\ProgID", "", kProgId},
        {ck + "\\Version", "", "1.0"},
        {ck + "\\Typelib", "", AtlGuidText(LIBID_Tarnock)},
    };
}

void ExpectEntries(const std::vector<serverrules::RegistryEntry>& expected)
{
    const auto got = ReadEntries();
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(expected[i].key + " [" + expected[i].valueName + "]");
        EXPECT_EQ(got[i].data, expected[i].data);
    }
    // Nothing else under the class key: no InprocServer32, AppID or version-independent ProgID.
    EXPECT_EQ(SubKeys(ClassKey()), (std::vector<std::string>{"localserver32", "progid", "typelib", "version"}));
    EXPECT_EQ(SubKeys(kProgId), (std::vector<std::string>{"clsid"}));
}

class Registration : public ::testing::Test {
protected:
    void SetUp() override
    {
        exitCodes_.clear();
        ComModule.ExitProcessFn = [this](int code) { exitCodes_.push_back(code); };
        Start({"/unregserver"});
        ASSERT_FALSE(KeyExists(ClassKey()));
        exitCodes_.clear();
        ASSERT_EQ(OwnPath().find(' '), std::string::npos) << "this test wants a path without white space";
    }
    void TearDown() override
    {
        if (ComModule.KeepRunning)
            ComModule.RevokeClassObjects();
        ComModule.SetParameters({});
        ComModule.AskUser = nullptr;
    }
    void Start(std::vector<std::string> params)
    {
        ComModule.SetParameters(std::move(params));
        ComModule.ServerInitProc();
    }

    std::vector<int> exitCodes_;
};

TEST_F(Registration, RegServerInAnyCaseWritesTheEightEntriesAndExits)
{
    const std::vector<std::vector<std::string>> runs = {
        {"/regserver"}, {"-REGSERVER"}, {"/RegServer"}, {"/unregserver", "/regserver"}, {"-regserver", "-Automation"}};
    for (const auto& params : runs) {
        SCOPED_TRACE(params[0] + (params.size() > 1 ? " " + params[1] : ""));
        Start({"/unregserver"});
        exitCodes_.clear();
        Start(params);
        EXPECT_EQ(exitCodes_, std::vector<int>{0});
        EXPECT_FALSE(ComModule.KeepRunning);
        EXPECT_EQ(ComModule.MainThreadId, GetCurrentThreadId());
        ExpectEntries(ExpectedEntries(OwnPath() + " /Automation"));
        std::string path;
        EXPECT_TRUE(AtlRegGetString(HKEY_CLASSES_ROOT, LibraryKey() + "\\409\\" + TypeLibKind(), "", path));
        EXPECT_TRUE(AtlRegGetString(HKEY_CLASSES_ROOT, LibraryKey() + "\\0\\" + TypeLibKind(), "", path));
        EXPECT_EQ(path, OwnPath());
        EXPECT_TRUE(KeyExists("Interface\\" + AtlGuidText(IID_ITBusServer)));
    }
}

TEST_F(Registration, UnregServerRemovesTheClassAndProgIdAndLeavesTheLibrary)
{
    Start({"/regserver"});
    ASSERT_TRUE(KeyExists(ClassKey()));
    exitCodes_.clear();
    Start({"-UnRegServer"});
    EXPECT_EQ(exitCodes_, std::vector<int>{0});
    EXPECT_FALSE(KeyExists(ClassKey()));
    EXPECT_FALSE(KeyExists(kProgId));
    EXPECT_FALSE(KeyExists(LibraryKey() + "\\0"));
    EXPECT_TRUE(KeyExists(LibraryKey() + "\\409\\" + TypeLibKind()));

    // A second removal finds nothing and still ends quietly.
    exitCodes_.clear();
    Start({"/unregserver"});
    EXPECT_EQ(exitCodes_, std::vector<int>{0});
}

// Another build (the other word size, say) registered the library under the
// same neutral-locale key: unregistering this one leaves that alone.
TEST_F(Registration, UnregServerLeavesOtherEntriesUnderTheNeutralLocale)
{
    const std::string neutral = LibraryKey() + "\\0";
    const std::string other = neutral + "\\" + (sizeof(void*) == 8 ? "win32" : "win64");
    const struct {
        const char* what;
        std::string key, valueName;
    } foreign[] = {
        {"another build's platform key", other, ""},
        {"a value of the locale key itself", neutral, "Note"},
    };
    struct Cleanup {
        std::string key;
        ~Cleanup() { AtlRegDeleteTree(HKEY_CLASSES_ROOT, key); }
    } cleanup{neutral};
    for (const auto& f : foreign) {
        SCOPED_TRACE(f.what);
        Start({"/regserver"});
        ASSERT_EQ(AtlRegSetString(HKEY_CLASSES_ROOT, f.key, f.valueName, "C:\\other\\Tarnock.exe"), ERROR_SUCCESS);
        Start({"/unregserver"});
        EXPECT_FALSE(KeyExists(ClassKey()));
        EXPECT_FALSE(KeyExists(neutral + "\\" + TypeLibKind()));
        std::string data;
        EXPECT_TRUE(AtlRegGetString(HKEY_CLASSES_ROOT, f.key, f.valueName, data));
        EXPECT_EQ(data, "C:\\other\\Tarnock.exe");
        AtlRegDeleteTree(HKEY_CLASSES_ROOT, neutral);
    }
}

// The library is read from the module file: one that holds no type library
// must leave the registry as it was, written or removed.
TEST_F(Registration, WithoutALoadableTypeLibraryTheRegistryIsLeftAlone)
{
    const std::string neutral = LibraryKey() + "\\0";
    struct Restore {
        HINSTANCE instance = ComModule.TypeLibInstance;
        ~Restore() { ComModule.TypeLibInstance = instance; }
    } restore;
    const HINSTANCE noLibrary = GetModuleHandleA("kernel32.dll");
    ASSERT_NE(noLibrary, nullptr);

    const struct {
        const char* what;
        bool registeredBefore;
        HRESULT (*run)();
    } cases[] = {
        {"UpdateRegistry(true)", false, [] { return ComModule.UpdateRegistry(true); }},
        {"RegisterServer(true)", false, [] { return ComModule.RegisterServer(true); }},
        {"UpdateRegistry(false)", true, [] { return ComModule.UpdateRegistry(false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ComModule.TypeLibInstance = restore.instance;
        Start({c.registeredBefore ? "/regserver" : "/unregserver"});
        const auto before = ReadEntries();
        const bool neutralBefore = KeyExists(neutral);
        ASSERT_EQ(neutralBefore, c.registeredBefore);

        ComModule.TypeLibInstance = noLibrary;
        EXPECT_TRUE(FAILED(c.run()));
        const auto after = ReadEntries();
        for (std::size_t i = 0; i < after.size(); ++i)
            EXPECT_EQ(after[i].data, before[i].data) << after[i].key << " [" << after[i].valueName << "]";
        EXPECT_EQ(KeyExists(neutral), neutralBefore);
    }
}

TEST_F(Registration, OtherStartsServeAndOnlyAPlainStartRegisters)
{
    const struct {
        std::vector<std::string> params;
        bool registers;
    } cases[] = {
        {{"REGSERVER"}, true},
        {{}, true},
        {{"-Embedding"}, false},
        {{"/Automation", "-Embedding"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params.empty() ? std::string("(none)") : c.params[0]);
        Start({"/unregserver"});
        exitCodes_.clear();
        Start(c.params);
        EXPECT_TRUE(exitCodes_.empty());
        EXPECT_TRUE(ComModule.KeepRunning);
        EXPECT_EQ(KeyExists(ClassKey()), c.registers);

        // The class factory is registered with COM and serves this apartment.
        IClassFactory* cf = nullptr;
        ASSERT_EQ(CoGetClassObject(CLSID_TBusServer, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                                   reinterpret_cast<void**>(&cf)),
                  S_OK);
        cf->Release();
        EXPECT_EQ(ComModule.RevokeClassObjects(), S_OK);
        EXPECT_NE(ComModule.RevokeClassObjects(), S_OK); // nothing left to revoke
    }
}

bool TakeQuitMessage()
{
    MSG msg;
    bool quit = false;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message == WM_QUIT)
            quit = true;
    return quit;
}

TEST_F(Registration, LastLockGoneQuitsOnlyAnAutomationStart)
{
    const struct {
        std::vector<std::string> params;
        bool quits;
    } cases[] = {
        {{"/Automation", "-Embedding"}, true},
        {{"-AUTOMATION"}, true},
        {{"-Embedding"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params.empty() ? std::string("(none)") : c.params[0]);
        Start(c.params);
        ComModule.RevokeClassObjects();
        TakeQuitMessage();
        ASSERT_EQ(ComModule.GetLockCount(), 0);

        ObjectMapEntry& e = TarnockObjectMap()[0];
        IClassFactory* cf = nullptr;
        ASSERT_EQ(e.createClassObject(e.createInstance, IID_IClassFactory, reinterpret_cast<void**>(&cf)), S_OK);
        ITBusServer* a = nullptr;
        ITBusServer* b = nullptr;
        ASSERT_EQ(cf->CreateInstance(nullptr, IID_ITBusServer, reinterpret_cast<void**>(&a)), S_OK);
        ASSERT_EQ(cf->CreateInstance(nullptr, IID_ITBusServer, reinterpret_cast<void**>(&b)), S_OK);
        a->Release();
        EXPECT_FALSE(TakeQuitMessage()); // one object still lives
        b->Release();
        EXPECT_EQ(TakeQuitMessage(), c.quits);

        // A server lock counts the same way.
        cf->LockServer(TRUE);
        EXPECT_FALSE(TakeQuitMessage());
        cf->LockServer(FALSE);
        EXPECT_EQ(TakeQuitMessage(), c.quits);
        cf->Release();
        EXPECT_FALSE(TakeQuitMessage()); // the factory holds no lock
    }
}

TEST_F(Registration, TerminateCheckAsksOnlyWhileObjectsLive)
{
    Start({"-Embedding"});
    struct Asked {
        int calls = 0;
        std::string text, caption;
        UINT type = 0;
        int answer = IDNO;
    } asked;
    ComModule.AskUser = [&asked](const char* text, const char* caption, UINT type) {
        ++asked.calls;
        asked.text = text;
        asked.caption = caption;
        asked.type = type;
        return asked.answer;
    };
    EXPECT_TRUE(ComModule.ServerTerminateCheck());
    EXPECT_EQ(asked.calls, 0);

    ObjectMapEntry& e = TarnockObjectMap()[0];
    IUnknown* obj = nullptr;
    ASSERT_EQ(e.createInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&obj)), S_OK);
    EXPECT_FALSE(ComModule.ServerTerminateCheck());
    EXPECT_EQ(asked.calls, 1);
    EXPECT_EQ(asked.caption, "COM Server Warning");
    EXPECT_EQ(asked.text,
              "There are still active COM objects in this application.  One or more clients may have references "
              "to these objects, so manually closing this application may cause those client application(s) to "
              "fail.\r\n\r\nAre you sure you want to close this application?");
    EXPECT_EQ(asked.type, UINT(MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | MB_TASKMODAL));
    asked.answer = IDYES;
    EXPECT_TRUE(ComModule.ServerTerminateCheck());
    EXPECT_EQ(asked.calls, 2);
    obj->Release();
}

// ---- a copy installed under a path with a space, started by COM ----

DWORD RunAndWait(const std::string& exe, const std::string& args)
{
    std::string cmd = "\"" + exe + "\" " + args;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return 0xFFFFFFFF;
    DWORD code = 0xFFFFFFFE;
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

std::vector<DWORD> ProcessesNamed(const char* name)
{
    std::vector<DWORD> ids;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return ids;
    PROCESSENTRY32 pe = {};
    pe.dwSize = sizeof pe;
    for (BOOL ok = Process32First(snap, &pe); ok; ok = Process32Next(snap, &pe))
        if (lstrcmpiA(pe.szExeFile, name) == 0)
            ids.push_back(pe.th32ProcessID);
    CloseHandle(snap);
    return ids;
}

void EndStrays(const char* name)
{
    for (DWORD id : ProcessesNamed(name)) {
        HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
        if (h) {
            TerminateProcess(h, 1);
            WaitForSingleObject(h, 10000);
            CloseHandle(h);
        }
    }
}

TEST_F(Registration, CopyUnderPathWithSpaceRegistersShortFormAndServesEarlyBinding)
{
    char temp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    const std::string dir = std::string(temp) + "tarnock com test";
    CreateDirectoryA(dir.c_str(), nullptr);
    const std::string copy = dir + "\\com server.exe";
    ASSERT_TRUE(CopyFileA(OwnPath().c_str(), copy.c_str(), FALSE));
    char shortPath[MAX_PATH] = {};
    ASSERT_GT(GetShortPathNameA(copy.c_str(), shortPath, MAX_PATH), 0u);
    ASSERT_EQ(std::string(shortPath).find(' '), std::string::npos) << shortPath;
    const char* exeName = "com server.exe";
    EndStrays(exeName);

    // Whatever fails below: no server left running, no registration of the copy left behind.
    struct Cleanup {
        std::string copy, dir;
        const char* exeName;
        ~Cleanup()
        {
            EndStrays(exeName);
            RunAndWait(copy, "/unregserver");
            // Unregistration leaves the library registered; it would name a deleted file.
            UnRegisterTypeLib(LIBID_Tarnock, 1, 0, 0x409, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
            DeleteFileA(copy.c_str());
            RemoveDirectoryA(dir.c_str());
        }
    } cleanup{copy, dir, exeName};

    EXPECT_EQ(RunAndWait(copy, "/regserver"), 0u);
    ExpectEntries(ExpectedEntries(std::string(shortPath) + " /Automation"));

    // COM starts the copy with /Automation; early binding needs the type
    // library's marshaler, which finds the library under the neutral locale.
    ITBusServer* s = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_TBusServer, nullptr, CLSCTX_LOCAL_SERVER, IID_ITBusServer,
                                  reinterpret_cast<void**>(&s));
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(ProcessesNamed(exeName).size(), 1u);
    BSTR about = nullptr;
    EXPECT_EQ(s->About(&about), S_OK);
    EXPECT_STREQ(about, L"VORLAN COM server");
    SysFreeString(about);
    LONG v = 0;
    EXPECT_EQ(s->InputGet(7, &v), S_OK);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(s->OutputSet(5, 511), S_OK);
    EXPECT_EQ(s->OutputSet(64, 1), E_INVALIDARG);
    s->Release();

    // The last reference gone, the automation-started server quits by itself.
    bool gone = false;
    for (int i = 0; i < 300 && !gone; ++i) {
        gone = ProcessesNamed(exeName).empty();
        if (!gone)
            Sleep(100);
    }
    EXPECT_TRUE(gone);

    EXPECT_EQ(RunAndWait(copy, "-unregserver"), 0u);
    EXPECT_FALSE(KeyExists(ClassKey()));
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> params(argv + 1, argv + argc);
    if (serverrules::ChooseServerAction(params) != serverrules::ServerAction::RegisterAndServe)
        return RunAsServer();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
