#include "forms/Controls.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "forms/Forms.h"

namespace {
// Test hook: the component's name as a global atom, so that a driver in
// another process can find a control by name (GlobalGetAtomNameA).
const char kNameProp[] = "VclName";
int nextControlId = 1000;

// Our controls by window handle, kept in the process: every message looks its
// control up, and a window property would cost a trip to the window server
// each time. Never freed: forms may still go at static destruction.
SRWLOCK controlsLock = SRWLOCK_INIT;
std::unordered_map<HWND, TControl*>& ControlsByHandle()
{
    static auto* map = new std::unordered_map<HWND, TControl*>;
    return *map;
}
}  // namespace

HBRUSH ColorBrush(TColor c)
{
    static std::map<COLORREF, HBRUSH> cache;
    COLORREF rgb = ColorToRGB(c);
    auto it = cache.find(rgb);
    if (it != cache.end())
        return it->second;
    HBRUSH b = CreateSolidBrush(rgb);
    cache[rgb] = b;
    return b;
}

const char* VclRegisterClass(const char* name, UINT style)
{
    static std::set<std::string> registered;
    if (registered.insert(name).second) {
        WNDCLASSA wc = {};
        wc.style = style;
        wc.lpfnWndProc = VclWindowProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.hIcon = LoadIconA(wc.hInstance, "MAINICON");
        if (!wc.hIcon)
            wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
        wc.lpszClassName = name;
        if (!RegisterClassA(&wc))
            throw Exception(std::string("cannot register the window class ") + name);
    }
    return registered.find(name)->c_str();
}

LRESULT CALLBACK VclWindowProc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    TControl* c = TControl::FromHandle(h);
    if (!c && msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(l);
        c = static_cast<TControl*>(cs->lpCreateParams);
        if (c)
            c->AttachHandle(h, false);
    }
    if (!c)
        return DefWindowProcA(h, msg, w, l);
    // A C++ exception must not unwind through the system's frames: report it
    // here, as the message loop would, and go on.
    try {
        return c->WndProc(msg, w, l);
    } catch (...) {
        if (msg == WM_NCDESTROY)
            c->DetachHandle();
        Application->HandleException();
        return 0;
    }
}

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl()
{
    DestroyHandle();
    for (TControl* child : controls_)
        child->parent_ = nullptr;
    if (parent_) {
        auto& v = parent_->controls_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
}

TControl* TControl::FromHandle(HWND h)
{
    if (!h)
        return nullptr;
    AcquireSRWLockShared(&controlsLock);
    const auto& map = ControlsByHandle();
    const auto it = map.find(h);
    TControl* c = it == map.end() ? nullptr : it->second;
    ReleaseSRWLockShared(&controlsLock);
    return c;
}

void TControl::SetParent(TControl* p)
{
    if (parent_) {
        auto& v = parent_->controls_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    parent_ = p;
    if (p)
        p->controls_.push_back(this);
}

void TControl::AttachHandle(HWND h, bool subclass)
{
    handle_ = h;
    AcquireSRWLockExclusive(&controlsLock);
    ControlsByHandle()[h] = this;
    ReleaseSRWLockExclusive(&controlsLock);
    if (!Name().empty())
        if (ATOM a = GlobalAddAtomA(Name().c_str()))
            ::SetPropA(h, kNameProp, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(a)));
    if (subclass)
        oldProc_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(VclWindowProc)));
}

void TControl::DetachHandle()
{
    if (!handle_)
        return;
    if (oldProc_)
        SetWindowLongPtrA(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(oldProc_));
    AcquireSRWLockExclusive(&controlsLock);
    ControlsByHandle().erase(handle_);
    ReleaseSRWLockExclusive(&controlsLock);
    if (ATOM a = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(::RemovePropA(handle_, kNameProp))))
        GlobalDeleteAtom(a);
    oldProc_ = nullptr;
    handle_ = nullptr;
}

void TControl::DestroyHandle()
{
    if (handle_)
        DestroyWindow(handle_);  // WM_NCDESTROY detaches this and every child
    DetachHandle();
}

void TControl::CreateParams(CreateParamsRec& p)
{
    p.x = left_;
    p.y = top_;
    p.w = width_;
    p.h = height_;
    if (visible_)
        p.style |= WS_VISIBLE;
    if (!enabled_)
        p.style |= WS_DISABLED;
    if (tabStop_)
        p.style |= WS_TABSTOP;
    if (parent_)
        p.parent = parent_->Handle();
}

void TControl::CreateHandle()
{
    if (handle_)
        return;
    CreateParamsRec p;
    CreateParams(p);
    if (!p.className)
        throw Exception("control " + Name() + " has no window class");
    HMENU id = nullptr;
    if (p.style & WS_CHILD)
        id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(nextControlId++));
    HWND h = CreateWindowExA(p.exStyle, p.className, caption_.c_str(), p.style, p.x, p.y, p.w, p.h, p.parent, id,
                             GetModuleHandleA(nullptr), p.param);
    if (!h)
        throw Exception("cannot create the window of " + Name() + " (error " + std::to_string(GetLastError()) +
                        ")");
    if (!handle_)
        AttachHandle(h, true);
    SendMessageA(h, WM_SETFONT, reinterpret_cast<WPARAM>(Font().Handle()), FALSE);
    AfterCreateHandle();
}

void TControl::Loaded()
{
    if (!parent_ || parent_->Handle())
        CreateHandle();
}

void TControl::ChildrenLoaded()
{
    // Tab order is the windows' z-order: first in tab order on top.
    std::vector<TControl*> ordered;
    for (TControl* c : controls_)
        if (c->tabOrder_ >= 0 && c->handle_)
            ordered.push_back(c);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const TControl* a, const TControl* b) { return a->tabOrder_ < b->tabOrder_; });
    for (TControl* c : ordered)
        SetWindowPos(c->handle_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

bool TControl::AddChild(TComponent* child)
{
    auto* c = dynamic_cast<TControl*>(child);
    if (!c || dynamic_cast<TForm*>(child))
        return false;
    c->SetParent(this);
    return true;
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    if (handle_)
        SetWindowPos(handle_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TControl::SetVisible(bool v)
{
    visible_ = v;
    if (handle_)
        ShowWindow(handle_, v ? SW_SHOWNA : SW_HIDE);
}

void TControl::SetEnabled(bool e)
{
    enabled_ = e;
    if (handle_)
        EnableWindow(handle_, e);
}

std::string TControl::Caption() const
{
    if (!handle_)
        return caption_;
    int n = GetWindowTextLengthA(handle_);
    std::string s(static_cast<size_t>(n) + 1, '\0');
    n = GetWindowTextA(handle_, &s[0], n + 1);
    s.resize(static_cast<size_t>(std::max(n, 0)));
    return s;
}

void TControl::SetCaption(const std::string& s)
{
    caption_ = s;
    if (handle_)
        SetWindowTextA(handle_, s.c_str());
    TextChanged();
}

TColor TControl::Color() const
{
    if (parentColor_ && parent_)
        return parent_->Color();
    return color_;
}

void TControl::SetColor(TColor c)
{
    color_ = c;
    parentColor_ = false;
    if (handle_)
        InvalidateRect(handle_, nullptr, TRUE);
}

const TFont& TControl::Font() const
{
    if (parentFont_ && parent_)
        return parent_->Font();
    return font_;
}

void TControl::SetFont(const TFont& f)
{
    font_ = f;
    parentFont_ = false;
    FontChanged();
}

void TControl::FontChanged()
{
    if (handle_) {
        SendMessageA(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(Font().Handle()), TRUE);
        InvalidateRect(handle_, nullptr, TRUE);
    }
    TextChanged();
    for (TControl* c : controls_)
        if (c->parentFont_)
            c->FontChanged();
}

bool TControl::SetProperty(const std::string& name, const TValue& v)
{
    if (name == "Left")
        left_ = v.AsInt();
    else if (name == "Top")
        top_ = v.AsInt();
    else if (name == "Width")
        width_ = v.AsInt();
    else if (name == "Height")
        height_ = v.AsInt();
    else if (name == "Caption")
        caption_ = v.AsString();
    else if (name == "Visible")
        visible_ = v.AsBool();
    else if (name == "Enabled")
        enabled_ = v.AsBool();
    else if (name == "TabOrder")
        tabOrder_ = v.AsInt();
    else if (name == "TabStop")
        tabStop_ = v.AsBool();
    else if (name == "Color") {
        color_ = v.AsColor();
        parentColor_ = false;
    } else if (name == "ParentColor") {
        parentColor_ = v.AsBool();
    } else if (name == "ParentFont") {
        parentFont_ = v.AsBool();
    } else if (name.compare(0, 5, "Font.") == 0) {
        if (parentFont_) {
            font_ = Font();
            parentFont_ = false;
        }
        const std::string field = name.substr(5);
        if (field == "Name")
            font_.Name = v.AsString();
        else if (field == "Height")
            font_.Height = v.AsInt();
        else if (field == "Color")
            font_.Color = v.AsColor();
        else if (field == "Style") {
            font_.Style = 0;
            for (const std::string& s : v.AsIdents()) {
                if (s == "fsBold")
                    font_.Style |= fsBold;
                else if (s == "fsItalic")
                    font_.Style |= fsItalic;
                else if (s == "fsUnderline")
                    font_.Style |= fsUnderline;
                else
                    throw EFormError("unknown font style " + s);
            }
        } else
            return false;
    } else
        return false;
    return true;
}

LRESULT TControl::DefaultProc(UINT msg, WPARAM w, LPARAM l)
{
    if (oldProc_)
        return CallWindowProcA(oldProc_, handle_, msg, w, l);
    return DefWindowProcA(handle_, msg, w, l);
}

LRESULT TControl::ColorControl(HDC dc, bool opaque)
{
    SetTextColor(dc, ColorToRGB(Font().Color));
    SetBkColor(dc, ColorToRGB(Color()));
    SetBkMode(dc, opaque ? OPAQUE : TRANSPARENT);
    return reinterpret_cast<LRESULT>(ColorBrush(Color()));
}

bool TControl::Reflected(UINT, WPARAM, LPARAM, LRESULT&)
{
    return false;
}

LRESULT TControl::WndProc(UINT msg, WPARAM w, LPARAM l)
{
    TControl* child = nullptr;
    switch (msg) {
    case WM_COMMAND:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_VSCROLL:
    case WM_HSCROLL:
        child = FromHandle(reinterpret_cast<HWND>(l));
        break;
    case WM_NOTIFY:
        if (l)
            child = FromHandle(reinterpret_cast<NMHDR*>(l)->hwndFrom);
        break;
    case WM_NCDESTROY: {
        LRESULT r = DefaultProc(msg, w, l);
        DetachHandle();
        return r;
    }
    default:
        break;
    }
    if (child && child != this) {
        LRESULT r = 0;
        if (child->Reflected(msg, w, l, r))
            return r;
    }
    return DefaultProc(msg, w, l);
}
