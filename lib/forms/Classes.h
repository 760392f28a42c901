#pragma once
// Base classes of the form layer: objects, owned components, colours, fonts,
// event types and the exception class the message loop reports.
//
// Every component operation runs on the window thread, except where a
// comment says otherwise (Application->Post, the hand-off notifier).
#include <windows.h>

#include "forms/FormText.h"

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

// ---------------------------------------------------------------- exceptions

// Exception and EFormError: FormText.h.

// A resource (form description, bitmap) missing from the executable.
class EResNotFound : public Exception {
public:
    using Exception::Exception;
};

// ------------------------------------------------------------------- colours

// TColor: FormText.h.
constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
constexpr TColor clBtnFace = clSystemColor | COLOR_BTNFACE;
constexpr TColor clWindow = clSystemColor | COLOR_WINDOW;
constexpr TColor clWindowText = clSystemColor | COLOR_WINDOWTEXT;
constexpr TColor clBtnText = clSystemColor | COLOR_BTNTEXT;

COLORREF ColorToRGB(TColor c);
// Colour by its name ("clTeal"); false if the name is unknown.
bool IdentToColor(const std::string& name, TColor& out);

// --------------------------------------------------------------------- fonts

enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4 };

struct TFont {
    std::string Name = "MS Sans Serif";
    // As LOGFONT's lfHeight: positive is the cell height in pixels, negative
    // the character height without internal leading.
    int Height = -11;
    TColor Color = clWindowText;
    int Style = 0;  // TFontStyle bits

    bool operator==(const TFont& o) const
    {
        return Name == o.Name && Height == o.Height && Color == o.Color && Style == o.Style;
    }
    // Shared GDI font; lives until the process ends.
    HFONT Handle() const;
};

// -------------------------------------------------------------------- events

class TObject {
public:
    virtual ~TObject() = default;
};

enum TShiftFlag { ssShift = 1, ssAlt = 2, ssCtrl = 4 };
using TShiftState = unsigned;  // TShiftFlag bits

enum TUDBtnType { btNext, btPrev };

using TNotifyEvent = std::function<void(TObject* sender)>;
// The handler may change key; the control gets the key as changed, 0 none.
// The character that TranslateMessage already made of the key-down still
// comes (TEdit).
using TKeyEvent = std::function<void(TObject* sender, WORD& key, TShiftState shift)>;
using TCloseQueryEvent = std::function<void(TObject* sender, bool& canClose)>;
using TUDClickEvent = std::function<void(TObject* sender, TUDBtnType button)>;

using THandler = std::variant<TNotifyEvent, TKeyEvent, TCloseQueryEvent, TUDClickEvent>;

// TValue, a form description's value: FormText.h.

// ----------------------------------------------------------------- components

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const std::string& Name() const { return name_; }
    void SetName(const std::string& n) { name_ = n; }
    TComponent* Owner() const { return owner_; }

    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int i) const { return components_.at(i); }
    TComponent* FindComponent(const std::string& name) const;

    // Runs the last steps before destruction that need the whole object
    // (a form's OnDestroy), then deletes it.
    void Free();

    // Form reading. SetProperty/SetEvent return false for a name the class does
    // not know; Loaded runs once all properties are set (windows are created
    // there); AddChild takes an object nested in this one's description.
    virtual bool SetProperty(const std::string& name, const TValue& v);
    virtual bool SetEvent(const std::string& name, const THandler& h);
    virtual void Loaded() {}
    virtual bool AddChild(TComponent* child);
    // Runs after every sibling in the description is loaded.
    virtual void ChildrenLoaded() {}

protected:
    virtual void BeforeDestruction() {}
    // Deletes the owned components, newest first. Classes whose components
    // use them while going call this in their own destructor.
    void DestroyComponents();

private:
    std::string name_;
    TComponent* owner_;
    std::vector<TComponent*> components_;
};

// Takes the handler of the event type T, or throws EFormError naming the event.
template <class T>
T HandlerAs(const THandler& h, const std::string& event)
{
    if (const T* f = std::get_if<T>(&h))
        return *f;
    throw EFormError("handler for " + event + " has the wrong parameters");
}
