// The main window at start-up and its commands that need no bus: texts and
// states of the first moment, the start-up message, port selection, Open port
// on a port with no device, Run without a port, Help, About, the mode switch,
// the error log's bound.
#include "window_support.h"

#include <algorithm>
#include <cstring>

#include "protocol/Frames.h"
#include "server/TBusServer.h"

using namespace vorlan::protocol;

namespace {

class StartUp : public MainWindow {
protected:
    // The start-up message is the first thing the window does: look around
    // while it is shown.
    void SetUp() override
    {
        // What FormCreate must set itself: the test's main set the title,
        // and the process may be high already from an earlier window.
        Application->SetTitle("");
        SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
        dialogs.onBox = [this] {
            ++boxesAtStart;
            HWND window = FindWindowA("TForm1", nullptr);
            windowVisibleDuringBox = window && IsWindowVisible(window);
            BusState* image = TBusServerImage();
            imageSetDuringBox = image != nullptr;
            if (image) {
                initialValuesDuringBox = image->CycleEvent && image->Outputs[5].load() == 256 &&
                                         image->LcdText[5].Get() == std::string(40, ' ');
                // An automation client's write while the message is shown.
                image->Outputs[5].store(3);
                image->LcdText[5].Set("written during the start-up message   .");
            }
        };
        Create();
        dialogs.onBox = nullptr;
    }

    int boxesAtStart = 0;
    bool windowVisibleDuringBox = true;
    bool imageSetDuringBox = false;
    bool initialValuesDuringBox = false;
};

TEST_F(StartUp, OneMessageWithFiveLinesBeforeTheWindowShows)
{
    ASSERT_EQ(boxesAtStart, 1);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), DWORD(HIGH_PRIORITY_CLASS));
    EXPECT_EQ(dialogs.boxes[0].text, "Tarnock  version 1.1 .\nDate: 5-3-2002.\nMade by: the VORLAN bus team\n\n"
                                     "SetPriorityClass = true.");
    EXPECT_EQ(dialogs.boxes[0].caption, "VORLAN Master");
    EXPECT_EQ(dialogs.boxes[0].flags, unsigned(MB_OK));
    EXPECT_FALSE(windowVisibleDuringBox);
    EXPECT_TRUE(IsWindowVisible(form->Handle()));
    EXPECT_EQ(WindowText(form->Handle()), "VORLAN Master");
    EXPECT_EQ(Application->Title(), "VORLAN Master");
}

TEST_F(StartUp, StationImageHasItsValuesBeforeTheMessageSoAClientWriteThenStays)
{
    EXPECT_TRUE(imageSetDuringBox);
    EXPECT_TRUE(initialValuesDuringBox);
    BusState& S = form->Engine().S;
    EXPECT_EQ(TBusServerImage(), &S);
    EXPECT_EQ(S.Outputs[5].load(), 3);
    EXPECT_EQ(S.LcdText[5].Get(), "written during the start-up message   .");
    EXPECT_EQ(S.Outputs[6].load(), 256);
    EXPECT_FALSE(S.ServerMode.load());
    EXPECT_FALSE(S.PortOpen.load());
    EXPECT_STREQ(S.PortName, "COM2");
}

TEST_F(StartUp, StatusBarMenusAndButtonsStartInThePortClosedState)
{
    // Read from the status bar's window, as the operator sees it.
    const char* expected[] = {"Port: COM2", "Init NOK", "Bus status: stop", "Cycle time : 00", "Normal mode"};
    for (int i = 0; i < 5; ++i) {
        char text[64] = {};
        SendMessageA(form->StatusBar1->Handle(), SB_GETTEXTA, i, reinterpret_cast<LPARAM>(text));
        EXPECT_STREQ(text, expected[i]) << "panel " << i;
    }
    // The real menu, in-process.
    EXPECT_TRUE(GetMenuState(form->Comm141->SubMenu(), form->Com2->Command(), MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_TRUE(GetMenuState(form->File1->SubMenu(), form->Stop1->Command(), MF_BYCOMMAND) & MF_GRAYED);
    // The same through the test hook.
    EXPECT_EQ(MenuState(form->Com2), 7u);
    EXPECT_EQ(MenuState(form->Com3), 3u);
    EXPECT_EQ(MenuState(form->Stop1), 1u);
    EXPECT_EQ(MenuState(form->Run1), 3u);
    EXPECT_EQ(MenuState(form->Init1), 3u);
    EXPECT_EQ(MenuState(form->Slave1) & 4u, 0u);
    for (TButton* b : {form->Button1, form->Button5, form->Button6, form->Button7}) {
        EXPECT_FALSE(IsWindowEnabled(b->Handle())) << b->Name();
        EXPECT_EQ(b->Caption(), "Set station");
    }
    EXPECT_EQ(form->Label2->Caption(), "Form mode");
    EXPECT_EQ(form->Shape1->BrushColor(), clTeal);
    EXPECT_EQ(form->Memo1->Text(), "Errors");
    for (int p = 1; p <= 4; ++p) {
        const TForm1::Panel& panel = form->Panels(p);
        EXPECT_EQ(panel.box->Caption(), "Station: --");
        EXPECT_EQ(panel.station->Caption(), "X");
        EXPECT_EQ(panel.number->Caption(), "0");
        EXPECT_EQ(panel.output->Caption(), "0");
        EXPECT_EQ(panel.line1->Text(), "Line 1:");
        EXPECT_EQ(panel.line2->Text(), "Line 2:");
        EXPECT_EQ(form->Engine().ReadPanel(p).stationLabel, "X");
    }
}

TEST_F(StartUp, ControlsCarryTheirNamesForDriversOutside)
{
    for (TControl* c : {static_cast<TControl*>(form->Label3), static_cast<TControl*>(form->Edit9),
                        static_cast<TControl*>(form->StatusBar1), static_cast<TControl*>(form)}) {
        ATOM atom = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(GetPropA(c->Handle(), "VclName")));
        char name[64] = {};
        ASSERT_NE(atom, 0) << c->Name();
        GlobalGetAtomNameA(atom, name, sizeof name);
        EXPECT_EQ(name, c->Name());
    }
    ATOM run = GlobalAddAtomA("Run1");
    EXPECT_EQ(SendMessageA(form->Handle(), RegisterWindowMessageA("Vcl.MenuItemByName"), run, 0),
              LRESULT(form->Run1->Command()));
    GlobalDeleteAtom(run);
}

using Commands = MainWindow;

TEST_F(Commands, SelectPortThenOpenAPortWithNoDeviceChangesNothingElse)
{
    Command(form->Com3);
    EXPECT_EQ(Status(0), "Port: COM3");
    EXPECT_STREQ(form->Engine().S.PortName, "COM3");
    EXPECT_EQ(MenuState(form->Com3), 7u);
    EXPECT_EQ(MenuState(form->Com2), 3u);

    // COM4 has no device in the test prefix (the end-to-end tests use
    // COM2, COM3 and COM7).
    Command(form->Com4);
    EXPECT_EQ(Status(0), "Port: COM4");
    EXPECT_EQ(MenuState(form->Com3), 3u);
    dialogs.boxes.clear();
    Command(form->Init1);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].caption, "COM4");
    EXPECT_NE(dialogs.boxes[0].text, "Init port OK.");
    EXPECT_FALSE(dialogs.boxes[0].text.empty());
    EXPECT_EQ(dialogs.boxes[0].flags & MB_ICONMASK, unsigned(MB_ICONERROR));
    EXPECT_FALSE(form->Engine().S.PortOpen.load());
    EXPECT_FALSE(form->Line().IsOpen());
    EXPECT_EQ(Status(0), "Port: COM4");
    EXPECT_EQ(Status(1), "Init NOK");
    EXPECT_TRUE(MenuEnabled(form->Ports1));
    EXPECT_TRUE(MenuEnabled(form->Init1));

    // The checked item again: the same name and text.
    Command(form->Com4);
    EXPECT_EQ(Status(0), "Port: COM4");
    EXPECT_STREQ(form->Engine().S.PortName, "COM4");
    EXPECT_EQ(MenuState(form->Com4), 7u);
}

TEST_F(Commands, RunWithoutAnOpenPortOnlySaysSo)
{
    dialogs.boxes.clear();
    Command(form->Run1);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "First open a port!");
    EXPECT_EQ(dialogs.boxes[0].caption, "VORLAN Master");
    EXPECT_EQ(BusThread, nullptr);
    EXPECT_FALSE(form->Engine().S.BusRunning.load());
    EXPECT_TRUE(MenuEnabled(form->Run1));
    EXPECT_FALSE(MenuEnabled(form->Stop1));
    EXPECT_FALSE(IsWindowEnabled(form->Button5->Handle()));
    EXPECT_EQ(form->Memo1->Text(), "Errors");
}

struct ShellCall {
    HWND owner;
    std::string verb, file, parameters, directory;
    bool noParameters, noDirectory;
    INT show;
};
std::vector<ShellCall> shellCalls;

HINSTANCE WINAPI RecordShellCall(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                                 INT show)
{
    shellCalls.push_back({owner, verb ? verb : "", file ? file : "", parameters ? parameters : "",
                          directory ? directory : "", parameters == nullptr, directory == nullptr, show});
    return reinterpret_cast<HINSTANCE>(33);
}

// Started by COM or from a shortcut, the program's current folder is not its
// own; the page beside the program must open all the same.
TEST_F(Commands, HelpContentsOpensThePageBesideTheProgramFromAnyFolder)
{
    char exe[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(nullptr, exe, sizeof exe), 0u);
    std::string folder = exe;
    folder.erase(folder.find_last_of('\\') + 1);
    char cwd[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof cwd, cwd);
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\windows"));

    shellCalls.clear();
    auto* shell = HelpShellExecute;
    HelpShellExecute = RecordShellCall;
    Command(form->Contents1);
    HelpShellExecute = shell;
    SetCurrentDirectoryA(cwd);

    ASSERT_EQ(shellCalls.size(), 1u);
    const ShellCall& c = shellCalls[0];
    EXPECT_EQ(c.owner, nullptr);
    EXPECT_EQ(c.verb, "open");
    EXPECT_EQ(c.file, "vorlan2.html");
    EXPECT_TRUE(c.noParameters);
    EXPECT_FALSE(c.noDirectory);
    EXPECT_EQ(c.directory, folder);
    EXPECT_EQ(c.show, SW_RESTORE);
    EXPECT_EQ(dialogs.boxes.size(), 1u) << "Help showed a box: " << LastBoxText();  // the start-up message
}

TEST_F(Commands, AboutShowsTheVersionMakerAndDisclaimer)
{
    dialogs.boxes.clear();
    Command(form->About1);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].caption, "VORLAN Master");
    std::vector<std::string> lines;
    std::string text = dialogs.boxes[0].text;
    for (std::size_t at = 0;;) {
        std::size_t nl = text.find('\n', at);
        lines.push_back(text.substr(at, nl == std::string::npos ? nl : nl - at));
        if (nl == std::string::npos)
            break;
        at = nl + 1;
    }
    // 5 heading lines, an empty one, 12 of disclaimer, support, 2 empty, 2 closing.
    ASSERT_EQ(lines.size(), 23u) << text;
    EXPECT_EQ(lines[0], "Tarnock  version 1.1 .");
    EXPECT_EQ(lines[1], "Date:   5-3-2002.");
    EXPECT_EQ(lines[2], "Made by: the VORLAN bus team");
    EXPECT_EQ(lines[3].rfind("e-mail: ", 0), 0u);
    EXPECT_EQ(lines[4].rfind("HomePage: ", 0), 0u);
    EXPECT_EQ(lines[4].back(), '.');
    EXPECT_EQ(lines[5], "");
    for (int i = 6; i < 18; ++i)
        EXPECT_FALSE(lines[i].empty()) << "disclaimer line " << i;
    EXPECT_EQ(lines[18], "No technical support is available.");
    EXPECT_EQ(lines[19], "");
    EXPECT_EQ(lines[20], "");
    EXPECT_FALSE(lines[21].empty());
    EXPECT_FALSE(lines[22].empty());
}

TEST_F(Commands, ServerModeHidesThePanelsAfterTheDialogNormalModeShowsThem)
{
    // OK in the dialog as soon as its modal loop runs, with St0 and St63 ticked.
    SelStatFrm->CheckBox1->SetChecked(true);
    SelStatFrm->CheckBox64->SetChecked(true);
    bool panelsHiddenInDialog = false;
    Application->Post([&] {
        panelsHiddenInDialog = !IsWindowVisible(form->GroupBox1->Handle()) &&
                               !IsWindowVisible(form->GroupBox4->Handle()) && !form->Engine().S.ServerMode.load();
        Click(SelStatFrm->Button1);
    });
    Command(form->Slave1);
    EXPECT_TRUE(panelsHiddenInDialog);
    EXPECT_TRUE(form->Engine().S.ServerMode.load());
    EXPECT_EQ(form->Engine().S.PollMask.load(), (std::uint64_t{1} << 63) | 1u);
    EXPECT_EQ(Status(4), "Server mode.");
    EXPECT_EQ(form->Label2->Caption(), "Server mode");
    for (int p = 1; p <= 4; ++p)
        EXPECT_FALSE(IsWindowVisible(form->Panels(p).box->Handle()));

    Command(form->Normalmode1);
    EXPECT_FALSE(form->Engine().S.ServerMode.load());
    EXPECT_EQ(form->Engine().S.PollMask.load(), (std::uint64_t{1} << 63) | 1u);
    EXPECT_EQ(Status(4), "Form mode");
    EXPECT_EQ(form->Label2->Caption(), "Form mode");
    for (int p = 1; p <= 4; ++p)
        EXPECT_TRUE(IsWindowVisible(form->Panels(p).box->Handle()));
    SelStatFrm->CheckBox1->SetChecked(false);
    SelStatFrm->CheckBox64->SetChecked(false);
    SelStatFrm->PollMask = nullptr;
}

// A station that never answers adds a line each cycle: the log keeps Run's
// heading and the newest lines, and drops the oldest.
using ErrorLog = MainWindow;

TEST_F(ErrorLog, KeepsTheHeadingAndTheNewestLines)
{
    BusEngine& engine = form->Engine();
    auto line = [](int n) { return std::to_string(n) + ":  Address number: 5  {  }"; };
    // A full log, as after that many rejected replies since Run.
    std::string full = "Errors:";
    for (int n = 1; n <= kErrorLogLines; ++n)
        full += "\r\n" + line(n);
    form->SetErrorLog(full);
    engine.S.ErrorCount = kErrorLogLines;

    engine.S.FrameHeader[2] = 5 + 32;
    for (int i = 0; i < 3; ++i) {
        std::copy(kReplyFill, kReplyFill + kReplySize + 1, engine.S.ReplyBuffer);
        engine.CheckReply(0);
    }
    TMemoLines* lines = form->Memo1->Lines();
    ASSERT_EQ(lines->Count(), kErrorLogLines + 1);
    EXPECT_EQ(lines->Strings(0), "Errors:");
    EXPECT_EQ(lines->Strings(1), line(4));
    EXPECT_EQ(lines->Strings(kErrorLogLines - 1), line(kErrorLogLines + 2));
    EXPECT_EQ(lines->Strings(kErrorLogLines), line(kErrorLogLines + 3));
}

}  // namespace
