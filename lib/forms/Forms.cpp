#include "forms/Forms.h"

#include <algorithm>

#include "forms/ComCtrls.h"
#include "forms/ExtCtrls.h"
#include "forms/Menus.h"

void VclInitCommonControls();
void VclBuildForm(TForm& form, const std::string& text);
bool VclSyncMessage(UINT msg, WPARAM w, LPARAM l);  // WindowThread.cpp
TDialogService& VclDialogService();                 // Dialogs.cpp

namespace {

// Messages of the application's helper window.
constexpr UINT WM_VCL_POST = WM_APP + 0x101;

TApplication theApplication;

}  // namespace

TApplication* Application = &theApplication;
void (*InitProc)() = nullptr;

void AddTerminateProc(TTerminateProc p)
{
    Application->AddTerminateProc(p);
}

// --------------------------------------------------------------------- TForm

TForm::TForm(TComponent* owner) : TControl(owner)
{
    visible_ = false;
    parentColor_ = false;
    parentFont_ = false;
    color_ = clBtnFace;
}

TForm::~TForm()
{
    DestroyHandle();
    DestroyComponents();
    Application->FormDestroyed(this);
}

void TForm::BeforeDestruction()
{
    if (destroying_)
        return;
    destroying_ = true;
    if (OnDestroy) {
        try {
            OnDestroy(this);
        } catch (...) {
            Application->HandleException();
        }
    }
    DestroyHandle();
}

void TForm::InitForm(const std::string& resourceName)
{
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC res = FindResourceA(module, resourceName.c_str(), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    if (!res)
        throw EResNotFound("form resource " + resourceName + " not found");
    HGLOBAL data = LoadResource(module, res);
    const char* text = static_cast<const char*>(LockResource(data));
    DWORD size = SizeofResource(module, res);
    if (!text)
        throw EResNotFound("form resource " + resourceName + " cannot be loaded");
    InitFormFromText(std::string(text, size));
}

void TForm::InitFormFromText(const std::string& text)
{
    VclBuildForm(*this, text);
    if (auto assign = Application->TakePendingRef())
        assign(this);
    if (OnCreate) {
        try {
            OnCreate(this);
        } catch (...) {
            Application->HandleException();
        }
    }
    if (visible_)
        SetVisible(true);
}

bool TForm::SetProperty(const std::string& name, const TValue& v)
{
    if (name == "ClientWidth")
        clientWidth_ = v.AsInt();
    else if (name == "ClientHeight")
        clientHeight_ = v.AsInt();
    else if (name == "Menu")
        menuName_ = v.AsIdent();
    else if (name == "BorderStyle") {
        const std::string& s = v.AsIdent();
        if (s == "bsNone")
            borderStyle_ = bsNone;
        else if (s == "bsSingle")
            borderStyle_ = bsSingle;
        else if (s == "bsSizeable")
            borderStyle_ = bsSizeable;
        else if (s == "bsDialog")
            borderStyle_ = bsDialog;
        else
            throw EFormError("unknown border style " + s);
    } else if (name == "BorderIcons") {
        borderIcons_ = 0;
        for (const std::string& s : v.AsIdents()) {
            if (s == "biSystemMenu")
                borderIcons_ |= biSystemMenu;
            else if (s == "biMinimize")
                borderIcons_ |= biMinimize;
            else if (s == "biMaximize")
                borderIcons_ |= biMaximize;
            else
                throw EFormError("unknown border icon " + s);
        }
    } else if (name == "Position") {
        const std::string& s = v.AsIdent();
        if (s == "poDesigned")
            position_ = poDesigned;
        else if (s == "poScreenCenter")
            position_ = poScreenCenter;
        else
            throw EFormError("unknown position " + s);
    } else
        return TControl::SetProperty(name, v);
    return true;
}

bool TForm::SetEvent(const std::string& name, const THandler& h)
{
    if (name == "OnCreate")
        OnCreate = HandlerAs<TNotifyEvent>(h, name);
    else if (name == "OnDestroy")
        OnDestroy = HandlerAs<TNotifyEvent>(h, name);
    else if (name == "OnCloseQuery")
        OnCloseQuery = HandlerAs<TCloseQueryEvent>(h, name);
    else
        return false;
    return true;
}

bool TForm::AddChild(TComponent* child)
{
    // Besides controls, a form holds its menu and its timers.
    if (dynamic_cast<TMainMenu*>(child) || dynamic_cast<TTimer*>(child))
        return true;
    return TControl::AddChild(child);
}

void TForm::CreateParams(CreateParamsRec& p)
{
    TControl::CreateParams(p);
    p.className = VclRegisterClass(formClass_.empty() ? "TForm" : formClass_.c_str());
    p.param = this;
    p.style = WS_CLIPCHILDREN;
    p.exStyle = WS_EX_CONTROLPARENT;
    switch (borderStyle_) {
    case bsNone:
        p.style |= WS_POPUP;
        break;
    case bsSingle:
        p.style |= WS_CAPTION | WS_BORDER;
        break;
    case bsSizeable:
        p.style |= WS_CAPTION | WS_THICKFRAME;
        break;
    case bsDialog:
        p.style |= WS_POPUP | WS_CAPTION | DS_MODALFRAME;
        p.exStyle |= WS_EX_DLGMODALFRAME;
        break;
    }
    if (borderStyle_ != bsNone) {
        if (borderIcons_ & biSystemMenu)
            p.style |= WS_SYSMENU;
        if (borderStyle_ != bsDialog && (borderIcons_ & biMinimize))
            p.style |= WS_MINIMIZEBOX;
        if (borderStyle_ != bsDialog && (borderIcons_ & biMaximize))
            p.style |= WS_MAXIMIZEBOX;
    }
    if (!enabled_)
        p.style |= WS_DISABLED;
    if (clientWidth_ >= 0 && clientHeight_ >= 0) {
        RECT r = {0, 0, clientWidth_, clientHeight_};
        AdjustWindowRectEx(&r, p.style, !menuName_.empty(), p.exStyle);
        width_ = r.right - r.left;
        height_ = r.bottom - r.top;
    }
    p.w = width_;
    p.h = height_;
    if (position_ == poScreenCenter) {
        left_ = (GetSystemMetrics(SM_CXSCREEN) - width_) / 2;
        top_ = (GetSystemMetrics(SM_CYSCREEN) - height_) / 2;
    }
    p.x = left_;
    p.y = top_;
    // Dialogs stay above the main form.
    TForm* main = Application->MainForm();
    p.parent = (main && main != this && main->HandleAllocated()) ? main->Handle() : nullptr;
}

int TForm::ClientWidth() const
{
    RECT r = {};
    if (HandleAllocated())
        GetClientRect(Handle(), &r);
    return r.right;
}

int TForm::ClientHeight() const
{
    RECT r = {};
    if (HandleAllocated())
        GetClientRect(Handle(), &r);
    return r.bottom;
}

void TForm::SetVisible(bool v)
{
    visible_ = v;
    if (HandleAllocated())
        ShowWindow(Handle(), v ? SW_SHOW : SW_HIDE);
}

void TForm::RegisterTimer(UINT_PTR id, TTimer* t)
{
    timers_[id] = t;
}

void TForm::UnregisterTimer(UINT_PTR id)
{
    timers_.erase(id);
}

bool TForm::CloseQuery()
{
    bool canClose = true;
    if (OnCloseQuery)
        OnCloseQuery(this, canClose);
    return canClose;
}

void TForm::Close()
{
    if (!CloseQuery())
        return;
    if (modal_) {
        if (modalResult_ == mrNone)
            modalResult_ = mrCancel;
        return;
    }
    if (Application->MainForm() == this)
        Application->Terminate();
    else
        Hide();
}

namespace {
struct DisableCtx {
    HWND keep;
    std::vector<HWND> disabled;
};

BOOL CALLBACK DisableOne(HWND h, LPARAM l)
{
    auto* ctx = reinterpret_cast<DisableCtx*>(l);
    if (h != ctx->keep && IsWindowVisible(h) && IsWindowEnabled(h) && h != Application->SyncWindow()) {
        EnableWindow(h, FALSE);
        ctx->disabled.push_back(h);
    }
    return TRUE;
}
}  // namespace

int TForm::ShowModal()
{
    if (modal_ || !HandleAllocated())
        throw Exception("cannot show " + Name() + " modally");
    HWND active = GetActiveWindow();
    DisableCtx ctx{Handle(), {}};
    EnumThreadWindows(GetCurrentThreadId(), DisableOne, reinterpret_cast<LPARAM>(&ctx));
    modal_ = true;
    modalResult_ = mrNone;
    auto restore = [&] {
        // Enable the others before hiding, so that activation returns to them.
        for (HWND h : ctx.disabled)
            if (IsWindow(h))
                EnableWindow(h, TRUE);
        if (HandleAllocated())
            SetVisible(false);
        modal_ = false;
        if (active && IsWindow(active))
            SetActiveWindow(active);
    };
    try {
        SetVisible(true);
        SetActiveWindow(Handle());
        while (modalResult_ == mrNone) {
            Application->HandleMessage();
            if (Application->Terminated() || !HandleAllocated())
                modalResult_ = mrCancel;
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return modalResult_;
}

namespace {
UINT MenuItemByNameMessage()
{
    static const UINT m = RegisterWindowMessageA("Vcl.MenuItemByName");
    return m;
}
UINT MenuItemStateMessage()
{
    static const UINT m = RegisterWindowMessageA("Vcl.MenuItemState");
    return m;
}
}  // namespace

LRESULT TForm::WndProc(UINT msg, WPARAM w, LPARAM l)
{
    if (msg == MenuItemByNameMessage() && msg != 0) {
        char name[256] = {};
        if (!GlobalGetAtomNameA(static_cast<ATOM>(w), name, sizeof name))
            return 0;
        auto* item = dynamic_cast<TMenuItem*>(FindComponent(name));
        return item ? static_cast<LRESULT>(item->Command()) : 0;
    }
    if (msg == MenuItemStateMessage() && msg != 0) {
        TMenuItem* item = menu_ ? menu_->FindCommand(static_cast<UINT>(w)) : nullptr;
        if (!item || item == menu_)
            return 0;
        return 1 | (item->EffectiveEnabled() ? 2 : 0) | (item->Checked() ? 4 : 0);
    }
    switch (msg) {
    case WM_CLOSE:
        Close();
        return 0;
    case WM_QUERYENDSESSION:
        // Shut-down or log-off: the main form agrees only if its close query
        // and every terminate procedure agree.
        if (Application && Application->MainForm() == this)
            return CloseQuery() && Application->CallTerminateProcs();
        return TRUE;
    case WM_COMMAND:
        if (l == 0 && HIWORD(w) == 0 && menu_) {
            menu_->DispatchCommand(LOWORD(w));
            return 0;
        }
        break;
    case WM_TIMER: {
        auto it = timers_.find(static_cast<UINT_PTR>(w));
        if (it != timers_.end()) {
            it->second->Tick();
            return 0;
        }
        break;
    }
    case WM_ERASEBKGND: {
        RECT r;
        GetClientRect(Handle(), &r);
        FillRect(reinterpret_cast<HDC>(w), &r, ColorBrush(Color()));
        return 1;
    }
    case WM_SIZE:
        for (int i = 0; i < ControlCount(); ++i)
            if (auto* bar = dynamic_cast<TStatusBar*>(Controls(i)))
                bar->ParentResized();
        break;
    case WM_DESTROY:
        // The menu belongs to TMainMenu, not to the window.
        if (menu_)
            SetMenu(Handle(), nullptr);
        for (auto& t : timers_)
            t.second->FormWindowGone();
        break;
    default:
        break;
    }
    return TControl::WndProc(msg, w, l);
}

// -------------------------------------------------------------- TApplication

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication()
{
    // Forms still here (a program that never ran its loop) go quietly.
    DestroyComponents();
    DiscardPosts();
    if (syncWnd_)
        DestroyWindow(syncWnd_);
}

void TApplication::Initialize()
{
    if (InitProc)
        InitProc();
    VclInitCommonControls();
    if (!syncWnd_) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = SyncProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "VclSyncWindow";
        RegisterClassA(&wc);
        syncWnd_ = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                                   nullptr);
        if (!syncWnd_)
            throw Exception("cannot create the window thread's helper window");
    }
}

LRESULT CALLBACK TApplication::SyncProc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == WM_VCL_POST) {
        std::unique_ptr<std::function<void()>> fn(reinterpret_cast<std::function<void()>*>(l));
        try {
            (*fn)();
        } catch (...) {
            Application->HandleException();
        }
        return 0;
    }
    if (VclSyncMessage(msg, w, l))
        return 0;
    return DefWindowProcA(h, msg, w, l);
}

void TApplication::Post(std::function<void()> fn)
{
    HWND wnd = syncWnd_;
    if (!wnd || !fn)
        return;
    auto* heap = new std::function<void()>(std::move(fn));
    if (!PostMessageA(wnd, WM_VCL_POST, 0, reinterpret_cast<LPARAM>(heap)))
        delete heap;
}

std::function<void(TForm*)> TApplication::TakePendingRef()
{
    std::function<void(TForm*)> f;
    f.swap(pendingRef_);
    return f;
}

void TApplication::FormCreated(TForm* f)
{
    forms_.push_back(f);
    if (!mainForm_)
        mainForm_ = f;
}

void TApplication::FormDestroyed(TForm* f)
{
    forms_.erase(std::remove(forms_.begin(), forms_.end(), f), forms_.end());
    if (mainForm_ == f)
        mainForm_ = nullptr;
}

bool TApplication::DispatchKey(MSG& m)
{
    // Tab and Shift+Tab move the focus between the controls of a form.
    if (m.message != WM_KEYDOWN || m.wParam != VK_TAB)
        return false;
    HWND top = GetAncestor(m.hwnd, GA_ROOT);
    TControl* form = TControl::FromHandle(top);
    if (!form || !dynamic_cast<TForm*>(form))
        return false;
    HWND next = GetNextDlgTabItem(top, m.hwnd, GetKeyState(VK_SHIFT) < 0);
    if (next)
        SetFocus(next);
    return true;
}

void TApplication::Dispatch(MSG& m)
{
    if (DispatchKey(m))
        return;
    TranslateMessage(&m);
    DispatchMessageA(&m);
}

void TApplication::HandleMessage()
{
    MSG m;
    BOOL r = GetMessageA(&m, nullptr, 0, 0);
    if (r <= 0) {
        terminated_ = true;
        return;
    }
    Dispatch(m);
}

void TApplication::ProcessMessages()
{
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            terminated_ = true;
            break;
        }
        Dispatch(m);
    }
}

void TApplication::Run()
{
    terminated_ = false;
    if (mainForm_ && !mainForm_->Visible())
        mainForm_->SetVisible(true);
    while (!terminated_ && mainForm_)
        HandleMessage();
    // As the class library's application does when it goes: newest form first.
    while (!forms_.empty())
        forms_.back()->Free();
    // Work posted for the windows that are gone must never run.
    DiscardPosts();
}

void TApplication::DiscardPosts()
{
    MSG m;
    while (syncWnd_ && PeekMessageA(&m, syncWnd_, WM_VCL_POST, WM_VCL_POST, PM_REMOVE))
        delete reinterpret_cast<std::function<void()>*>(m.lParam);
}

bool TApplication::CallTerminateProcs()
{
    for (TTerminateProc p : terminateProcs_)
        if (!p())
            return false;
    return true;
}

void TApplication::Terminate()
{
    if (CallTerminateProcs())
        PostQuitMessage(0);
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    return VclDialogService().MessageBox(text, caption, flags);
}

void TApplication::ShowException(const std::exception& e)
{
    std::string msg = e.what();
    if (!msg.empty() && msg.back() > '.')
        msg += '.';
    MessageBox(msg, title_, MB_OK | MB_ICONSTOP);
}

void TApplication::HandleException()
{
    try {
        throw;
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowException(Exception("Unknown exception"));
    }
}
