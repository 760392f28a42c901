// uidriver: works a running window of another process the way an operator
// does, one action per run; scripts compose the actions. Results go to
// stdout, one value per line; exit 0 on success, 1 when the thing was not
// found or did not happen in time (reason on stderr), 2 on usage errors.
//
// Everything here is what Windows lets another process do (messages,
// window properties, global atoms, a buffer in the target's memory, the
// screen), so it behaves the same on Windows and under Wine. Two things
// need the program's cooperation, because Wine keeps menus private to their
// process and controls have no names of their own: the window property
// "VclName" (a global atom holding the component name) on every control,
// and the registered messages "Vcl.MenuItemByName" and "Vcl.MenuItemState"
// answered by the form.
#include <windows.h>
#include <commctrl.h>
#include <tlhelp32.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum ExitCode { kOk = 0, kFailed = 1, kUsage = 2 };

const DWORD kPollMs = 20;

struct Options {
    std::string cls = "TForm1";
    std::string title;
    bool hasTitle = false;
    DWORD pid = 0;
    std::string exe;
    DWORD timeout = 10000;
    std::string button;
    std::string expect;
    bool hasExpect = false;
    std::vector<std::string> args;
};

bool ParseNumber(const std::string& s, unsigned long& out)
{
    if (s.empty() || s[0] == '-' || s[0] == '+')
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(s.c_str(), &end, 0);
    if (errno || *end)
        return false;
    out = v;
    return true;
}

std::string Escape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
            out += "\\n";
            ++i;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

std::string ClassOf(HWND h)
{
    char buf[256] = "";
    GetClassNameA(h, buf, sizeof buf);
    return buf;
}

bool SameText(const std::string& a, const std::string& b)
{
    return _stricmp(a.c_str(), b.c_str()) == 0;
}

DWORD ProcessOf(HWND h)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    return pid;
}

bool Contains(const std::vector<DWORD>& v, DWORD x)
{
    for (DWORD y : v)
        if (y == x)
            return true;
    return false;
}

BOOL CALLBACK EnumThunk(HWND h, LPARAM p)
{
    (*reinterpret_cast<const std::function<void(HWND)>*>(p))(h);
    return TRUE;
}

void EnumTopLevel(const std::function<void(HWND)>& f)
{
    EnumWindows(EnumThunk, reinterpret_cast<LPARAM>(&f));
}

void EnumDescendants(HWND parent, const std::function<void(HWND)>& f)
{
    EnumChildWindows(parent, EnumThunk, reinterpret_cast<LPARAM>(&f));
}

std::string ComponentName(HWND h)
{
    ATOM atom = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(GetPropA(h, "VclName")));
    char buf[256] = "";
    if (atom)
        GlobalGetAtomNameA(atom, buf, sizeof buf);
    return buf;
}

bool IsButtonClass(HWND h)
{
    return SameText(ClassOf(h), "Button");
}

bool IsCheckable(HWND h)
{
    if (!IsButtonClass(h))
        return false;
    switch (GetWindowLongA(h, GWL_STYLE) & BS_TYPEMASK) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE:
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
        return true;
    default:
        return false;
    }
}

// The character TranslateMessage makes of a key pressed without shift:
// letters, digits, Backspace, Tab, Enter, Esc and Space; 0 for other keys.
char CharOfKey(unsigned vk)
{
    if (vk >= 'A' && vk <= 'Z')
        return static_cast<char>(vk - 'A' + 'a');
    if (vk >= '0' && vk <= '9')
        return static_cast<char>(vk);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
        return static_cast<char>('0' + vk - VK_NUMPAD0);
    switch (vk) {
    case VK_BACK:
    case VK_TAB:
    case VK_RETURN:
    case VK_ESCAPE:
    case VK_SPACE:
        return static_cast<char>(vk);
    default:
        return 0;
    }
}

bool ParseKey(std::string s, unsigned& vk)
{
    unsigned long n = 0;
    if (ParseNumber(s, n)) {
        if (n == 0 || n > 0xFE)
            return false;
        vk = static_cast<unsigned>(n);
        return true;
    }
    if (s.size() > 3 && SameText(s.substr(0, 3), "VK_"))
        s = s.substr(3);
    static const struct {
        const char* name;
        unsigned vk;
    } names[] = {
        {"BACK", VK_BACK},     {"BACKSPACE", VK_BACK}, {"TAB", VK_TAB},     {"RETURN", VK_RETURN},
        {"ENTER", VK_RETURN},  {"ESCAPE", VK_ESCAPE},  {"ESC", VK_ESCAPE},  {"SPACE", VK_SPACE},
        {"DELETE", VK_DELETE}, {"LEFT", VK_LEFT},      {"RIGHT", VK_RIGHT}, {"UP", VK_UP},
        {"DOWN", VK_DOWN},     {"HOME", VK_HOME},      {"END", VK_END},
    };
    for (const auto& k : names) {
        if (SameText(s, k.name)) {
            vk = k.vk;
            return true;
        }
    }
    return false;
}

LPARAM KeyData(unsigned vk, bool up)
{
    LPARAM l = 1 | (static_cast<LPARAM>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC) & 0xFF) << 16);
    if (up)
        l |= static_cast<LPARAM>(0xC0000000u);
    return l;
}

class Driver {
public:
    explicit Driver(const Options& o) : opt_(o) {}

    // The commands; kCommands below says which arguments each takes.
    int WaitWindow();
    int WaitGone();
    int Pid();
    int Box(bool dismiss);
    int Menu(const std::string& name);
    int MenuState(const std::string& name);
    int Click(const std::string& name);
    int Check(const std::string& name, bool want);
    int Get(const std::string& name);
    int SetText(const std::string& name, const std::string& text);
    int Type(const std::string& name, const std::string& text);
    int Key(const std::string& name, unsigned vk);
    int UpDown(const std::string& name, bool up, unsigned long count);
    int Flag(const std::string& name, bool enabled);
    int Status(unsigned long index);
    int Close();
    int Screenshot(const std::string& file);

private:
    const Options& opt_;
    std::string why_;

    bool Fail(const std::string& why)
    {
        why_ = why;
        return false;
    }

    int Report()
    {
        std::fprintf(stderr, "uidriver: %s\n", why_.c_str());
        return kFailed;
    }

    bool Poll(const std::function<bool()>& f) const
    {
        DWORD start = GetTickCount();
        for (;;) {
            if (f())
                return true;
            if (GetTickCount() - start >= opt_.timeout)
                return false;
            Sleep(kPollMs);
        }
    }

    static void Print(const std::string& line)
    {
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    std::string TargetText() const
    {
        std::string s = "no window";
        if (!opt_.cls.empty())
            s += " of class \"" + opt_.cls + "\"";
        if (opt_.hasTitle)
            s += " titled \"" + opt_.title + "\"";
        if (opt_.pid)
            s += " in process " + std::to_string(opt_.pid);
        if (!opt_.exe.empty())
            s += " of " + opt_.exe;
        return s;
    }

    std::vector<DWORD> ExeProcesses() const
    {
        std::vector<DWORD> pids;
        HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snap == INVALID_HANDLE_VALUE)
            return pids;
        PROCESSENTRY32 pe = {};
        pe.dwSize = sizeof pe;
        for (BOOL more = Process32First(snap, &pe); more; more = Process32Next(snap, &pe)) {
            const char* base = std::strrchr(pe.szExeFile, '\\');
            base = base ? base + 1 : pe.szExeFile;
            if (SameText(base, opt_.exe))
                pids.push_back(pe.th32ProcessID);
        }
        CloseHandle(snap);
        return pids;
    }

    // The target window: a visible match if there is one, else any match.
    HWND FindTarget() const
    {
        std::vector<DWORD> exePids;
        if (!opt_.exe.empty())
            exePids = ExeProcesses();
        HWND visible = nullptr, any = nullptr;
        EnumTopLevel([&](HWND h) {
            if (visible)
                return;
            if (!opt_.cls.empty() && !SameText(ClassOf(h), opt_.cls))
                return;
            if (opt_.hasTitle) {
                char buf[512] = "";
                GetWindowTextA(h, buf, sizeof buf);
                if (opt_.title != buf)
                    return;
            }
            DWORD pid = ProcessOf(h);
            if (opt_.pid && pid != opt_.pid)
                return;
            if (!opt_.exe.empty() && !Contains(exePids, pid))
                return;
            if (!any)
                any = h;
            if (IsWindowVisible(h))
                visible = h;
        });
        return visible ? visible : any;
    }

    std::vector<DWORD> TargetProcesses() const
    {
        if (opt_.pid)
            return {opt_.pid};
        if (!opt_.exe.empty())
            return ExeProcesses();
        if (HWND t = FindTarget())
            return {ProcessOf(t)};
        return {};
    }

    // A shown message box of one of the processes; the enabled one when
    // boxes are stacked (the upper box disables the lower).
    static HWND FindBox(const std::vector<DWORD>& pids)
    {
        HWND found = nullptr, enabled = nullptr;
        EnumTopLevel([&](HWND h) {
            if (enabled || ClassOf(h) != "#32770" || !Contains(pids, ProcessOf(h)))
                return;
            if (!IsWindowVisible(h) || !GetDlgItem(h, 0xFFFF))
                return;
            if (!found)
                found = h;
            if (IsWindowEnabled(h))
                enabled = h;
        });
        return enabled ? enabled : found;
    }

    bool Send(HWND h, UINT msg, WPARAM w, LPARAM l, LRESULT* result = nullptr)
    {
        DWORD_PTR r = 0;
        if (!SendMessageTimeoutA(h, msg, w, l, SMTO_ABORTIFHUNG, opt_.timeout, &r))
            return Fail("the window did not answer message " + std::to_string(msg));
        if (result)
            *result = static_cast<LRESULT>(r);
        return true;
    }

    bool Post(HWND h, UINT msg, WPARAM w, LPARAM l)
    {
        if (!PostMessageA(h, msg, w, l))
            return Fail("cannot post message " + std::to_string(msg) + " (error " +
                        std::to_string(GetLastError()) + ")");
        return true;
    }

    bool ReadText(HWND h, std::string& out)
    {
        LRESULT n = 0;
        if (!Send(h, WM_GETTEXTLENGTH, 0, 0, &n))
            return false;
        std::vector<char> buf(static_cast<size_t>(n) + 2);
        LRESULT got = 0;
        if (!Send(h, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()), &got))
            return false;
        buf.back() = 0;
        out = buf.data();
        return true;
    }

    bool FindForm(HWND& form)
    {
        form = FindTarget();
        return form ? true : Fail(TargetText());
    }

    // The form as an operator needs it: shown and not blocked by a box.
    bool FormReady(HWND& form)
    {
        if (!FindForm(form))
            return false;
        if (!IsWindowVisible(form))
            return Fail("the window is hidden");
        if (!IsWindowEnabled(form))
            return Fail("the window is disabled (is a modal box up?)");
        return true;
    }

    bool FindControl(HWND form, const std::string& name, HWND& control)
    {
        control = nullptr;
        if (SameText(ComponentName(form), name)) {
            control = form;
            return true;
        }
        EnumDescendants(form, [&](HWND h) {
            if (!control && SameText(ComponentName(h), name))
                control = h;
        });
        return control ? true : Fail("no control named " + name + " in the window");
    }

    bool Control(const std::string& name, HWND& control)
    {
        HWND form;
        return FindForm(form) && FindControl(form, name, control);
    }

    // The control as an operator could use it: it and its parents up to
    // the form shown and enabled.
    bool ReachableControl(const std::string& name, HWND& control)
    {
        HWND form;
        if (!FindForm(form) || !FindControl(form, name, control))
            return false;
        if (!IsWindowVisible(control))
            return Fail(name + " is hidden");
        for (HWND h = control; h; h = GetParent(h)) {
            if (!IsWindowEnabled(h)) {
                if (h == control)
                    return Fail(name + " is disabled");
                if (h == form)
                    return Fail("the window is disabled (is a modal box up?)");
                return Fail("a parent of " + name + " is disabled");
            }
            if (h == form)
                break;
        }
        return true;
    }

    // A query: waits for a value (and for --expect's value), prints it.
    int Query(const std::function<bool(std::string&)>& read)
    {
        std::string value;
        bool have = false;
        bool ok = Poll([&] {
            std::string v;
            if (!read(v))
                return false;
            value = v;
            have = true;
            if (opt_.hasExpect && v != opt_.expect)
                return Fail("expected \"" + opt_.expect + "\", got \"" + v + "\"");
            return true;
        });
        if (have && (ok || opt_.hasExpect))
            Print(value);
        return ok ? kOk : Report();
    }

    bool MenuId(HWND form, const std::string& name, WPARAM& id);
    bool MenuBits(HWND form, WPARAM id, LRESULT& bits);
    bool SendKey(HWND h, unsigned vk, char ch);
};

int Driver::WaitWindow()
{
    bool ok = Poll([&] {
        HWND form;
        if (!FindForm(form))
            return false;
        if (!IsWindowVisible(form))
            return Fail("the window is hidden");
        if (!IsWindowEnabled(form) && !FindBox({ProcessOf(form)}))
            return Fail("the window is disabled");
        return true;
    });
    return ok ? kOk : Report();
}

int Driver::Pid()
{
    HWND form = nullptr;
    if (!Poll([&] { return FindForm(form); }))
        return Report();
    Print(std::to_string(ProcessOf(form)));
    return kOk;
}

int Driver::WaitGone()
{
    bool ok = Poll([&] { return FindTarget() ? Fail("the window is still there") : true; });
    return ok ? kOk : Report();
}

int Driver::Box(bool dismiss)
{
    HWND box = nullptr;
    bool ok = Poll([&] {
        std::vector<DWORD> pids = TargetProcesses();
        if (pids.empty())
            return Fail(TargetText() + " (the box's process is unknown)");
        box = FindBox(pids);
        return box ? true : Fail("no message box");
    });
    if (!ok)
        return Report();

    char caption[512] = "";
    GetWindowTextA(box, caption, sizeof caption);
    std::vector<char> text(static_cast<size_t>(GetWindowTextLengthA(GetDlgItem(box, 0xFFFF))) + 2);
    GetDlgItemTextA(box, 0xFFFF, text.data(), static_cast<int>(text.size()));
    Print("caption: " + Escape(caption));
    Print("text: " + Escape(text.data()));
    if (!dismiss)
        return kOk;

    static const struct {
        const char* name;
        int id;
    } buttons[] = {
        {"ok", IDOK},       {"cancel", IDCANCEL}, {"abort", IDABORT}, {"retry", IDRETRY},
        {"ignore", IDIGNORE}, {"yes", IDYES},     {"no", IDNO},
    };
    const std::string which = opt_.button.empty() ? "ok" : opt_.button;
    int id = 0;
    for (const auto& b : buttons)
        if (SameText(which, b.name))
            id = b.id;
    HWND button = GetDlgItem(box, id);
    if (!button) {
        why_ = "the box has no " + which + " button";
        return Report();
    }
    // Posted: the box's own loop takes the click as from the mouse.
    if (!Post(button, BM_CLICK, 0, 0))
        return Report();
    ok = Poll([&] { return IsWindow(box) ? Fail("the box is still up") : true; });
    return ok ? kOk : Report();
}

bool Driver::MenuId(HWND form, const std::string& name, WPARAM& id)
{
    ATOM atom = GlobalAddAtomA(name.c_str());
    if (!atom)
        return Fail("cannot make an atom of " + name);
    LRESULT r = 0;
    bool sent = Send(form, RegisterWindowMessageA("Vcl.MenuItemByName"), atom, 0, &r);
    GlobalDeleteAtom(atom);
    if (!sent)
        return false;
    if (r == 0)
        return Fail("no menu item named " + name + " (or the window does not answer Vcl.MenuItemByName)");
    id = static_cast<WPARAM>(r);
    return true;
}

bool Driver::MenuBits(HWND form, WPARAM id, LRESULT& bits)
{
    if (!Send(form, RegisterWindowMessageA("Vcl.MenuItemState"), id, 0, &bits))
        return false;
    if (!(bits & 1))
        return Fail("the window does not know menu id " + std::to_string(id) + " (Vcl.MenuItemState)");
    return true;
}

int Driver::Menu(const std::string& name)
{
    HWND form = nullptr;
    WPARAM id = 0;
    bool ok = Poll([&] {
        LRESULT bits = 0;
        if (!FormReady(form) || !MenuId(form, name, id) || !MenuBits(form, id, bits))
            return false;
        return (bits & 2) ? true : Fail("menu item " + name + " is disabled");
    });
    if (!ok)
        return Report();
    // Posted, as a menu choice is: its handler may open a modal box.
    return Post(form, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0) ? kOk : Report();
}

int Driver::MenuState(const std::string& name)
{
    return Query([&](std::string& out) {
        HWND form;
        WPARAM id = 0;
        LRESULT bits = 0;
        if (!FindForm(form) || !MenuId(form, name, id) || !MenuBits(form, id, bits))
            return false;
        out = std::string("enabled=") + ((bits & 2) ? "1" : "0") + " checked=" + ((bits & 4) ? "1" : "0");
        return true;
    });
}

int Driver::Click(const std::string& name)
{
    HWND h = nullptr;
    bool ok = Poll([&] {
        if (!ReachableControl(name, h))
            return false;
        return IsButtonClass(h) ? true : Fail(name + " is not a button (class " + ClassOf(h) + ")");
    });
    if (!ok)
        return Report();
    // Posted: a click handler may open a modal box and not return until it closes.
    return Post(h, BM_CLICK, 0, 0) ? kOk : Report();
}

int Driver::Check(const std::string& name, bool want)
{
    HWND h = nullptr;
    LRESULT state = 0;
    bool ok = Poll([&] {
        if (!ReachableControl(name, h))
            return false;
        if (!IsCheckable(h))
            return Fail(name + " is not a check box");
        return Send(h, BM_GETCHECK, 0, 0, &state);
    });
    if (!ok)
        return Report();
    if ((state == BST_CHECKED) == want)
        return kOk;
    if (!Post(h, BM_CLICK, 0, 0))
        return Report();
    ok = Poll([&] {
        if (!Send(h, BM_GETCHECK, 0, 0, &state))
            return false;
        return (state == BST_CHECKED) == want ? true : Fail(name + " did not change its state");
    });
    return ok ? kOk : Report();
}

int Driver::Get(const std::string& name)
{
    return Query([&](std::string& out) {
        HWND h;
        if (!Control(name, h))
            return false;
        LRESULT r = 0;
        if (IsCheckable(h)) {
            if (!Send(h, BM_GETCHECK, 0, 0, &r))
                return false;
            out = std::string("checked=") + (r == BST_CHECKED ? "1" : "0");
            return true;
        }
        if (SameText(ClassOf(h), UPDOWN_CLASSA)) {
            if (!Send(h, UDM_GETPOS32, 0, 0, &r))
                return false;
            out = std::to_string(static_cast<int>(r));
            return true;
        }
        std::string text;
        if (!ReadText(h, text))
            return false;
        out = Escape(text);
        return true;
    });
}

int Driver::SetText(const std::string& name, const std::string& text)
{
    HWND h = nullptr;
    LRESULT r = 0;
    bool ok = Poll([&] { return Control(name, h); }) &&
              Send(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), &r);
    if (ok && !r)
        ok = Fail(name + " refused the text");
    return ok ? kOk : Report();
}

// One key as the message loop delivers it: TranslateMessage queues the
// character before the key-down is handled, so a key-down handler that
// swallows the key can swallow its character too.
bool Driver::SendKey(HWND h, unsigned vk, char ch)
{
    if (vk && !Send(h, WM_KEYDOWN, vk, KeyData(vk, false)))
        return false;
    if (ch && !Send(h, WM_CHAR, static_cast<unsigned char>(ch), vk ? KeyData(vk, false) : 1))
        return false;
    return !vk || Send(h, WM_KEYUP, vk, KeyData(vk, true));
}

int Driver::Type(const std::string& name, const std::string& text)
{
    HWND h = nullptr;
    if (!Poll([&] { return ReachableControl(name, h); }))
        return Report();
    for (char c : text) {
        SHORT scan = VkKeyScanA(c);
        unsigned vk = (scan == -1 || LOBYTE(scan) == 0xFF) ? 0 : LOBYTE(scan);
        if (!SendKey(h, vk, c))
            return Report();
    }
    return kOk;
}

int Driver::Key(const std::string& name, unsigned vk)
{
    HWND h = nullptr;
    if (!Poll([&] { return ReachableControl(name, h); }))
        return Report();
    return SendKey(h, vk, CharOfKey(vk)) ? kOk : Report();
}

int Driver::UpDown(const std::string& name, bool up, unsigned long count)
{
    HWND h = nullptr;
    bool ok = Poll([&] {
        if (!ReachableControl(name, h))
            return false;
        return SameText(ClassOf(h), UPDOWN_CLASSA) ? true : Fail(name + " is not an up/down");
    });
    if (!ok)
        return Report();
    // The arrow halves, clicked: the control then notifies its owner as for
    // the mouse (UDM_SETPOS32 would move it silently). A horizontal one has
    // "up" on the right.
    RECT r = {};
    GetClientRect(h, &r);
    int x, y;
    if (GetWindowLongA(h, GWL_STYLE) & UDS_HORZ) {
        x = up ? r.right * 3 / 4 : r.right / 4;
        y = r.bottom / 2;
    } else {
        x = r.right / 2;
        y = up ? r.bottom / 4 : r.bottom * 3 / 4;
    }
    for (unsigned long i = 0; i < count; ++i) {
        if (!Post(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y)) || !Post(h, WM_LBUTTONUP, 0, MAKELPARAM(x, y)))
            return Report();
    }
    return kOk;
}

int Driver::Flag(const std::string& name, bool enabled)
{
    return Query([&](std::string& out) {
        HWND h;
        if (!Control(name, h))
            return false;
        out = (enabled ? IsWindowEnabled(h) : IsWindowVisible(h)) ? "1" : "0";
        return true;
    });
}

int Driver::Status(unsigned long index)
{
    return Query([&](std::string& out) {
        HWND form, bar = nullptr;
        if (!FindForm(form))
            return false;
        EnumDescendants(form, [&](HWND h) {
            if (!bar && SameText(ClassOf(h), STATUSCLASSNAMEA))
                bar = h;
        });
        if (!bar)
            return Fail("the window has no status bar");
        LRESULT parts = 0, len = 0;
        if (!Send(bar, SB_GETPARTS, 0, 0, &parts))
            return false;
        if (index >= static_cast<unsigned long>(parts))
            return Fail("the status bar has " + std::to_string(parts) + " panels");
        if (!Send(bar, SB_GETTEXTLENGTHA, index, 0, &len))
            return false;
        // SB_GETTEXT writes through its pointer in the bar's own process.
        HANDLE proc = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, ProcessOf(bar));
        if (!proc)
            return Fail("cannot open the window's process (error " + std::to_string(GetLastError()) + ")");
        SIZE_T size = static_cast<SIZE_T>(LOWORD(len)) * 2 + 2;
        void* remote = VirtualAllocEx(proc, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        bool ok = false;
        if (!remote) {
            Fail("cannot allocate in the window's process (error " + std::to_string(GetLastError()) + ")");
        } else {
            std::vector<char> buf(size + 1, 0);
            SIZE_T got = 0;
            if (!Send(bar, SB_GETTEXTA, index, reinterpret_cast<LPARAM>(remote))) {
                // why_ says it
            } else if (!ReadProcessMemory(proc, remote, buf.data(), size, &got)) {
                Fail("cannot read the panel text (error " + std::to_string(GetLastError()) + ")");
            } else {
                buf[size] = 0;
                out = Escape(buf.data());
                ok = true;
            }
            VirtualFreeEx(proc, remote, 0, MEM_RELEASE);
        }
        CloseHandle(proc);
        return ok;
    });
}

int Driver::Close()
{
    HWND form = nullptr;
    if (!Poll([&] { return FormReady(form); }))
        return Report();
    return Post(form, WM_CLOSE, 0, 0) ? kOk : Report();
}

// What the operator sees: the screen at the window's place, covering boxes
// included. From outside, the screen is the only source (PrintWindow on
// another process's window gives black).
int Driver::Screenshot(const std::string& file)
{
    HWND form = nullptr;
    bool ok = Poll([&] {
        if (!FindForm(form))
            return false;
        return IsWindowVisible(form) ? true : Fail("the window is hidden");
    });
    if (!ok)
        return Report();
    RECT r = {};
    GetWindowRect(form, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) {
        why_ = "the window has no size";
        return Report();
    }
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = h;  // bottom-up, as BMP files are
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    const DWORD stride = (static_cast<DWORD>(w) * 3 + 3) & ~3u;
    const DWORD size = stride * static_cast<DWORD>(h);
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool grabbed = false;
    if (dib && mem) {
        HGDIOBJ old = SelectObject(mem, dib);
        grabbed = BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY | CAPTUREBLT) != 0;
        GdiFlush();
        SelectObject(mem, old);
    }
    std::string picture;
    if (grabbed)
        picture.assign(static_cast<const char*>(bits), size);
    if (dib)
        DeleteObject(dib);
    if (mem)
        DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    if (!grabbed) {
        why_ = "cannot copy the screen (error " + std::to_string(GetLastError()) + "; no display?)";
        return Report();
    }
    // A window with a frame and controls is never one colour: one colour
    // means the screen holds no picture (Wine's null driver).
    bool uniform = true;
    for (int y = 0; y < h && uniform; ++y) {
        const char* row = picture.data() + static_cast<size_t>(y) * stride;
        for (int x = 0; x < w && uniform; ++x)
            uniform = std::memcmp(row + x * 3, picture.data(), 3) == 0;
    }
    if (uniform) {
        why_ = "the screen shows nothing at the window's place (no display?)";
        return Report();
    }
    BITMAPFILEHEADER fh = {};
    fh.bfType = 0x4D42;  // "BM"
    fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
    fh.bfSize = fh.bfOffBits + size;
    FILE* f = std::fopen(file.c_str(), "wb");
    bool written = f && std::fwrite(&fh, sizeof fh, 1, f) == 1 &&
                   std::fwrite(&bi.bmiHeader, sizeof bi.bmiHeader, 1, f) == 1 &&
                   std::fwrite(picture.data(), 1, size, f) == size;
    if (f && std::fclose(f) != 0)
        written = false;
    if (!written) {
        std::remove(file.c_str());
        why_ = "cannot write " + file;
        return Report();
    }
    return kOk;
}

// ----------------------------------------------------------------- commands

const char kUsageHead[] =
    "usage: uidriver [options] COMMAND [ARGS...]\n"
    "\n"
    "Works a running window of another process from outside, one action per\n"
    "run. Prints results on stdout; exit 0 on success, 1 when the thing was not\n"
    "found or did not happen within the time-out (reason on stderr), 2 on usage\n"
    "errors. Every wait polls every 20 ms up to --timeout.\n"
    "\n"
    "Target (the top-level window; all given criteria must match):\n"
    "  --class NAME     window class (default TForm1; \"\" matches any)\n"
    "  --title TEXT     exact window title\n"
    "  --pid ID         Windows process id of the target\n"
    "  --exe FILE       process image name (e.g. Tarnock.exe); lets box and\n"
    "                   dismiss find a box before the main window exists\n"
    "Other options:\n"
    "  --timeout MS     longest wait (default 10000)\n"
    "  --button B       dismiss: ok|yes|no|cancel|abort|retry|ignore (default ok)\n"
    "  --expect VALUE   queries: poll until the printed value equals VALUE;\n"
    "                   on time-out print the last value and exit 1\n"
    "  --help           this text\n"
    "\n"
    "Commands:\n";

using Args = std::vector<std::string>;

// Which of the options that belong to some commands a command takes.
enum class Takes { Nothing, Expect, Button };

// One command: the usage text's entry and what runs it. run gets the
// arguments after the command, as many as `args` names (a word in brackets
// may be left out), and returns kUsage when one of them is not valid.
struct Command {
    const char* name;
    const char* args;   // as the usage text shows them
    const char* takes;  // what the usage error says it takes, when it takes arguments
    Takes option;
    const char* help;  // the usage text's description, one line per "\n"
    int (*run)(Driver& d, const Args& a);
};

const Command kCommands[] = {
    {"wait-window", "", nullptr, Takes::Nothing,
     "wait until the target exists and is visible and\n"
     "enabled (or disabled by a message box of its own)",
     [](Driver& d, const Args&) { return d.WaitWindow(); }},
    {"wait-gone", "", nullptr, Takes::Nothing, "wait until no target window exists",
     [](Driver& d, const Args&) { return d.WaitGone(); }},
    {"pid", "", nullptr, Takes::Nothing, "wait for the target; print its process id",
     [](Driver& d, const Args&) { return d.Pid(); }},
    {"box", "", nullptr, Takes::Nothing,
     "wait for a message box (class #32770) of the\n"
     "target's process; print \"caption: ...\" and\n"
     "\"text: ...\"",
     [](Driver& d, const Args&) { return d.Box(false); }},
    {"dismiss", "", nullptr, Takes::Button,
     "as box, then press the --button and wait until\n"
     "the box is gone (exit 1 if it has no such button)",
     [](Driver& d, const Args&) { return d.Box(true); }},
    {"menu", "NAME", "a component name", Takes::Nothing,
     "invoke the menu item with component name NAME\n"
     "(WM_COMMAND posted to the form); exit 1 if the\n"
     "item is disabled or the form is disabled",
     [](Driver& d, const Args& a) { return d.Menu(a[0]); }},
    {"menu-state", "NAME", "a component name", Takes::Expect, "print \"enabled=0|1 checked=0|1\"",
     [](Driver& d, const Args& a) { return d.MenuState(a[0]); }},
    {"click", "NAME", "a component name", Takes::Nothing, "click a button or check box (BM_CLICK, posted)",
     [](Driver& d, const Args& a) { return d.Click(a[0]); }},
    {"check", "NAME 0|1", "a name and 0 or 1", Takes::Nothing,
     "click a check box only if its state differs, then\n"
     "wait until it shows the state",
     [](Driver& d, const Args& a) {
         if (a[1] != "0" && a[1] != "1")
             return int(kUsage);
         return d.Check(a[0], a[1] == "1");
     }},
    {"get", "NAME", "a component name", Takes::Expect,
     "text of a label, edit or button; \"checked=0|1\" for\n"
     "check and radio boxes; the position of an up/down",
     [](Driver& d, const Args& a) { return d.Get(a[0]); }},
    {"set-text", "NAME TEXT", "a name and a text", Takes::Nothing, "WM_SETTEXT (no length limit, like a program would)",
     [](Driver& d, const Args& a) { return d.SetText(a[0], a[1]); }},
    {"type", "NAME TEXT", "a name and a text", Takes::Nothing,
     "per character WM_KEYDOWN, WM_CHAR, WM_KEYUP, as a\n"
     "keyboard does (the edit's length limit holds)",
     [](Driver& d, const Args& a) { return d.Type(a[0], a[1]); }},
    {"key", "NAME VK", "a name and a virtual-key code", Takes::Nothing,
     "WM_KEYDOWN, the WM_CHAR the key makes (if any),\n"
     "WM_KEYUP; VK is a number (13, 0x0D) or a name\n"
     "(BACK TAB RETURN ESCAPE SPACE DELETE LEFT RIGHT UP\n"
     "DOWN HOME END, with or without VK_)",
     [](Driver& d, const Args& a) {
         unsigned vk = 0;
         if (!ParseKey(a[1], vk))
             return int(kUsage);
         return d.Key(a[0], vk);
     }},
    {"updown", "NAME up|down [COUNT]", "a name, up or down and a count from 1 to 1000", Takes::Nothing,
     "click the up/down's arrow COUNT times (default 1)",
     [](Driver& d, const Args& a) {
         unsigned long count = 1;
         if ((a[1] != "up" && a[1] != "down") ||
             (a.size() == 3 && (!ParseNumber(a[2], count) || count < 1 || count > 1000)))
             return int(kUsage);
         return d.UpDown(a[0], a[1] == "up", count);
     }},
    {"enabled", "NAME", "a component name", Takes::Expect, "print 1 or 0 (the control's own state)",
     [](Driver& d, const Args& a) { return d.Flag(a[0], true); }},
    {"visible", "NAME", "a component name", Takes::Expect, "print 1 or 0 (hidden also when a parent is)",
     [](Driver& d, const Args& a) { return d.Flag(a[0], false); }},
    {"status", "INDEX", "a panel index", Takes::Expect, "text of the status bar's panel INDEX (from 0)",
     [](Driver& d, const Args& a) {
         unsigned long index = 0;
         if (!ParseNumber(a[0], index))
             return int(kUsage);
         return d.Status(index);
     }},
    {"close", "", nullptr, Takes::Nothing, "post WM_CLOSE to the form",
     [](Driver& d, const Args&) { return d.Close(); }},
    {"screenshot", "FILE.bmp", "a file name", Takes::Nothing,
     "the screen at the window's place as a 24-bit BMP\n"
     "(needs a display: Wine's null driver shows\n"
     "nothing there, and that is an error)",
     [](Driver& d, const Args& a) { return a[0].empty() ? int(kUsage) : d.Screenshot(a[0]); }},
};

const char kUsageTail[] =
    "\n"
    "Operator actions (click, check, type, key, updown, menu, close) first\n"
    "wait until the control, its parents and the form are visible and\n"
    "enabled: what an operator could not reach fails after the time-out.\n"
    "click, updown, menu and close post their messages and return before the\n"
    "program handled them (a handler may open a modal box): follow them with\n"
    "a query with --expect, or with box/dismiss. Screenshot paths are Windows\n"
    "paths or relative to the current directory.\n"
    "\n"
    "Printed texts keep one line per value: a line break shows as \\n, a\n"
    "carriage return as \\r, a tab as \\t and a backslash as \\\\.\n"
    "\n"
    "Hooks the program gives: every control window carries the property\n"
    "\"VclName\", a global atom holding its component name (compared without\n"
    "case); the form answers the registered messages \"Vcl.MenuItemByName\"\n"
    "(wParam: a global atom holding the item's name; result: its command id,\n"
    "0 if none) and \"Vcl.MenuItemState\" (wParam: the command id; result:\n"
    "bit 0 exists, bit 1 enabled, bit 2 checked).\n";

std::string UsageText()
{
    const size_t kHelpColumn = 25;
    std::string text = kUsageHead;
    for (const Command& c : kCommands) {
        std::string line = std::string("  ") + c.name + (*c.args ? " " : "") + c.args;
        if (line.size() >= kHelpColumn) {  // a long synopsis gets a line of its own
            text += line + "\n";
            line.clear();
        }
        for (const char* h = c.help;; line.clear()) {
            const char* end = std::strchr(h, '\n');
            line.resize(kHelpColumn, ' ');
            line.append(h, end ? end : h + std::strlen(h));
            text += line + "\n";
            if (!end)
                break;
            h = end + 1;
        }
    }
    return text + kUsageTail;
}

int Usage(const std::string& why)
{
    std::fprintf(stderr, "uidriver: %s (uidriver --help lists the commands)\n", why.c_str());
    return kUsage;
}

// "get, enabled and status": the commands that take the option.
std::string CommandsTaking(Takes option)
{
    std::vector<std::string> names;
    for (const Command& c : kCommands)
        if (c.option == option)
            names.push_back(c.name);
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

// The fewest and most arguments a synopsis such as "NAME up|down [COUNT]" allows.
void ArgCounts(const char* synopsis, size_t& fewest, size_t& most)
{
    fewest = most = 0;
    std::istringstream words(synopsis);
    for (std::string word; words >> word; ++most)
        fewest += word[0] != '[';
}

int RunCommand(const Options& opt)
{
    const std::string& name = opt.args[0];
    const Args a(opt.args.begin() + 1, opt.args.end());
    const Command* cmd = nullptr;
    for (const Command& c : kCommands)
        if (name == c.name)
            cmd = &c;
    if (!cmd)
        return Usage("unknown command \"" + name + "\"");
    if (opt.hasExpect && cmd->option != Takes::Expect)
        return Usage("--expect is for " + CommandsTaking(Takes::Expect));
    if (!opt.button.empty() && cmd->option != Takes::Button)
        return Usage("--button is for " + CommandsTaking(Takes::Button));

    const std::string wrong = name + " takes " + (cmd->takes ? cmd->takes : "no arguments");
    size_t fewest = 0, most = 0;
    ArgCounts(cmd->args, fewest, most);
    if (a.size() < fewest || a.size() > most)
        return Usage(wrong);
    Driver driver(opt);
    const int rc = cmd->run(driver, a);
    return rc == kUsage ? Usage(wrong) : rc;
}

int ParseOptions(int argc, char** argv, Options& o, bool& help)
{
    help = false;
    bool positionalOnly = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (positionalOnly || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            o.args.push_back(arg);
            continue;
        }
        if (arg == "--") {
            positionalOnly = true;
            continue;
        }
        if (arg == "--help") {
            help = true;
            continue;
        }
        std::string name = arg, value;
        bool inlineValue = false;
        size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        static const char* const known[] = {"--class",   "--title",  "--pid",   "--exe",
                                            "--timeout", "--button", "--expect"};
        bool isKnown = false;
        for (const char* k : known)
            isKnown = isKnown || name == k;
        if (!isKnown)
            return Usage("unknown option " + name);
        if (!inlineValue) {
            if (i + 1 >= argc)
                return Usage(name + " needs a value");
            value = argv[++i];
        }
        unsigned long num = 0;
        if (name == "--class") {
            o.cls = value;
        } else if (name == "--title") {
            o.title = value;
            o.hasTitle = true;
        } else if (name == "--pid") {
            if (!ParseNumber(value, num) || num == 0 || num > 0xFFFFFFFFul)
                return Usage("--pid needs a process id");
            o.pid = static_cast<DWORD>(num);
        } else if (name == "--exe") {
            if (value.empty())
                return Usage("--exe needs a file name");
            o.exe = value;
        } else if (name == "--timeout") {
            if (!ParseNumber(value, num) || num > 3600000ul)
                return Usage("--timeout needs milliseconds (up to 3600000)");
            o.timeout = static_cast<DWORD>(num);
        } else if (name == "--button") {
            static const char* const buttons[] = {"ok", "cancel", "abort", "retry", "ignore", "yes", "no"};
            bool valid = false;
            for (const char* b : buttons)
                valid = valid || SameText(value, b);
            if (!valid)
                return Usage("--button needs ok, yes, no, cancel, abort, retry or ignore");
            o.button = value;
        } else {
            o.expect = value;
            o.hasExpect = true;
        }
    }
    return kOk;
}

} // namespace

int main(int argc, char** argv)
{
    // One "\n" per line on the pipe, as scripts compare it.
    _setmode(_fileno(stdout), _O_BINARY);
    Options opt;
    bool help = false;
    int rc = ParseOptions(argc, argv, opt, help);
    if (rc != kOk)
        return rc;
    if (help) {
        std::fputs(UsageText().c_str(), stdout);
        return kOk;
    }
    if (opt.args.empty())
        return Usage("no command");
    return RunCommand(opt);
}
