#pragma once
// Main menu and its items.
#include <string>
#include <vector>

#include "forms/Classes.h"

class TMenuItem;

// Items with the same GroupIndex (not 0) and RadioItem set form a radio
// group among their siblings: checking one unchecks the others.
// An item runs OnClick only when it and every item above it are enabled, so a
// disabled item disables its whole submenu.
class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* owner);
    ~TMenuItem() override;

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& c);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool e);
    // Enabled, and so is every item above it.
    bool EffectiveEnabled() const;
    bool Checked() const { return checked_; }
    void SetChecked(bool c);
    bool RadioItem() const { return radio_; }
    int GroupIndex() const { return groupIndex_; }
    bool IsSeparator() const { return caption_ == "-"; }

    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem* Items(int i) const { return items_.at(i); }
    TMenuItem* ParentItem() const { return parent_; }
    UINT Command() const { return command_; }
    // The submenu of an item with children; for the main menu the menu bar.
    HMENU SubMenu() const { return subMenu_; }

    void Click();
    TNotifyEvent OnClick;

    bool SetProperty(const std::string& name, const TValue& v) override;
    bool SetEvent(const std::string& name, const THandler& h) override;
    bool AddChild(TComponent* child) override;
    void Loaded() override;

    // The item with this command id in this item's tree.
    TMenuItem* FindCommand(UINT id);

protected:
    void Insert(TMenuItem* child);
    void Remove(TMenuItem* child);
    void UpdateEntry();
    int IndexOf(const TMenuItem* child) const;
    virtual void Changed();

    std::string caption_;
    bool enabled_ = true;
    bool checked_ = false;
    bool radio_ = false;
    int groupIndex_ = 0;
    UINT command_ = 0;
    HMENU subMenu_ = nullptr;
    TMenuItem* parent_ = nullptr;
    std::vector<TMenuItem*> items_;
    bool inserted_ = false;
};

// The menu bar of a form (the form's "Menu = MainMenu1").
class TMainMenu : public TMenuItem {
public:
    explicit TMainMenu(TComponent* owner);
    HMENU Handle() const { return subMenu_; }
    // The form's window that shows this menu (redrawn on changes).
    void SetWindow(HWND w) { window_ = w; }
    bool DispatchCommand(UINT id);
    void Loaded() override;

protected:
    void Changed() override;

private:
    HWND window_ = nullptr;
};
