#pragma once
// Timer, shape and image.
#include <string>

#include "forms/Controls.h"

class TForm;

// Ticks through SetTimer on its form's window, on the window thread.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool e);
    unsigned Interval() const { return interval_; }
    void SetInterval(unsigned ms);
    TNotifyEvent OnTimer;

    bool SetProperty(const std::string& name, const TValue& v) override;
    bool SetEvent(const std::string& name, const THandler& h) override;
    void Loaded() override;
    // The form calls this on WM_TIMER; and when its window goes.
    void Tick();
    void FormWindowGone();

private:
    void Update();
    TForm* form_ = nullptr;
    bool enabled_ = true;
    unsigned interval_ = 1000;
    UINT_PTR id_ = 0;
    bool running_ = false;
    bool loaded_ = false;
};

enum TShapeType { stRectangle, stEllipse, stCircle };

// Drawn in its window; a new brush colour repaints it.
class TShape : public TControl {
public:
    explicit TShape(TComponent* owner);
    TShapeType Shape() const { return shape_; }
    void SetShape(TShapeType s);
    TColor BrushColor() const { return brushColor_; }
    void SetBrushColor(TColor c);
    TColor PenColor() const { return penColor_; }
    bool SetProperty(const std::string& name, const TValue& v) override;

protected:
    void CreateParams(CreateParamsRec& p) override;
    LRESULT WndProc(UINT msg, WPARAM w, LPARAM l) override;

private:
    void Paint(HDC dc);
    TShapeType shape_ = stRectangle;
    TColor brushColor_ = clWhite;
    TColor penColor_ = clBlack;
};

// A bitmap from the executable's resources ("Picture = "NAME"").
class TImage : public TControl {
public:
    explicit TImage(TComponent* owner);
    ~TImage() override;
    const std::string& PictureName() const { return picture_; }
    HBITMAP Bitmap() const { return bitmap_; }
    bool SetProperty(const std::string& name, const TValue& v) override;

protected:
    void CreateParams(CreateParamsRec& p) override;
    void AfterCreateHandle() override;

private:
    std::string picture_;
    HBITMAP bitmap_ = nullptr;
};
