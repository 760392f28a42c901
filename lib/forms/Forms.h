#pragma once
// Forms and the application object.
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "forms/Controls.h"

class TMainMenu;
class TTimer;

enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog };
enum TPosition { poDesigned, poScreenCenter };
enum TBorderIcon { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };

constexpr int mrNone = 0;
constexpr int mrOk = IDOK;
constexpr int mrCancel = IDCANCEL;
constexpr int mrYes = IDYES;
constexpr int mrNo = IDNO;

// A top-level window built from a form description.
//
// A form class names its components and handlers, then reads its description:
//
//   TForm1::TForm1(TComponent* owner) : TForm(owner)
//   {
//       VCL_FIELD(Label2);
//       VCL_HANDLER(TForm1, FormCreate);
//       InitForm("TFORM1");   // RCDATA resource; InitFormFromText for a string
//   }
//
// InitForm creates every component, stores each named one in the field
// registered under its name, binds "OnXxx = Handler" to the handler
// registered under that name, runs OnCreate and, if the description says
// Visible = true, shows the form. A field the description lacks, a handler
// it names but the class does not register, or a wrong handler signature
// throws EFormError.
//
// Test hook for drivers in another process (Wine keeps menus private to their
// process, so GetMenuState from outside fails there). Every form answers two
// registered window messages (RegisterWindowMessageA):
//   "Vcl.MenuItemByName": wParam = a global atom holding a menu item's
//       component name (e.g. "Run1"); returns its command id, 0 if none.
//       Post WM_COMMAND with that id to invoke the item.
//   "Vcl.MenuItemState": wParam = a command id; returns bit 0 set if the item
//       exists, bit 1 if it is enabled (0 when any item above it is disabled),
//       bit 2 if it is checked.
// Every control window, the form's included, carries the window property
// "VclName": a global atom of its component name (GlobalGetAtomNameA).
class TForm : public TControl {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    // The class name of the description's root object (e.g. "TForm1"); also
    // the window class name, so that FindWindow finds the form.
    const std::string& FormClassName() const { return formClass_; }

    void Close();
    bool CloseQuery();
    int ShowModal();
    bool Modal() const { return modal_; }
    int ModalResult() const { return modalResult_; }
    void SetModalResult(int r) { modalResult_ = r; }

    TMainMenu* Menu() const { return menu_; }

    int ClientWidth() const;
    int ClientHeight() const;

    TNotifyEvent OnCreate;
    TCloseQueryEvent OnCloseQuery;
    TNotifyEvent OnDestroy;

    bool SetProperty(const std::string& name, const TValue& v) override;
    bool SetEvent(const std::string& name, const THandler& h) override;
    bool AddChild(TComponent* child) override;
    void SetVisible(bool v) override;

    // Window thread: the timer with this id, for WM_TIMER.
    void RegisterTimer(UINT_PTR id, TTimer* t);
    void UnregisterTimer(UINT_PTR id);

protected:
    void InitForm(const std::string& resourceName);
    void InitFormFromText(const std::string& text);

    template <class T>
    void Publish(const std::string& name, T*& field)
    {
        fields_[name] = [&field](TComponent* c) {
            T* t = dynamic_cast<T*>(c);
            if (t)
                field = t;
            return t != nullptr;
        };
    }
    template <class F>
    void Bind(const std::string& name, void (F::*m)(TObject*))
    {
        handlers_[name] = TNotifyEvent([this, m](TObject* s) { (static_cast<F*>(this)->*m)(s); });
    }
    template <class F>
    void Bind(const std::string& name, void (F::*m)(TObject*, WORD&, TShiftState))
    {
        handlers_[name] = TKeyEvent(
            [this, m](TObject* s, WORD& k, TShiftState sh) { (static_cast<F*>(this)->*m)(s, k, sh); });
    }
    template <class F>
    void Bind(const std::string& name, void (F::*m)(TObject*, bool&))
    {
        handlers_[name] = TCloseQueryEvent([this, m](TObject* s, bool& c) { (static_cast<F*>(this)->*m)(s, c); });
    }
    template <class F>
    void Bind(const std::string& name, void (F::*m)(TObject*, TUDBtnType))
    {
        handlers_[name] = TUDClickEvent([this, m](TObject* s, TUDBtnType b) { (static_cast<F*>(this)->*m)(s, b); });
    }

    // A handler under a name, for forms that make their handlers in code.
    void BindHandler(const std::string& name, THandler h) { handlers_[name] = std::move(h); }

    void CreateParams(CreateParamsRec& p) override;
    LRESULT WndProc(UINT msg, WPARAM w, LPARAM l) override;
    void BeforeDestruction() override;

private:
    friend class TApplication;
    friend class TFormBuilder;

    std::string formClass_;
    TBorderStyle borderStyle_ = bsSizeable;
    int borderIcons_ = biSystemMenu | biMinimize | biMaximize;
    TPosition position_ = poDesigned;
    int clientWidth_ = -1, clientHeight_ = -1;
    std::string menuName_;
    TMainMenu* menu_ = nullptr;
    bool modal_ = false;
    int modalResult_ = mrNone;
    bool destroying_ = false;
    std::map<std::string, std::function<bool(TComponent*)>> fields_;
    std::map<std::string, THandler> handlers_;
    std::map<UINT_PTR, TTimer*> timers_;
};

#define VCL_FIELD(name) Publish(#name, name)
#define VCL_HANDLER(cls, name) Bind(#name, &cls::name)

// A form with many components names each component and handler once, in
// one list macro of FIELD(type, name) and HANDLER(method type, name)
// entries, a component a line (the lines joined by backslashes):
//
//   #define TFORM1_PUBLISHED(FIELD, HANDLER)
//       HANDLER(TNotifyMethod, FormCreate)
//       FIELD(TTimer, Timer1) HANDLER(TNotifyMethod, Timer1Timer)
//
// The class declares its members from the list,
//   TFORM1_PUBLISHED(VCL_DECLARE_FIELD, VCL_DECLARE_HANDLER)
// and its constructor registers them before InitForm:
//   TFORM1_PUBLISHED(VCL_PUBLISH, VCL_BIND)
// A function type declares a member function: `TNotifyMethod FormCreate;`
// is `void FormCreate(TObject* Sender);`.
using TNotifyMethod = void(TObject* Sender);
using TKeyMethod = void(TObject* Sender, WORD& Key, TShiftState Shift);
using TCloseQueryMethod = void(TObject* Sender, bool& CanClose);
using TUDClickMethod = void(TObject* Sender, TUDBtnType Button);

#define VCL_DECLARE_FIELD(type, name) type* name = nullptr;
#define VCL_DECLARE_HANDLER(type, name) type name;
#define VCL_PUBLISH(type, name) Publish(#name, name);
#define VCL_BIND(type, name) Bind(#name, &std::remove_pointer_t<decltype(this)>::name);

// Every modal message box of the layer goes through this, so that tests can
// answer boxes without showing them and record what was asked.
class TDialogService {
public:
    virtual ~TDialogService() = default;
    // As MessageBoxA: returns IDOK, IDYES ...
    virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;
};

// Installs a service (nullptr: the real MessageBoxA); returns the previous one.
TDialogService* SetDialogService(TDialogService* s);

using TTerminateProc = bool (*)();
// Runs inside Application->Initialize(); set it before (static initialisation
// of the automation server module does). Chain the previous value if set.
extern void (*InitProc)();

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    // Runs InitProc, makes the window-thread helper window, loads the common
    // controls. Call on the window thread before anything else.
    void Initialize();

    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& t) { title_ = t; }
    const std::string& HelpFile() const { return helpFile_; }
    void SetHelpFile(const std::string& f) { helpFile_ = f; }

    // Creates a form; ref holds it before its OnCreate runs. The first form
    // created becomes the main form.
    template <class T>
    void CreateForm(T*& ref)
    {
        pendingRef_ = [&ref](TForm* f) { ref = static_cast<T*>(f); };
        T* form;
        try {
            form = new T(this);
        } catch (...) {
            pendingRef_ = nullptr;
            throw;
        }
        pendingRef_ = nullptr;
        ref = form;
        FormCreated(form);
    }
    TForm* MainForm() const { return mainForm_; }

    // The message loop: runs until WM_QUIT, then destroys the forms (their
    // OnDestroy runs) in reverse order of creation and drops work still
    // posted with Post.
    void Run();
    // Asks the terminate procedures; if all agree, posts WM_QUIT.
    void Terminate();
    bool Terminated() const { return terminated_; }
    void ProcessMessages();  // dispatches what is queued, without waiting
    void HandleMessage();    // waits for one message and dispatches it

    void AddTerminateProc(TTerminateProc p) { terminateProcs_.push_back(p); }
    bool CallTerminateProcs();

    int MessageBox(const std::string& text, const std::string& caption, unsigned flags);
    // The standard exception box: the message (a full stop added), the title
    // as caption, a stop icon.
    void ShowException(const std::exception& e);
    // Shows the exception being handled; call inside a catch block.
    void HandleException();

    // Any thread: runs fn later on the window thread. Nothing runs if the
    // application is not initialised or is gone.
    void Post(std::function<void()> fn);

    // The helper window on the window thread (message-only).
    HWND SyncWindow() const { return syncWnd_; }

    // Called from the form layer.
    void FormCreated(TForm* f);
    void FormDestroyed(TForm* f);
    std::function<void(TForm*)> TakePendingRef();
    bool DispatchKey(MSG& m);

private:
    static LRESULT CALLBACK SyncProc(HWND h, UINT msg, WPARAM w, LPARAM l);
    void Dispatch(MSG& m);
    void DiscardPosts();

    std::string title_;
    std::string helpFile_;
    TForm* mainForm_ = nullptr;
    std::vector<TForm*> forms_;
    std::vector<TTerminateProc> terminateProcs_;
    bool terminated_ = false;
    HWND syncWnd_ = nullptr;
    std::function<void(TForm*)> pendingRef_;
};

extern TApplication* Application;
void AddTerminateProc(TTerminateProc p);
