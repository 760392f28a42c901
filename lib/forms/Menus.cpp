#include "forms/Menus.h"

#include <algorithm>

namespace {
UINT nextCommand = 100;
}

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), command_(nextCommand++) {}

TMenuItem::~TMenuItem()
{
    for (TMenuItem* child : items_)
        child->parent_ = nullptr;
    if (parent_)
        parent_->Remove(this);
    if (subMenu_)
        DestroyMenu(subMenu_);
}

int TMenuItem::IndexOf(const TMenuItem* child) const
{
    auto it = std::find(items_.begin(), items_.end(), child);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

bool TMenuItem::AddChild(TComponent* child)
{
    auto* item = dynamic_cast<TMenuItem*>(child);
    if (!item || dynamic_cast<TMainMenu*>(child))
        return false;
    item->parent_ = this;
    items_.push_back(item);
    return true;
}

void TMenuItem::Loaded()
{
    if (parent_)
        parent_->Insert(this);
}

static void FillInfo(MENUITEMINFOA& mii, std::string& text, const TMenuItem& item)
{
    mii = {};
    mii.cbSize = sizeof(mii);
    mii.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU;
    if (item.IsSeparator()) {
        mii.fType = MFT_SEPARATOR;
    } else {
        mii.fMask |= MIIM_STRING;
        mii.fType = MFT_STRING | (item.RadioItem() ? MFT_RADIOCHECK : 0);
        text = item.Caption();
        mii.dwTypeData = &text[0];
    }
    mii.fState = (item.Enabled() ? MFS_ENABLED : MFS_GRAYED) | (item.Checked() ? MFS_CHECKED : MFS_UNCHECKED);
    mii.wID = item.Command();
    mii.hSubMenu = item.SubMenu();
}

void TMenuItem::Insert(TMenuItem* child)
{
    if (!subMenu_) {
        subMenu_ = CreatePopupMenu();
        UpdateEntry();
    }
    MENUITEMINFOA mii;
    std::string text;
    FillInfo(mii, text, *child);
    // Position among the siblings that are in the menu already.
    int pos = 0;
    for (TMenuItem* s : items_) {
        if (s == child)
            break;
        if (s->inserted_)
            ++pos;
    }
    InsertMenuItemA(subMenu_, static_cast<UINT>(pos), TRUE, &mii);
    child->inserted_ = true;
    Changed();
}

void TMenuItem::Remove(TMenuItem* child)
{
    int i = IndexOf(child);
    if (i < 0)
        return;
    if (child->inserted_ && subMenu_) {
        // RemoveMenu keeps the child's own submenu, which the child destroys.
        int pos = 0;
        for (int k = 0; k < i; ++k)
            if (items_[static_cast<size_t>(k)]->inserted_)
                ++pos;
        RemoveMenu(subMenu_, static_cast<UINT>(pos), MF_BYPOSITION);
        Changed();
    }
    items_.erase(items_.begin() + i);
    child->parent_ = nullptr;
    child->inserted_ = false;
}

void TMenuItem::UpdateEntry()
{
    if (!parent_ || !inserted_ || !parent_->subMenu_)
        return;
    int pos = 0;
    for (TMenuItem* s : parent_->items_) {
        if (s == this)
            break;
        if (s->inserted_)
            ++pos;
    }
    MENUITEMINFOA mii;
    std::string text;
    FillInfo(mii, text, *this);
    SetMenuItemInfoA(parent_->subMenu_, static_cast<UINT>(pos), TRUE, &mii);
    parent_->Changed();
}

void TMenuItem::Changed()
{
    if (parent_)
        parent_->Changed();
}

void TMenuItem::SetCaption(const std::string& c)
{
    caption_ = c;
    UpdateEntry();
}

void TMenuItem::SetEnabled(bool e)
{
    enabled_ = e;
    UpdateEntry();
}

bool TMenuItem::EffectiveEnabled() const
{
    for (const TMenuItem* p = this; p; p = p->parent_)
        if (!p->enabled_)
            return false;
    return true;
}

void TMenuItem::SetChecked(bool c)
{
    if (c && radio_ && parent_) {
        for (TMenuItem* s : parent_->items_) {
            if (s != this && s->radio_ && s->groupIndex_ == groupIndex_ && s->checked_) {
                s->checked_ = false;
                s->UpdateEntry();
            }
        }
    }
    checked_ = c;
    UpdateEntry();
}

void TMenuItem::Click()
{
    if (EffectiveEnabled() && OnClick)
        OnClick(this);
}

TMenuItem* TMenuItem::FindCommand(UINT id)
{
    if (command_ == id)
        return this;
    for (TMenuItem* c : items_)
        if (TMenuItem* f = c->FindCommand(id))
            return f;
    return nullptr;
}

bool TMenuItem::SetProperty(const std::string& name, const TValue& v)
{
    if (name == "Caption")
        caption_ = v.AsString();
    else if (name == "Enabled")
        enabled_ = v.AsBool();
    else if (name == "Checked")
        SetChecked(v.AsBool());
    else if (name == "RadioItem")
        radio_ = v.AsBool();
    else if (name == "GroupIndex")
        groupIndex_ = v.AsInt();
    else
        return false;
    return true;
}

bool TMenuItem::SetEvent(const std::string& name, const THandler& h)
{
    if (name == "OnClick") {
        OnClick = HandlerAs<TNotifyEvent>(h, name);
        return true;
    }
    return false;
}

// ----------------------------------------------------------------- TMainMenu

TMainMenu::TMainMenu(TComponent* owner) : TMenuItem(owner) {}

void TMainMenu::Loaded()
{
    if (!subMenu_)
        subMenu_ = CreateMenu();
}

bool TMainMenu::DispatchCommand(UINT id)
{
    TMenuItem* item = FindCommand(id);
    if (!item || item == this)
        return false;
    item->Click();
    return true;
}

void TMainMenu::Changed()
{
    if (window_)
        DrawMenuBar(window_);
}
