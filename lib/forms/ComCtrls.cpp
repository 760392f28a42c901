#include "forms/ComCtrls.h"

#include <commctrl.h>

#include <algorithm>

void VclInitCommonControls()
{
    static bool done = false;
    if (!done) {
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_BAR_CLASSES | ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&icc);
        done = true;
    }
}

// ------------------------------------------------------------------- TUpDown

TUpDown::TUpDown(TComponent* owner) : TControl(owner) {}

void TUpDown::CreateParams(CreateParamsRec& p)
{
    VclInitCommonControls();
    TControl::CreateParams(p);
    p.className = UPDOWN_CLASSA;
    p.style |= UDS_ARROWKEYS;
    if (wrap_)
        p.style |= UDS_WRAP;
}

void TUpDown::AfterCreateHandle()
{
    // Without a buddy the control may size itself at creation: keep the
    // form's size.
    SetWindowPos(Handle(), nullptr, 0, 0, width_, height_, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageA(Handle(), UDM_SETRANGE32, static_cast<WPARAM>(min_), static_cast<LPARAM>(max_));
    SendMessageA(Handle(), UDM_SETPOS32, 0, static_cast<LPARAM>(position_));
}

void TUpDown::SetRange(int mn, int mx)
{
    min_ = mn;
    max_ = mx;
    if (HandleAllocated())
        SendMessageA(Handle(), UDM_SETRANGE32, static_cast<WPARAM>(min_), static_cast<LPARAM>(max_));
    SetPosition(Position());
}

int TUpDown::Position() const
{
    if (HandleAllocated()) {
        BOOL error = FALSE;
        return static_cast<int>(SendMessageA(Handle(), UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error)));
    }
    return position_;
}

void TUpDown::SetPosition(int p)
{
    position_ = std::max(min_, std::min(max_, p));
    if (HandleAllocated())
        SendMessageA(Handle(), UDM_SETPOS32, 0, static_cast<LPARAM>(position_));
}

bool TUpDown::SetProperty(const std::string& name, const TValue& v)
{
    if (name == "Min")
        min_ = v.AsInt();
    else if (name == "Max")
        max_ = v.AsInt();
    else if (name == "Position")
        position_ = v.AsInt();
    else if (name == "Wrap")
        wrap_ = v.AsBool();
    else
        return TControl::SetProperty(name, v);
    return true;
}

bool TUpDown::SetEvent(const std::string& name, const THandler& h)
{
    if (name == "OnClick") {
        OnClick = HandlerAs<TUDClickEvent>(h, name);
        return true;
    }
    return false;
}

bool TUpDown::Reflected(UINT msg, WPARAM w, LPARAM l, LRESULT& result)
{
    if (msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(l)->code == static_cast<UINT>(UDN_DELTAPOS)) {
        lastDelta_ = reinterpret_cast<NMUPDOWN*>(l)->iDelta;
        result = 0;  // allow the change
        return true;
    }
    if (msg == WM_VSCROLL || msg == WM_HSCROLL) {
        if (LOWORD(w) == SB_THUMBPOSITION) {
            position_ = Position();
            if (OnClick)
                OnClick(this, lastDelta_ >= 0 ? btNext : btPrev);
        }
        result = 0;
        return true;
    }
    return false;
}

// -------------------------------------------------------------- TStatusPanel

void TStatusPanel::SetText(const std::string& s)
{
    text_ = s;
    if (bar_)
        bar_->UpdatePanelText(index_);
}

void TStatusPanel::SetWidth(int w)
{
    width_ = w;
    if (bar_)
        bar_->UpdatePanels();
}

bool TStatusPanel::SetProperty(const std::string& name, const TValue& v)
{
    if (name == "Text")
        text_ = v.AsString();
    else if (name == "Width")
        width_ = v.AsInt();
    else
        return false;
    return true;
}

void TStatusPanel::Loaded()
{
    if (bar_)
        bar_->UpdatePanels();
}

// ---------------------------------------------------------------- TStatusBar

TStatusBar::TStatusBar(TComponent* owner) : TControl(owner) {}

TStatusBar::~TStatusBar()
{
    for (TStatusPanel* p : panels_)
        p->bar_ = nullptr;
}

void TStatusBar::CreateParams(CreateParamsRec& p)
{
    VclInitCommonControls();
    TControl::CreateParams(p);
    p.className = STATUSCLASSNAMEA;
    p.style |= CCS_BOTTOM;
    if (sizeGrip_)
        p.style |= SBARS_SIZEGRIP;
}

void TStatusBar::AfterCreateHandle()
{
    UpdatePanels();
}

bool TStatusBar::AddChild(TComponent* child)
{
    auto* panel = dynamic_cast<TStatusPanel*>(child);
    if (!panel)
        return false;
    panel->bar_ = this;
    panel->index_ = static_cast<int>(panels_.size());
    panels_.push_back(panel);
    return true;
}

TStatusPanel* TStatusBar::AddPanel()
{
    auto* panel = new TStatusPanel(Owner());
    AddChild(panel);
    UpdatePanels();
    return panel;
}

bool TStatusBar::SetProperty(const std::string& name, const TValue& v)
{
    if (name == "SizeGrip") {
        sizeGrip_ = v.AsBool();
        return true;
    }
    return TControl::SetProperty(name, v);
}

void TStatusBar::UpdatePanels()
{
    if (!HandleAllocated())
        return;
    std::vector<int> edges;
    int right = 0;
    for (TStatusPanel* p : panels_) {
        right += p->width_;
        edges.push_back(right);
    }
    if (edges.empty())
        edges.push_back(-1);
    else
        edges.back() = -1;
    SendMessageA(Handle(), SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
    for (size_t i = 0; i < panels_.size(); ++i)
        UpdatePanelText(static_cast<int>(i));
}

void TStatusBar::UpdatePanelText(int i)
{
    if (HandleAllocated())
        SendMessageA(Handle(), SB_SETTEXTA, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(panels_.at(static_cast<size_t>(i))->text_.c_str()));
}

void TStatusBar::ParentResized()
{
    if (HandleAllocated())
        SendMessageA(Handle(), WM_SIZE, 0, 0);
}
