#pragma once
// TControl: the base of every visible component. Each one is a real window,
// labels included, so that another process can read and work it.
#include "forms/Classes.h"

class TControl : public TComponent {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;

    HWND Handle() const { return handle_; }
    bool HandleAllocated() const { return handle_ != nullptr; }
    TControl* Parent() const { return parent_; }
    void SetParent(TControl* p);

    // Place in the parent's client area.
    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    virtual void SetBounds(int left, int top, int width, int height);

    bool Visible() const { return visible_; }
    virtual void SetVisible(bool v);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool Enabled() const { return enabled_; }
    virtual void SetEnabled(bool e);

    // Window text (what another process reads with WM_GETTEXT).
    std::string Caption() const;
    virtual void SetCaption(const std::string& s);

    TColor Color() const;  // resolved through ParentColor
    void SetColor(TColor c);
    const TFont& Font() const;  // resolved through ParentFont
    void SetFont(const TFont& f);

    // Child controls in the order they were added.
    int ControlCount() const { return static_cast<int>(controls_.size()); }
    TControl* Controls(int i) const { return controls_.at(i); }
    static TControl* FromHandle(HWND h);

    int TabOrder() const { return tabOrder_; }

    bool SetProperty(const std::string& name, const TValue& v) override;
    bool AddChild(TComponent* child) override;
    void Loaded() override;
    void ChildrenLoaded() override;

protected:
    struct CreateParamsRec {
        const char* className = nullptr;
        DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
        DWORD exStyle = 0;
        HWND parent = nullptr;
        int x = 0, y = 0, w = 0, h = 0;
        void* param = nullptr;  // lpCreateParams for our own window classes
    };
    virtual void CreateParams(CreateParamsRec& p);
    virtual void CreateHandle();
    // After the window exists: send the settings that need messages.
    virtual void AfterCreateHandle() {}
    void DestroyHandle();

    // Every message of the window. Messages the parent receives about this
    // control (WM_COMMAND, WM_NOTIFY, WM_CTLCOLOR*, WM_xSCROLL) come to the
    // control's Reflected; true means handled with result.
    virtual LRESULT WndProc(UINT msg, WPARAM w, LPARAM l);
    virtual bool Reflected(UINT msg, WPARAM w, LPARAM l, LRESULT& result);
    LRESULT DefaultProc(UINT msg, WPARAM w, LPARAM l);
    // Background brush and colours for a WM_CTLCOLOR* of this control.
    LRESULT ColorControl(HDC dc, bool opaque);

    // The font changed: tell the window (and children that use it).
    void FontChanged();
    virtual void TextChanged() {}

    bool parentFont_ = true;
    bool parentColor_ = true;
    TColor color_ = clBtnFace;
    TFont font_;
    std::string caption_;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true;
    bool enabled_ = true;
    int tabOrder_ = -1;
    bool tabStop_ = false;

private:
    friend LRESULT CALLBACK VclWindowProc(HWND, UINT, WPARAM, LPARAM);
    void AttachHandle(HWND h, bool subclass);
    void DetachHandle();

    HWND handle_ = nullptr;
    WNDPROC oldProc_ = nullptr;
    TControl* parent_ = nullptr;
    std::vector<TControl*> controls_;
};

// Window procedure of the layer's own window classes (forms, shapes).
LRESULT CALLBACK VclWindowProc(HWND h, UINT msg, WPARAM w, LPARAM l);
// Registers a window class of the layer once; returns its name.
const char* VclRegisterClass(const char* name, UINT style = CS_DBLCLKS);

// Brush of a colour, shared; lives until the process ends.
HBRUSH ColorBrush(TColor c);
