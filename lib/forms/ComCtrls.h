#pragma once
// Common controls: up/down and status bar.
#include <string>
#include <vector>

#include "forms/Controls.h"

// An up/down with no buddy. Position stays within Min..Max; with Wrap false
// (the default) it stops at the ends. OnClick runs after each arrow click
// with the new position already set.
class TUpDown : public TControl {
public:
    explicit TUpDown(TComponent* owner);
    int Min() const { return min_; }
    int Max() const { return max_; }
    void SetRange(int mn, int mx);
    int Position() const;
    void SetPosition(int p);  // clamps; runs no handler
    bool Wrap() const { return wrap_; }
    TUDClickEvent OnClick;
    bool SetProperty(const std::string& name, const TValue& v) override;
    bool SetEvent(const std::string& name, const THandler& h) override;

protected:
    void CreateParams(CreateParamsRec& p) override;
    void AfterCreateHandle() override;
    bool Reflected(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;

private:
    int min_ = 0, max_ = 100, position_ = 0;
    bool wrap_ = false;
    int lastDelta_ = 0;
};

class TStatusBar;

class TStatusPanel : public TComponent {
public:
    explicit TStatusPanel(TComponent* owner) : TComponent(owner) {}
    const std::string& Text() const { return text_; }
    void SetText(const std::string& s);
    int Width() const { return width_; }
    void SetWidth(int w);
    bool SetProperty(const std::string& name, const TValue& v) override;
    void Loaded() override;

private:
    friend class TStatusBar;
    TStatusBar* bar_ = nullptr;
    int index_ = 0;
    std::string text_;
    int width_ = 50;
};

// Sits at the bottom of its form. Panels are laid out left to right with
// their widths; the last one reaches the right edge.
class TStatusBar : public TControl {
public:
    explicit TStatusBar(TComponent* owner);
    ~TStatusBar() override;
    int PanelCount() const { return static_cast<int>(panels_.size()); }
    TStatusPanel* Panels(int i) const { return panels_.at(i); }
    TStatusPanel* AddPanel();
    bool AddChild(TComponent* child) override;
    bool SetProperty(const std::string& name, const TValue& v) override;
    void UpdatePanels();
    void UpdatePanelText(int i);
    void ParentResized();

protected:
    void CreateParams(CreateParamsRec& p) override;
    void AfterCreateHandle() override;

private:
    std::vector<TStatusPanel*> panels_;
    bool sizeGrip_ = true;
};
