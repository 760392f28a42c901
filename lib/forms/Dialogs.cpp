#include "forms/Dialogs.h"

namespace {

// A message box is as wide as its text and buttons; a longer caption would
// be cut off (Wine does not widen the box for it). A hook catches the box's
// creation and widens it once it has laid itself out, contents kept centred.
thread_local HHOOK boxHook = nullptr;
thread_local const std::string* boxCaption = nullptr;
thread_local WNDPROC boxProc = nullptr;

void WidenForCaption(HWND box, const std::string& caption)
{
    NONCLIENTMETRICSA ncm{};
    ncm.cbSize = sizeof ncm;
    if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0))
        return;
    HFONT font = CreateFontIndirectA(&ncm.lfCaptionFont);
    HDC dc = GetDC(box);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32A(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(box, dc);
    DeleteObject(font);

    // Caption text, the close button and the frames, with a little air.
    int need = size.cx + ncm.iCaptionWidth + 2 * GetSystemMetrics(SM_CXFIXEDFRAME) + 24;
    RECT r;
    GetWindowRect(box, &r);
    int grow = need - (r.right - r.left);
    if (grow <= 0)
        return;
    int shift = grow / 2;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT c;
        GetWindowRect(child, &c);
        MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&c), 2);
        SetWindowPos(child, nullptr, c.left + shift, c.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SetWindowPos(box, nullptr, r.left - shift, r.top, need, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Stands in front of the box's own procedure until its WM_INITDIALOG is done.
LRESULT CALLBACK BoxProc(HWND box, UINT msg, WPARAM w, LPARAM l)
{
    WNDPROC own = boxProc;
    LRESULT result = CallWindowProcW(own, box, msg, w, l);
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
        boxProc = nullptr;
        WidenForCaption(box, *boxCaption);
    }
    return result;
}

LRESULT CALLBACK BoxHookProc(int code, WPARAM w, LPARAM l)
{
    HHOOK hook = boxHook;
    if (code == HCBT_CREATEWND) {
        HWND h = reinterpret_cast<HWND>(w);
        char cls[16] = {};
        GetClassNameA(h, cls, sizeof cls);
        if (std::string(cls) == "#32770") {
            UnhookWindowsHookEx(boxHook);
            boxHook = nullptr;
            boxProc =
                reinterpret_cast<WNDPROC>(SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(BoxProc)));
        }
    }
    return CallNextHookEx(hook, code, w, l);
}

class SystemDialogs : public TDialogService {
public:
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override
    {
        HWND owner = GetActiveWindow();
        if (!owner && Application->MainForm() && IsWindowVisible(Application->MainForm()->Handle()))
            owner = Application->MainForm()->Handle();
        if (!owner)
            flags |= MB_TASKMODAL;
        // The hook goes at the box's creation; one box at a time is widened.
        if (!boxHook) {
            boxCaption = &caption;
            boxHook = SetWindowsHookExA(WH_CBT, BoxHookProc, nullptr, GetCurrentThreadId());
        }
        int result = ::MessageBoxA(owner, text.c_str(), caption.c_str(), flags);
        if (boxHook && boxCaption == &caption) {
            UnhookWindowsHookEx(boxHook);
            boxHook = nullptr;
        }
        return result;
    }
};

SystemDialogs systemDialogs;
TDialogService* dialogService = &systemDialogs;

}  // namespace

TDialogService* SetDialogService(TDialogService* s)
{
    TDialogService* old = dialogService == &systemDialogs ? nullptr : dialogService;
    dialogService = s ? s : &systemDialogs;
    return old;
}

TDialogService& VclDialogService()
{
    return *dialogService;
}

void ShowMessage(const std::string& text)
{
    Application->MessageBox(text, Application->Title(), MB_OK);
}

int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons)
{
    unsigned flags = 0;
    switch (type) {
    case mtWarning:
        flags |= MB_ICONWARNING;
        break;
    case mtError:
        flags |= MB_ICONERROR;
        break;
    case mtInformation:
        flags |= MB_ICONINFORMATION;
        break;
    case mtConfirmation:
        flags |= MB_ICONQUESTION;
        break;
    case mtCustom:
        break;
    }
    switch (buttons) {
    case mbOK:
        flags |= MB_OK;
        break;
    case mbOKCancel:
        flags |= MB_OKCANCEL;
        break;
    case mbYesNo:
        flags |= MB_YESNO;
        break;
    case mbYesNoCancel:
        flags |= MB_YESNOCANCEL;
        break;
    }
    return Application->MessageBox(text, Application->Title(), flags);
}
