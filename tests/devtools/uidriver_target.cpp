// The window uidriver.exe is tested against: a form with the hooks the form
// layer gives (the "VclName" atom on every control, the two registered menu
// messages) and controls whose handlers leave visible traces in labels and
// the status bar, so the test sees what each driver command really did.
//
//   uidriver_target [--startup-box] TITLE
// --startup-box: a message box before the form exists, as at the program's
// start-up. Closing the form asks with a box first ("Closing").
#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const char kClass[] = "UiDriverTarget";

enum : int {
    idInit = 101,
    idRun,
    idExit,
    idCom1 = 111,
    idCom2,
    idCom3,
    idButton1 = 201,
    idButton2,
    idButton3,
    idCheckBox1,
    idEdit1,
    idUpDown1,
    idStatusBar1,
};

HWND form, label1, label2, label3, label4, checkBox1, statusBar;
HMENU menu;
UINT msgByName, msgState;
int clicks = 0;
std::string keys;
bool swallowChar = false;
WNDPROC editProc, groupProc;
std::vector<HWND> named;

const struct {
    const char* name;
    int id;
} menuItems[] = {
    {"Init1", idInit}, {"Run1", idRun}, {"Exit1", idExit}, {"Com1", idCom1}, {"Com2", idCom2}, {"Com3", idCom3},
};

void Name(HWND h, const char* name)
{
    SetPropA(h, "VclName", reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(GlobalAddAtomA(name))));
    named.push_back(h);
}

HWND Make(const char* cls, const char* name, const char* text, DWORD style, int x, int y, int w, int h,
          HWND parent, int id)
{
    HWND c = CreateWindowExA(0, cls, text, WS_CHILD | style, x, y, w, h, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
    Name(c, name);
    return c;
}

void SetLabel(HWND h, const std::string& s)
{
    SetWindowTextA(h, s.c_str());
}

// Like the form layer's edit: a key-down handler that swallows Backspace,
// together with the character TranslateMessage made of it.
LRESULT CALLBACK EditProc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == WM_KEYDOWN) {
        keys += (keys.empty() ? "" : ",") + std::to_string(w);
        SetLabel(label3, "keys=" + keys);
        swallowChar = w == VK_BACK;
        if (swallowChar)
            return 0;
    } else if (msg == WM_CHAR && swallowChar) {
        swallowChar = false;
        return 0;
    }
    return CallWindowProcA(editProc, h, msg, w, l);
}

// Notifications of the controls inside the group box go to the form.
LRESULT CALLBACK GroupProc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == WM_COMMAND || msg == WM_NOTIFY || msg == WM_VSCROLL)
        return SendMessageA(form, msg, w, l);
    return CallWindowProcA(groupProc, h, msg, w, l);
}

void Command(int id)
{
    switch (id) {
    case idInit:
        EnableMenuItem(menu, idRun, MF_BYCOMMAND | MF_ENABLED);
        SendMessageA(statusBar, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>("Port open"));
        break;
    case idRun:
        CheckMenuItem(menu, idRun, MF_BYCOMMAND | MF_CHECKED);
        SendMessageA(statusBar, SB_SETTEXTA, 1, reinterpret_cast<LPARAM>("Running"));
        break;
    case idExit:
        PostMessageA(form, WM_CLOSE, 0, 0);
        break;
    case idCom1:
    case idCom2:
    case idCom3:
        CheckMenuRadioItem(menu, idCom1, idCom3, id, MF_BYCOMMAND);
        break;
    case idButton1: {
        int r = MessageBoxA(form, "Line one\nLine two\\three", "Target box", MB_OK | MB_ICONINFORMATION);
        SetLabel(label1, "result=" + std::to_string(r));
        break;
    }
    case idButton2: {
        int r = MessageBoxA(form, "Save?", "Question", MB_YESNOCANCEL | MB_ICONQUESTION);
        SetLabel(label1, "result=" + std::to_string(r));
        break;
    }
    case idButton3:
        SetLabel(label1, "disabled button ran");
        break;
    case idCheckBox1:
        ++clicks;
        SetLabel(label2, "O0=" + std::to_string(SendMessageA(checkBox1, BM_GETCHECK, 0, 0)) +
                             " clicks=" + std::to_string(clicks));
        break;
    }
}

LRESULT CALLBACK FormProc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == msgByName && msgByName) {
        char name[256] = "";
        if (!GlobalGetAtomNameA(static_cast<ATOM>(w), name, sizeof name))
            return 0;
        for (const auto& item : menuItems)
            if (_stricmp(item.name, name) == 0)
                return item.id;
        return 0;
    }
    if (msg == msgState && msgState) {
        UINT s = GetMenuState(menu, static_cast<UINT>(w), MF_BYCOMMAND);
        if (s == static_cast<UINT>(-1))
            return 0;
        return 1 | ((s & (MF_GRAYED | MF_DISABLED)) ? 0 : 2) | ((s & MF_CHECKED) ? 4 : 0);
    }
    switch (msg) {
    case WM_COMMAND:
        if (HIWORD(w) == 0 || HIWORD(w) == BN_CLICKED)
            Command(LOWORD(w));
        return 0;
    case WM_VSCROLL:
        if (LOWORD(w) == SB_THUMBPOSITION)
            SetLabel(label4, "pos=" + std::to_string(static_cast<short>(HIWORD(w))));
        return 0;
    case WM_SIZE:
        SendMessageA(statusBar, WM_SIZE, 0, 0);
        return 0;
    case WM_CLOSE:
        if (MessageBoxA(h, "Closing", "Target", MB_OKCANCEL) == IDOK)
            DestroyWindow(h);
        return 0;
    case WM_DESTROY:
        // The atoms are global: they outlive the process unless deleted.
        for (HWND c : named)
            GlobalDeleteAtom(static_cast<ATOM>(reinterpret_cast<UINT_PTR>(RemovePropA(c, "VclName"))));
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(h, msg, w, l);
}

HMENU BuildMenu()
{
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenuA(file, MF_STRING, idInit, "&Init");
    AppendMenuA(file, MF_STRING | MF_GRAYED, idRun, "&Run");
    AppendMenuA(file, MF_STRING, idExit, "E&xit");
    HMENU port = CreatePopupMenu();
    AppendMenuA(port, MF_STRING, idCom1, "COM&1");
    AppendMenuA(port, MF_STRING, idCom2, "COM&2");
    AppendMenuA(port, MF_STRING, idCom3, "COM&3");
    CheckMenuRadioItem(port, idCom1, idCom3, idCom1, MF_BYCOMMAND);
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(port), "&Port");
    return bar;
}

void BuildForm(const char* title)
{
    HINSTANCE inst = GetModuleHandleA(nullptr);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = FormProc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClass;
    RegisterClassA(&wc);
    menu = BuildMenu();
    form = CreateWindowExA(0, kClass, title, WS_OVERLAPPEDWINDOW, 100, 100, 420, 300, nullptr, menu, inst, nullptr);
    Name(form, "Form1");

    Make("BUTTON", "Button1", "Show box", WS_VISIBLE | BS_PUSHBUTTON, 8, 8, 90, 24, form, idButton1);
    Make("BUTTON", "Button2", "Ask", WS_VISIBLE | BS_PUSHBUTTON, 104, 8, 90, 24, form, idButton2);
    Make("BUTTON", "Button3", "Disabled", WS_VISIBLE | WS_DISABLED | BS_PUSHBUTTON, 200, 8, 90, 24, form,
         idButton3);
    HWND group = Make("BUTTON", "GroupBox1", "Outputs", WS_VISIBLE | BS_GROUPBOX, 8, 40, 180, 60, form, 0);
    groupProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(group, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GroupProc)));
    checkBox1 = Make("BUTTON", "CheckBox1", "O0", WS_VISIBLE | BS_AUTOCHECKBOX, 8, 20, 60, 20, group, idCheckBox1);
    HWND edit = Make("EDIT", "Edit1", "", WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 200, 40, 120, 22, form, idEdit1);
    SendMessageA(edit, EM_LIMITTEXT, 5, 0);
    editProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(EditProc)));
    HWND updown = Make(UPDOWN_CLASSA, "UpDown1", "", WS_VISIBLE, 330, 40, 17, 30, form, idUpDown1);
    SendMessageA(updown, UDM_SETRANGE32, 0, 63);
    SendMessageA(updown, UDM_SETPOS32, 0, 0);
    label1 = Make("STATIC", "Label1", "ready", WS_VISIBLE, 8, 110, 180, 16, form, 0);
    label2 = Make("STATIC", "Label2", "O0=0 clicks=0", WS_VISIBLE, 8, 130, 180, 16, form, 0);
    label3 = Make("STATIC", "Label3", "keys=", WS_VISIBLE, 8, 150, 300, 16, form, 0);
    label4 = Make("STATIC", "Label4", "pos=0", WS_VISIBLE, 200, 110, 100, 16, form, 0);
    Make("STATIC", "Label5", "hidden", 0, 200, 130, 100, 16, form, 0);
    statusBar = Make(STATUSCLASSNAMEA, "StatusBar1", "", WS_VISIBLE, 0, 0, 0, 0, form, idStatusBar1);
    int parts[3] = {120, 240, -1};
    SendMessageA(statusBar, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(parts));
    SendMessageA(statusBar, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>("Port closed"));
    SendMessageA(statusBar, SB_SETTEXTA, 2, reinterpret_cast<LPARAM>("Panel three"));
    ShowWindow(form, SW_SHOW);
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_BAR_CLASSES | ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&icc);
    msgByName = RegisterWindowMessageA("Vcl.MenuItemByName");
    msgState = RegisterWindowMessageA("Vcl.MenuItemState");

    std::string title = "uidriver target";
    for (int i = 1; i < __argc; ++i) {
        if (std::strcmp(__argv[i], "--startup-box") == 0)
            MessageBoxA(nullptr, "Starting\nsecond line", "Target start", MB_OK);
        else
            title = __argv[i];
    }
    BuildForm(title.c_str());
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    return 0;
}
