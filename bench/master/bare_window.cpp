// bare_window: the yardstick for Tarnock.exe's start-up. The same main window
// (size, frame, menu, picture and the controls of the four station panels,
// as master/resources/forms/IO_Form.form lays them out) and the same start-up box,
// written straight on Win32: no form layer, no COM. Start-up work that
// Tarnock.exe does beyond this is the cost of our own layers, of the server
// registration and of COM.
//
//   bare_window [/ClassObject]
//
// /ClassObject first does what COM charges any local server before its
// window: COM initialised for the thread, a class object registered (a
// class of its own, which no client asks for).
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include <cstdio>
#include <initializer_list>

namespace {

HINSTANCE g_inst;
HFONT g_font;
int g_nextId = 1000;

HWND Child(HWND parent, const char* cls, const char* text, DWORD style, int x, int y, int w, int h,
           DWORD exStyle = 0)
{
    HWND c = CreateWindowExA(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(g_nextId++)), g_inst, nullptr);
    SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(g_font), FALSE);
    return c;
}

// One station panel: eight input labels, eight output boxes, two LCD lines,
// the output value, the station label, its button and up/down.
void Panel(HWND form, int left, int top)
{
    HWND box = Child(form, "BUTTON", "Station: --", BS_GROUPBOX | WS_CLIPCHILDREN, left, top, 337, 153,
                     WS_EX_CONTROLPARENT);
    char text[8];
    for (int bit = 0; bit < 8; ++bit) {
        std::snprintf(text, sizeof text, "I%d=", bit);
        Child(box, "STATIC", text, SS_LEFT, 8 + 40 * bit, 16, 17, 16);
    }
    for (int bit = 0; bit < 8; ++bit) {
        std::snprintf(text, sizeof text, "O%d", bit);
        Child(box, "BUTTON", text, BS_CHECKBOX | WS_TABSTOP, 8 + 40 * bit, 40, 40, 17);
    }
    for (int line = 0; line < 2; ++line) {
        HWND edit = Child(box, "EDIT", line == 0 ? "Line 1:" : "Line 2:", ES_AUTOHSCROLL | WS_TABSTOP,
                          8 + 168 * line, 64, 150, 24, WS_EX_CLIENTEDGE);
        SendMessageA(edit, EM_SETLIMITTEXT, 20, 0);
    }
    Child(box, "STATIC", "Outbyte", SS_LEFT, 8, 96, 46, 16);
    Child(box, "STATIC", "0", SS_LEFT, 72, 96, 8, 16);
    Child(box, "STATIC", "X", SS_LEFT, 16, 124, 8, 16);
    Child(box, "BUTTON", "Set station", BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, 48, 120, 73, 25);
    HWND updown = Child(box, UPDOWN_CLASSA, "", UDS_ARROWKEYS, 120, 120, 25, 25);
    SendMessageA(updown, UDM_SETRANGE32, 0, 63);
    Child(box, "STATIC", "0", SS_LEFT, 152, 122, 8, 16);
}

HMENU Popup(HMENU bar, const char* caption)
{
    HMENU sub = CreatePopupMenu();
    AppendMenuA(bar, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub), caption);
    return sub;
}

HMENU MainMenu()
{
    UINT id = 1;
    HMENU bar = CreateMenu();
    HMENU bus = Popup(bar, "&Bus");
    AppendMenuA(bus, MF_STRING, id++, "&Run");
    AppendMenuA(bus, MF_STRING | MF_GRAYED, id++, "Sto&p");
    AppendMenuA(bus, MF_STRING, id++, "E&xit");
    HMENU ports = Popup(bar, "&Ports");
    AppendMenuA(ports, MF_STRING, id++, "&Open port");
    AppendMenuA(ports, MF_SEPARATOR, 0, nullptr);
    HMENU select = Popup(ports, "&Select port");
    for (const char* com : {"Com1", "Com&2", "Com&3", "Com&4"})
        AppendMenuA(select, MF_STRING, id++, com);
    CheckMenuRadioItem(select, 0, 3, 1, MF_BYPOSITION);
    HMENU options = Popup(bar, "Options");
    AppendMenuA(options, MF_STRING, id++, "Server mode");
    AppendMenuA(options, MF_STRING, id++, "Normal mode");
    HMENU help = Popup(bar, "Help");
    AppendMenuA(help, MF_STRING, id++, "&Contents");
    AppendMenuA(help, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(help, MF_STRING, id++, "&About");
    return bar;
}

// {FBA1FFE9-B6FA-4BA0-9BBF-2880112A5531}
const CLSID CLSID_BareWindowObject = {0xfba1ffe9, 0xb6fa, 0x4ba0, {0x9b, 0xbf, 0x28, 0x80, 0x11, 0x2a, 0x55, 0x31}};

// A class object that makes nothing: only its registration is measured.
class NoObjects : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory) ? this : nullptr;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown*, REFIID, void** ppv) override
    {
        if (ppv)
            *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

LRESULT CALLBACK FormProc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(h, msg, w, l);
}

}  // namespace

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR, int)
{
    g_inst = inst;
    NoObjects factory;
    DWORD cookie = 0;
    bool comInit = false, registered = false;
    for (int i = 1; i < __argc; ++i) {
        if (lstrcmpiA(__argv[i], "/ClassObject") == 0 && !comInit) {
            comInit = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
            registered = comInit && SUCCEEDED(CoRegisterClassObject(CLSID_BareWindowObject, &factory,
                                                                    CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie));
        }
    }
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_BAR_CLASSES | ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    g_font = CreateFontA(13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");

    WNDCLASSA wc = {};
    wc.lpfnWndProc = FormProc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hIcon = LoadIconA(inst, "MAINICON");
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = "BareForm";
    RegisterClassA(&wc);

    const int w = 696, h = 479;
    HWND form = CreateWindowExA(WS_EX_CONTROLPARENT, wc.lpszClassName, "VORLAN Master",
                                WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN,
                                (GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w,
                                h, nullptr, MainMenu(), inst, nullptr);
    if (!form)
        return 1;

    HWND image = Child(form, "STATIC", "", SS_BITMAP, 8, 8, 210, 90);
    SendMessageA(image, STM_SETIMAGE, IMAGE_BITMAP,
                 reinterpret_cast<LPARAM>(LoadImageA(inst, "IMAGE1", IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR)));
    SetWindowPos(image, nullptr, 0, 0, 210, 90, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Child(form, "STATIC", "Form mode", SS_CENTER, 240, 48, 150, 24);
    Child(form, "STATIC", "", SS_ETCHEDFRAME, 288, 8, 49, 33);
    HWND memo = Child(form, "EDIT", "Errors", ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL, 408, 0,
                      273, 97, WS_EX_CLIENTEDGE);
    SendMessageA(memo, EM_SETLIMITTEXT, 0, 0);
    Panel(form, 0, 104);
    Panel(form, 0, 256);
    Panel(form, 344, 256);
    Panel(form, 344, 104);
    HWND bar = Child(form, STATUSCLASSNAMEA, "", CCS_BOTTOM, 0, 0, 688, 21);
    int edges[] = {100, 250, 400, 550, -1};
    SendMessageA(bar, SB_SETPARTS, 5, reinterpret_cast<LPARAM>(edges));
    const char* texts[] = {"Port: COM2", "Init NOK", "Bus status: stop", "Cycle time : 00", "Normal mode"};
    for (int i = 0; i < 5; ++i)
        SendMessageA(bar, SB_SETTEXTA, i, reinterpret_cast<LPARAM>(texts[i]));
    SetTimer(form, 1, 1000, nullptr);

    const char* priority =
        SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS) ? "SetPriorityClass = true." : "SetPriorityClass = false.";
    char text[256];
    std::snprintf(text, sizeof text, "Tarnock  version 1.1 .\nDate: 5-3-2002.\nMade by: the VORLAN bus team\n\n%s",
                  priority);
    MessageBoxA(nullptr, text, "VORLAN Master", MB_OK | MB_TASKMODAL);

    ShowWindow(form, SW_SHOW);
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    if (registered)
        CoRevokeClassObject(cookie);
    if (comInit)
        CoUninitialize();
    return 0;
}
