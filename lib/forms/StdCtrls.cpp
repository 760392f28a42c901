#include "forms/StdCtrls.h"

namespace {

TShiftState CurrentShift()
{
    TShiftState s = 0;
    if (GetKeyState(VK_SHIFT) < 0)
        s |= ssShift;
    if (GetKeyState(VK_MENU) < 0)
        s |= ssAlt;
    if (GetKeyState(VK_CONTROL) < 0)
        s |= ssCtrl;
    return s;
}

bool EndsWithLineBreak(const std::string& s)
{
    return s.size() >= 2 && s.compare(s.size() - 2, 2, "\r\n") == 0;
}

}  // namespace

// -------------------------------------------------------------------- TLabel

TLabel::TLabel(TComponent* owner) : TControl(owner) {}

void TLabel::CreateParams(CreateParamsRec& p)
{
    if (autoSize_)
        AdjustSize();
    TControl::CreateParams(p);
    p.className = "STATIC";
    p.style |= alignment_ == taCenter ? SS_CENTER : alignment_ == taRightJustify ? SS_RIGHT : SS_LEFT;
}

void TLabel::AfterCreateHandle()
{
    if (autoSize_)
        AdjustSize();
}

void TLabel::TextChanged()
{
    if (autoSize_)
        AdjustSize();
}

namespace {
// A memory DC to measure on, deleted when it goes: taking the screen's DC
// costs a trip to the window server every time, a memory DC does not.
class MeasuringDC {
public:
    MeasuringDC() : dc_(CreateCompatibleDC(nullptr)) {}
    ~MeasuringDC()
    {
        if (dc_)
            DeleteDC(dc_);
    }
    MeasuringDC(const MeasuringDC&) = delete;
    MeasuringDC& operator=(const MeasuringDC&) = delete;
    HDC Get() const { return dc_; }

private:
    HDC dc_;
};
}  // namespace

void TLabel::AdjustSize()
{
    const MeasuringDC measuring;
    HDC dc = measuring.Get();
    if (!dc)
        return;  // nothing to measure on: the label keeps its size
    HGDIOBJ old = SelectObject(dc, Font().Handle());
    SIZE sz = {};
    GetTextExtentPoint32A(dc, caption_.c_str(), static_cast<int>(caption_.size()), &sz);
    TEXTMETRICA tm = {};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    int w = sz.cx;
    int h = tm.tmHeight;
    if (w != width_ || h != height_) {
        // Grows away from its aligned edge.
        int left = left_;
        if (alignment_ == taRightJustify)
            left = left_ + width_ - w;
        else if (alignment_ == taCenter)
            left = left_ + (width_ - w) / 2;
        SetBounds(left, top_, w, h);
    }
}

void TLabel::SetAlignment(TAlignment a)
{
    alignment_ = a;
    if (HandleAllocated()) {
        LONG_PTR style = GetWindowLongPtrA(Handle(), GWL_STYLE) & ~static_cast<LONG_PTR>(SS_TYPEMASK);
        style |= a == taCenter ? SS_CENTER : a == taRightJustify ? SS_RIGHT : SS_LEFT;
        SetWindowLongPtrA(Handle(), GWL_STYLE, style);
        InvalidateRect(Handle(), nullptr, TRUE);
    }
}

void TLabel::SetAutoSize(bool a)
{
    autoSize_ = a;
    if (a)
        AdjustSize();
}

bool TLabel::SetProperty(const std::string& name, const TValue& v)
{
    if (name == "Alignment") {
        const std::string& a = v.AsIdent();
        if (a == "taLeftJustify")
            alignment_ = taLeftJustify;
        else if (a == "taCenter")
            alignment_ = taCenter;
        else if (a == "taRightJustify")
            alignment_ = taRightJustify;
        else
            throw EFormError("unknown alignment " + a);
        return true;
    }
    if (name == "AutoSize") {
        autoSize_ = v.AsBool();
        return true;
    }
    return TControl::SetProperty(name, v);
}

bool TLabel::Reflected(UINT msg, WPARAM w, LPARAM, LRESULT& result)
{
    if (msg == WM_CTLCOLORSTATIC) {
        result = ColorControl(reinterpret_cast<HDC>(w), true);
        return true;
    }
    return false;
}

// ------------------------------------------------------------------- TButton

TButton::TButton(TComponent* owner) : TControl(owner)
{
    tabStop_ = true;
}

void TButton::CreateParams(CreateParamsRec& p)
{
    TControl::CreateParams(p);
    p.className = "BUTTON";
    p.style |= BS_PUSHBUTTON;
}

void TButton::Click()
{
    if (enabled_ && OnClick)
        OnClick(this);
}

bool TButton::SetEvent(const std::string& name, const THandler& h)
{
    if (name == "OnClick") {
        OnClick = HandlerAs<TNotifyEvent>(h, name);
        return true;
    }
    return false;
}

bool TButton::Reflected(UINT msg, WPARAM w, LPARAM, LRESULT& result)
{
    if (msg == WM_COMMAND && HIWORD(w) == BN_CLICKED) {
        Click();
        result = 0;
        return true;
    }
    return false;
}

// ----------------------------------------------------------------- TCheckBox

TCheckBox::TCheckBox(TComponent* owner) : TControl(owner)
{
    tabStop_ = true;
}

void TCheckBox::CreateParams(CreateParamsRec& p)
{
    TControl::CreateParams(p);
    p.className = "BUTTON";
    // Not BS_AUTOCHECKBOX: the state changes here, so that a click and a
    // program's change take the same path.
    p.style |= BS_CHECKBOX;
}

void TCheckBox::AfterCreateHandle()
{
    SendMessageA(Handle(), BM_SETCHECK, checked_ ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool TCheckBox::Checked() const
{
    if (HandleAllocated())
        return SendMessageA(Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED;
    return checked_;
}

void TCheckBox::SetChecked(bool c)
{
    if (Checked() == c)
        return;
    checked_ = c;
    if (HandleAllocated())
        SendMessageA(Handle(), BM_SETCHECK, c ? BST_CHECKED : BST_UNCHECKED, 0);
    if (OnClick)
        OnClick(this);
}

bool TCheckBox::SetProperty(const std::string& name, const TValue& v)
{
    if (name == "Checked") {
        checked_ = v.AsBool();
        return true;
    }
    return TControl::SetProperty(name, v);
}

bool TCheckBox::SetEvent(const std::string& name, const THandler& h)
{
    if (name == "OnClick") {
        OnClick = HandlerAs<TNotifyEvent>(h, name);
        return true;
    }
    return false;
}

bool TCheckBox::Reflected(UINT msg, WPARAM w, LPARAM, LRESULT& result)
{
    if (msg == WM_COMMAND && HIWORD(w) == BN_CLICKED) {
        if (enabled_)
            SetChecked(!Checked());
        result = 0;
        return true;
    }
    if (msg == WM_CTLCOLORSTATIC || msg == WM_CTLCOLORBTN) {
        result = ColorControl(reinterpret_cast<HDC>(w), true);
        return true;
    }
    return false;
}

// --------------------------------------------------------------------- TEdit

TEdit::TEdit(TComponent* owner) : TControl(owner)
{
    tabStop_ = true;
    parentColor_ = false;
    color_ = clWindow;
}

void TEdit::CreateParams(CreateParamsRec& p)
{
    TControl::CreateParams(p);
    p.className = "EDIT";
    p.style |= ES_AUTOHSCROLL;
    p.exStyle |= WS_EX_CLIENTEDGE;
}

void TEdit::AfterCreateHandle()
{
    SendMessageA(Handle(), EM_SETLIMITTEXT, static_cast<WPARAM>(maxLength_), 0);
}

void TEdit::SetMaxLength(int n)
{
    maxLength_ = n < 0 ? 0 : n;
    if (HandleAllocated())
        SendMessageA(Handle(), EM_SETLIMITTEXT, static_cast<WPARAM>(maxLength_), 0);
}

bool TEdit::SetProperty(const std::string& name, const TValue& v)
{
    if (name == "Text") {
        caption_ = v.AsString();
        return true;
    }
    if (name == "MaxLength") {
        maxLength_ = v.AsInt();
        return true;
    }
    return TControl::SetProperty(name, v);
}

bool TEdit::SetEvent(const std::string& name, const THandler& h)
{
    if (name == "OnKeyDown") {
        OnKeyDown = HandlerAs<TKeyEvent>(h, name);
        return true;
    }
    if (name == "OnChange") {
        OnChange = HandlerAs<TNotifyEvent>(h, name);
        return true;
    }
    return false;
}

bool TEdit::Reflected(UINT msg, WPARAM w, LPARAM, LRESULT& result)
{
    if (msg == WM_COMMAND && HIWORD(w) == EN_CHANGE) {
        if (OnChange)
            OnChange(this);
        result = 0;
        return true;
    }
    return false;
}

LRESULT TEdit::WndProc(UINT msg, WPARAM w, LPARAM l)
{
    if (msg == WM_KEYDOWN && OnKeyDown) {
        WORD key = static_cast<WORD>(w);
        OnKeyDown(this, key, CurrentShift());
        w = key;
    }
    return TControl::WndProc(msg, w, l);
}

// ---------------------------------------------------------------- TMemoLines

std::vector<std::string> TMemoLines::Split() const
{
    const std::string text = memo_.Text();
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

int TMemoLines::Count() const
{
    return static_cast<int>(Split().size());
}

std::string TMemoLines::Strings(int i) const
{
    return Split().at(static_cast<size_t>(i));
}

void TMemoLines::Add(const std::string& s)
{
    if (!memo_.HandleAllocated()) {
        const std::string text = memo_.Text();
        memo_.SetText(text + ((text.empty() || EndsWithLineBreak(text)) ? s : "\r\n" + s));
        return;
    }
    // Without reading the whole text back: a long log makes that slow.
    HWND h = memo_.Handle();
    const int len = GetWindowTextLengthA(h);
    const LRESULT lastLine = SendMessageA(h, EM_GETLINECOUNT, 0, 0) - 1;
    const LRESULT lastStart = SendMessageA(h, EM_LINEINDEX, static_cast<WPARAM>(lastLine), 0);
    const bool atLineStart = len == 0 || SendMessageA(h, EM_LINELENGTH, static_cast<WPARAM>(lastStart), 0) == 0;
    const std::string piece = atLineStart ? s : "\r\n" + s;
    SendMessageA(h, EM_SETSEL, static_cast<WPARAM>(len), static_cast<LPARAM>(len));
    SendMessageA(h, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(piece.c_str()));
    SendMessageA(h, EM_SCROLLCARET, 0, 0);
}

void TMemoLines::Delete(int i)
{
    const std::string text = memo_.Text();
    std::size_t start = 0;
    for (int n = 0; n < i && start != std::string::npos; ++n) {
        start = text.find("\r\n", start);
        start = start == std::string::npos ? start : start + 2;
    }
    if (i < 0 || start == std::string::npos || start >= text.size())
        return;
    const std::size_t next = text.find("\r\n", start);
    // The last line goes with the line break in front of it.
    const std::size_t from = next == std::string::npos && start > 0 ? start - 2 : start;
    const std::size_t to = next == std::string::npos ? text.size() : next + 2;
    if (!memo_.HandleAllocated()) {
        memo_.SetText(text.substr(0, from) + text.substr(to));
        return;
    }
    // In place: a long log is not written back whole.
    HWND h = memo_.Handle();
    SendMessageA(h, EM_SETSEL, static_cast<WPARAM>(from), static_cast<LPARAM>(to));
    SendMessageA(h, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
}

void TMemoLines::Clear()
{
    memo_.SetText("");
}

std::string TMemoLines::Text() const
{
    std::string out;
    for (const std::string& line : Split())
        out += line + "\r\n";
    return out;
}

void TMemoLines::SetText(const std::string& s)
{
    memo_.SetText(s);
}

// --------------------------------------------------------------------- TMemo

TMemo::TMemo(TComponent* owner) : TControl(owner), lines_(*this)
{
    tabStop_ = true;
    parentColor_ = false;
    color_ = clWindow;
}

void TMemo::CreateParams(CreateParamsRec& p)
{
    TControl::CreateParams(p);
    p.className = "EDIT";
    p.style |= ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
    if (scrollBars_ == ssVertical || scrollBars_ == ssBoth)
        p.style |= WS_VSCROLL;
    if (scrollBars_ == ssHorizontal || scrollBars_ == ssBoth)
        p.style |= WS_HSCROLL | ES_AUTOHSCROLL;
    if (readOnly_)
        p.style |= ES_READONLY;
    p.exStyle |= WS_EX_CLIENTEDGE;
}

void TMemo::AfterCreateHandle()
{
    // No limit: a log that grows for hours must not stop taking lines at
    // the edit control's default of 32767 characters.
    SendMessageA(Handle(), EM_SETLIMITTEXT, 0, 0);
}

bool TMemo::SetProperty(const std::string& name, const TValue& v)
{
    if (name == "Lines") {
        std::string text;
        for (const TValue& item : v.items) {
            if (!text.empty())
                text += "\r\n";
            text += item.AsString();
        }
        if (v.kind != TValue::List)
            throw EFormError("Lines needs a list of strings");
        caption_ = text;
        return true;
    }
    if (name == "Text") {
        caption_ = v.AsString();
        return true;
    }
    if (name == "ReadOnly") {
        readOnly_ = v.AsBool();
        return true;
    }
    if (name == "ScrollBars") {
        const std::string& s = v.AsIdent();
        if (s == "ssNone")
            scrollBars_ = ssNone;
        else if (s == "ssVertical")
            scrollBars_ = ssVertical;
        else if (s == "ssHorizontal")
            scrollBars_ = ssHorizontal;
        else if (s == "ssBoth")
            scrollBars_ = ssBoth;
        else
            throw EFormError("unknown scroll bars " + s);
        return true;
    }
    return TControl::SetProperty(name, v);
}

// ----------------------------------------------------------------- TGroupBox

TGroupBox::TGroupBox(TComponent* owner) : TControl(owner) {}

void TGroupBox::CreateParams(CreateParamsRec& p)
{
    TControl::CreateParams(p);
    p.className = "BUTTON";
    p.style |= BS_GROUPBOX | WS_CLIPCHILDREN;
    p.exStyle |= WS_EX_CONTROLPARENT;
}

LRESULT TGroupBox::WndProc(UINT msg, WPARAM w, LPARAM l)
{
    // The system's group box leaves its inside to the parent, which clips
    // its children and so never paints there.
    if (msg == WM_ERASEBKGND) {
        RECT r;
        GetClientRect(Handle(), &r);
        FillRect(reinterpret_cast<HDC>(w), &r, ColorBrush(Color()));
        return 1;
    }
    return TControl::WndProc(msg, w, l);
}

bool TGroupBox::Reflected(UINT msg, WPARAM w, LPARAM, LRESULT& result)
{
    if (msg == WM_CTLCOLORSTATIC || msg == WM_CTLCOLORBTN) {
        result = ColorControl(reinterpret_cast<HDC>(w), true);
        return true;
    }
    return false;
}
