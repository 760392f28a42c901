#include "forms/Classes.h"

#include <algorithm>
#include <tuple>

COLORREF ColorToRGB(TColor c)
{
    if (c & clSystemColor)
        return GetSysColor(c & 0xFF);
    return static_cast<COLORREF>(c & 0xFFFFFF);
}

bool IdentToColor(const std::string& name, TColor& out)
{
    static const std::map<std::string, TColor> colors = {
        {"clBlack", clBlack},     {"clMaroon", clMaroon},   {"clGreen", clGreen},
        {"clOlive", clOlive},     {"clNavy", clNavy},       {"clPurple", clPurple},
        {"clTeal", clTeal},       {"clGray", clGray},       {"clSilver", clSilver},
        {"clRed", clRed},         {"clLime", clLime},       {"clYellow", clYellow},
        {"clBlue", clBlue},       {"clFuchsia", clFuchsia}, {"clAqua", clAqua},
        {"clWhite", clWhite},     {"clBtnFace", clBtnFace}, {"clWindow", clWindow},
        {"clWindowText", clWindowText}, {"clBtnText", clBtnText},
    };
    auto it = colors.find(name);
    if (it == colors.end())
        return false;
    out = it->second;
    return true;
}

HFONT TFont::Handle() const
{
    using Key = std::tuple<std::string, int, int>;
    static std::map<Key, HFONT> cache;
    Key k{Name, Height, Style};
    auto it = cache.find(k);
    if (it != cache.end())
        return it->second;
    HFONT f = CreateFontA(Height, 0, 0, 0, (Style & fsBold) ? FW_BOLD : FW_NORMAL, (Style & fsItalic) ? TRUE : FALSE,
                          (Style & fsUnderline) ? TRUE : FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, Name.c_str());
    cache[k] = f;
    return f;
}

// ------------------------------------------------------------------- TValue

static std::string Where(const TValue& v)
{
    return " (line " + std::to_string(v.line) + ")";
}

int TValue::AsInt() const
{
    if (kind != Int)
        throw EFormError("number expected" + Where(*this));
    return static_cast<int>(i);
}

const std::string& TValue::AsString() const
{
    if (kind != Str)
        throw EFormError("string expected" + Where(*this));
    return s;
}

const std::string& TValue::AsIdent() const
{
    if (kind != Ident)
        throw EFormError("identifier expected" + Where(*this));
    return s;
}

bool TValue::AsBool() const
{
    if (kind == Ident && s == "true")
        return true;
    if (kind == Ident && s == "false")
        return false;
    throw EFormError("true or false expected" + Where(*this));
}

TColor TValue::AsColor() const
{
    if (kind == Int)
        return static_cast<TColor>(i);
    TColor c;
    if (kind == Ident && IdentToColor(s, c))
        return c;
    throw EFormError("colour expected" + Where(*this));
}

std::vector<std::string> TValue::AsIdents() const
{
    if (kind != List)
        throw EFormError("set [...] expected" + Where(*this));
    std::vector<std::string> out;
    for (const TValue& item : items)
        out.push_back(item.AsIdent());
    return out;
}

// --------------------------------------------------------------- TComponent

TComponent::TComponent(TComponent* owner) : owner_(owner)
{
    if (owner_)
        owner_->components_.push_back(this);
}

TComponent::~TComponent()
{
    DestroyComponents();
    if (owner_) {
        auto& v = owner_->components_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
}

void TComponent::DestroyComponents()
{
    // Each one takes itself off our list.
    while (!components_.empty())
        delete components_.back();
}

TComponent* TComponent::FindComponent(const std::string& name) const
{
    for (TComponent* c : components_)
        if (c->name_ == name)
            return c;
    return nullptr;
}

void TComponent::Free()
{
    BeforeDestruction();
    delete this;
}

bool TComponent::SetProperty(const std::string&, const TValue&)
{
    return false;
}

bool TComponent::SetEvent(const std::string&, const THandler&)
{
    return false;
}

bool TComponent::AddChild(TComponent*)
{
    return false;
}
