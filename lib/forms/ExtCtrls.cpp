#include "forms/ExtCtrls.h"

#include <algorithm>

#include "forms/Forms.h"

namespace {
UINT_PTR nextTimerId = 1;
}

// -------------------------------------------------------------------- TTimer

TTimer::TTimer(TComponent* owner) : TComponent(owner), form_(dynamic_cast<TForm*>(owner)) {}

TTimer::~TTimer()
{
    enabled_ = false;
    Update();
    if (form_ && id_)
        form_->UnregisterTimer(id_);
}

void TTimer::SetEnabled(bool e)
{
    enabled_ = e;
    loaded_ = true;
    Update();
}

void TTimer::SetInterval(unsigned ms)
{
    interval_ = ms;
    if (loaded_)
        Update();
}

bool TTimer::SetProperty(const std::string& name, const TValue& v)
{
    if (name == "Enabled")
        enabled_ = v.AsBool();
    else if (name == "Interval")
        interval_ = static_cast<unsigned>(v.AsInt());
    else
        return false;
    return true;
}

bool TTimer::SetEvent(const std::string& name, const THandler& h)
{
    if (name == "OnTimer") {
        OnTimer = HandlerAs<TNotifyEvent>(h, name);
        return true;
    }
    return false;
}

void TTimer::Loaded()
{
    loaded_ = true;
    Update();
}

void TTimer::Update()
{
    HWND wnd = form_ ? form_->Handle() : nullptr;
    if (running_) {
        if (wnd)
            KillTimer(wnd, id_);
        running_ = false;
    }
    if (!enabled_ || interval_ == 0 || !wnd)
        return;
    if (!id_) {
        id_ = nextTimerId++;
        form_->RegisterTimer(id_, this);
    }
    if (!SetTimer(wnd, id_, interval_, nullptr))
        throw Exception("SetTimer failed for " + Name());
    running_ = true;
}

void TTimer::Tick()
{
    if (running_ && OnTimer)
        OnTimer(this);
}

void TTimer::FormWindowGone()
{
    running_ = false;
}

// -------------------------------------------------------------------- TShape

TShape::TShape(TComponent* owner) : TControl(owner) {}

void TShape::CreateParams(CreateParamsRec& p)
{
    TControl::CreateParams(p);
    p.className = VclRegisterClass("VclShape", 0);
    p.param = this;
}

void TShape::SetShape(TShapeType s)
{
    shape_ = s;
    if (HandleAllocated())
        InvalidateRect(Handle(), nullptr, TRUE);
}

void TShape::SetBrushColor(TColor c)
{
    if (c == brushColor_)
        return;
    brushColor_ = c;
    if (HandleAllocated())
        InvalidateRect(Handle(), nullptr, TRUE);
}

bool TShape::SetProperty(const std::string& name, const TValue& v)
{
    if (name == "Shape") {
        const std::string& s = v.AsIdent();
        if (s == "stRectangle")
            shape_ = stRectangle;
        else if (s == "stEllipse")
            shape_ = stEllipse;
        else if (s == "stCircle")
            shape_ = stCircle;
        else
            throw EFormError("unknown shape " + s);
        return true;
    }
    if (name == "Brush.Color") {
        brushColor_ = v.AsColor();
        return true;
    }
    if (name == "Pen.Color") {
        penColor_ = v.AsColor();
        return true;
    }
    return TControl::SetProperty(name, v);
}

void TShape::Paint(HDC dc)
{
    RECT r;
    GetClientRect(Handle(), &r);
    FillRect(dc, &r, ColorBrush(Color()));
    HPEN pen = CreatePen(PS_SOLID, 1, ColorToRGB(penColor_));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, ColorBrush(brushColor_));
    int w = r.right, h = r.bottom;
    switch (shape_) {
    case stCircle: {
        int d = std::min(w, h);
        int x = (w - d) / 2, y = (h - d) / 2;
        Ellipse(dc, x, y, x + d, y + d);
        break;
    }
    case stEllipse:
        Ellipse(dc, 0, 0, w, h);
        break;
    case stRectangle:
        Rectangle(dc, 0, 0, w, h);
        break;
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

LRESULT TShape::WndProc(UINT msg, WPARAM w, LPARAM l)
{
    if (msg == WM_ERASEBKGND)
        return 1;
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(Handle(), &ps);
        Paint(dc);
        EndPaint(Handle(), &ps);
        return 0;
    }
    return TControl::WndProc(msg, w, l);
}

// -------------------------------------------------------------------- TImage

TImage::TImage(TComponent* owner) : TControl(owner) {}

TImage::~TImage()
{
    DestroyHandle();
    if (bitmap_)
        DeleteObject(bitmap_);
}

bool TImage::SetProperty(const std::string& name, const TValue& v)
{
    if (name == "Picture") {
        picture_ = v.AsString();
        return true;
    }
    return TControl::SetProperty(name, v);
}

void TImage::CreateParams(CreateParamsRec& p)
{
    TControl::CreateParams(p);
    p.className = "STATIC";
    p.style |= SS_BITMAP;
}

void TImage::AfterCreateHandle()
{
    if (picture_.empty())
        return;
    bitmap_ = static_cast<HBITMAP>(
        LoadImageA(GetModuleHandleA(nullptr), picture_.c_str(), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
    if (!bitmap_)
        throw EResNotFound("bitmap resource " + picture_ + " not found");
    SendMessageA(Handle(), STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap_));
    // The static takes the bitmap's size; keep the place the form gave.
    if (width_ > 0 && height_ > 0)
        SetWindowPos(Handle(), nullptr, 0, 0, width_, height_, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
