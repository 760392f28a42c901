// The components on a small test form: how they react to clicks, keys and
// changes made in code, seen through the windows themselves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "forms_support.h"

using namespace vorlan::thread;

namespace {

const char kTestForm[] = R"(
TTestForm TestForm {
    Caption = "Form layer test"
    Width = 400 Height = 300
    Visible = true
    Menu = MainMenu1
    TGroupBox Box1 {
        Left = 0 Top = 0 Width = 380 Height = 200 Caption = "box"
        TCheckBox Check1 { Left = 8 Top = 16 Width = 40 Height = 17 Caption = "O0" OnClick = Check1Click }
        TEdit Edit1 { Left = 8 Top = 40 Width = 150 Height = 24 Text = "abc" MaxLength = 20 OnKeyDown = Edit1KeyDown }
        TEdit Plain1 { Left = 176 Top = 40 Width = 150 Height = 24 Text = "abc" }
        TUpDown Up1 { Left = 120 Top = 120 Width = 25 Height = 25 Min = 0 Max = 63 Position = 0 OnClick = Up1Click }
        TButton Button1 { Left = 8 Top = 120 Width = 73 Height = 25 Caption = "Go" OnClick = Button1Click }
        TLabel Label1 { Left = 160 Top = 120 Caption = "0" }
    }
    TMemo Memo1 { Left = 0 Top = 200 Width = 200 Height = 60 Lines = ["Errors"] ScrollBars = ssVertical }
    TStatusBar Bar1 {
        TStatusPanel { Width = 100 Text = "Port: COM2" }
        TStatusPanel { Width = 150 Text = "Init NOK" }
        TStatusPanel { Width = 150 Text = "Bus status: stop" }
        TStatusPanel { Width = 150 Text = "Cycle time : 00" }
        TStatusPanel { Width = 50 Text = "Normal mode" }
    }
    TMainMenu MainMenu1 {
        TMenuItem Bus1 { Caption = "&Bus" TMenuItem Run1 { Caption = "&Run" OnClick = Run1Click } }
        TMenuItem Ports1 {
            Caption = "&Ports"
            TMenuItem Init1 { Caption = "&Open port" OnClick = Init1Click }
            TMenuItem N1 { Caption = "-" }
            TMenuItem Sel1 {
                Caption = "&Select port"
                TMenuItem Com1 { Caption = "Com1" RadioItem = true GroupIndex = 20 OnClick = Com1Click }
                TMenuItem Com2 { Caption = "Com&2" RadioItem = true GroupIndex = 20 Checked = true OnClick = Com2Click }
                TMenuItem Com3 { Caption = "Com&3" RadioItem = true GroupIndex = 20 OnClick = Com3Click }
                TMenuItem Other { Caption = "Other" RadioItem = true GroupIndex = 7 Checked = true }
            }
        }
    }
    TTimer Timer1 { Interval = 20 Enabled = false OnTimer = Timer1Timer }
}
)";

class TTestForm : public TForm {
public:
    TGroupBox* Box1 = nullptr;
    TCheckBox* Check1 = nullptr;
    TEdit* Edit1 = nullptr;
    TEdit* Plain1 = nullptr;
    TUpDown* Up1 = nullptr;
    TButton* Button1 = nullptr;
    TLabel* Label1 = nullptr;
    TMemo* Memo1 = nullptr;
    TStatusBar* Bar1 = nullptr;
    TMainMenu* MainMenu1 = nullptr;
    TMenuItem *Run1 = nullptr, *Ports1 = nullptr, *Init1 = nullptr, *Sel1 = nullptr;
    TMenuItem *Com1 = nullptr, *Com2 = nullptr, *Com3 = nullptr, *Other = nullptr;
    TTimer* Timer1 = nullptr;

    std::vector<std::string> log;
    std::vector<bool> checkSeen;
    std::vector<WORD> keysSeen;
    std::vector<int> upSeen;
    int ticks = 0;
    std::function<void()> buttonAction;

    explicit TTestForm(TComponent* owner) : TForm(owner)
    {
        VCL_FIELD(Box1);
        VCL_FIELD(Check1);
        VCL_FIELD(Edit1);
        VCL_FIELD(Plain1);
        VCL_FIELD(Up1);
        VCL_FIELD(Button1);
        VCL_FIELD(Label1);
        VCL_FIELD(Memo1);
        VCL_FIELD(Bar1);
        VCL_FIELD(MainMenu1);
        VCL_FIELD(Run1);
        VCL_FIELD(Ports1);
        VCL_FIELD(Init1);
        VCL_FIELD(Sel1);
        VCL_FIELD(Com1);
        VCL_FIELD(Com2);
        VCL_FIELD(Com3);
        VCL_FIELD(Other);
        VCL_FIELD(Timer1);
        VCL_HANDLER(TTestForm, Check1Click);
        VCL_HANDLER(TTestForm, Edit1KeyDown);
        VCL_HANDLER(TTestForm, Up1Click);
        VCL_HANDLER(TTestForm, Button1Click);
        VCL_HANDLER(TTestForm, Run1Click);
        VCL_HANDLER(TTestForm, Init1Click);
        VCL_HANDLER(TTestForm, Com1Click);
        VCL_HANDLER(TTestForm, Com2Click);
        VCL_HANDLER(TTestForm, Com3Click);
        VCL_HANDLER(TTestForm, Timer1Timer);
        InitFormFromText(kTestForm);
    }

    void Check1Click(TObject*) { checkSeen.push_back(Check1->Checked()); }
    void Edit1KeyDown(TObject*, WORD& key, TShiftState)
    {
        keysSeen.push_back(key);
        if (key < 32)
            key = 0;
    }
    void Up1Click(TObject*, TUDBtnType)
    {
        upSeen.push_back(Up1->Position());
        Label1->SetCaption(std::to_string(Up1->Position()));
    }
    void Button1Click(TObject*)
    {
        log.push_back("Button1");
        if (buttonAction)
            buttonAction();
    }
    void Run1Click(TObject*) { log.push_back("Run1"); }
    void Init1Click(TObject*) { log.push_back("Init1"); }
    void Com1Click(TObject*) { log.push_back("Com1"); }
    void Com2Click(TObject*) { log.push_back("Com2"); }
    void Com3Click(TObject*) { log.push_back("Com3"); }
    void Timer1Timer(TObject*) { ++ticks; }
};

class FormLayer : public testing::Test {
protected:
    void SetUp() override { form = new TTestForm(Application); }
    void TearDown() override
    {
        form->Free();
        Application->ProcessMessages();
    }

    // What the user's click on the menu bar ends in.
    void Command(TMenuItem* item) { SendMessageA(form->Handle(), WM_COMMAND, item->Command(), 0); }
    static UINT State(HMENU menu, UINT pos) { return GetMenuState(menu, pos, MF_BYPOSITION); }

    void ClickArrow(bool up)
    {
        RECT r;
        GetClientRect(form->Up1->Handle(), &r);
        LPARAM at = MAKELPARAM(r.right / 2, up ? r.bottom / 4 : r.bottom * 3 / 4);
        SendMessageA(form->Up1->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageA(form->Up1->Handle(), WM_LBUTTONUP, 0, at);
    }

    RecordingDialogs dialogs;
    TTestForm* form = nullptr;
};

TEST_F(FormLayer, CheckBoxClickRunsOnUserClickAndOnEveryRealChangeFromCode)
{
    // A click toggles the box and the handler already sees the new state.
    SendMessageA(form->Check1->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(form->checkSeen, (std::vector<bool>{true}));
    EXPECT_EQ(SendMessageA(form->Check1->Handle(), BM_GETCHECK, 0, 0), BST_CHECKED);

    form->Check1->SetChecked(true);  // no change: no click
    form->Check1->SetChecked(false);
    form->Check1->SetChecked(false);  // no change
    form->Check1->SetChecked(true);
    EXPECT_EQ(form->checkSeen, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(SendMessageA(form->Check1->Handle(), BM_GETCHECK, 0, 0), BST_CHECKED);

    // A disabled box ignores clicks.
    form->Check1->SetEnabled(false);
    SendMessageA(form->Check1->Handle(), WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), 0);
    SendMessageA(form->Box1->Handle(), WM_COMMAND, MAKEWPARAM(0, BN_CLICKED),
                 reinterpret_cast<LPARAM>(form->Check1->Handle()));
    EXPECT_TRUE(form->Check1->Checked());
    EXPECT_EQ(form->checkSeen.size(), 3u);
}

TEST_F(FormLayer, RadioMenuItemsUncheckTheirGroupOnly)
{
    HMENU sub = form->Sel1->SubMenu();
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(State(sub, 1) & MF_CHECKED);  // Com2 from the description
    EXPECT_TRUE(State(sub, 3) & MF_CHECKED);  // Other, group 7

    form->Com3->SetChecked(true);
    EXPECT_FALSE(form->Com2->Checked());
    EXPECT_FALSE(State(sub, 0) & MF_CHECKED);
    EXPECT_FALSE(State(sub, 1) & MF_CHECKED);
    EXPECT_TRUE(State(sub, 2) & MF_CHECKED);
    EXPECT_TRUE(State(sub, 3) & MF_CHECKED) << "another group is left alone";

    // Checking is the handler's business: a click alone changes nothing.
    Command(form->Com1);
    EXPECT_EQ(form->log, (std::vector<std::string>{"Com1"}));
    EXPECT_TRUE(form->Com3->Checked());
}

TEST_F(FormLayer, DisabledMenuItemDisablesItsSubmenu)
{
    HMENU bar = GetMenu(form->Handle());
    ASSERT_EQ(bar, form->MainMenu1->Handle());
    ASSERT_EQ(GetMenuItemCount(bar), 2);
    EXPECT_EQ(GetSubMenu(GetSubMenu(bar, 1), 2), form->Sel1->SubMenu());
    EXPECT_TRUE(GetMenuState(form->Ports1->SubMenu(), 1, MF_BYPOSITION) & MF_SEPARATOR);

    form->Ports1->SetEnabled(false);
    EXPECT_TRUE(State(bar, 1) & MF_GRAYED);
    EXPECT_FALSE(State(bar, 0) & MF_GRAYED);
    EXPECT_FALSE(form->Com3->EffectiveEnabled());
    Command(form->Init1);
    Command(form->Com3);
    Command(form->Run1);
    EXPECT_EQ(form->log, (std::vector<std::string>{"Run1"}));

    form->Ports1->SetEnabled(true);
    EXPECT_FALSE(State(bar, 1) & MF_GRAYED);
    Command(form->Com3);
    EXPECT_EQ(form->log, (std::vector<std::string>{"Run1", "Com3"}));
}

// The hooks a driver in another process uses (Wine keeps menus private).
TEST_F(FormLayer, MenuHookMessagesAnswerByNameAndState)
{
    const UINT byName = RegisterWindowMessageA("Vcl.MenuItemByName");
    const UINT state = RegisterWindowMessageA("Vcl.MenuItemState");
    auto idOf = [&](const char* name) {
        ATOM a = GlobalAddAtomA(name);
        LRESULT r = SendMessageA(form->Handle(), byName, a, 0);
        GlobalDeleteAtom(a);
        return static_cast<UINT>(r);
    };
    auto stateOf = [&](UINT id) { return static_cast<unsigned>(SendMessageA(form->Handle(), state, id, 0)); };

    EXPECT_EQ(idOf("Com2"), form->Com2->Command());
    EXPECT_EQ(idOf("Run1"), form->Run1->Command());
    EXPECT_EQ(idOf("Check1"), 0u) << "not a menu item";
    EXPECT_EQ(idOf("NoSuchItem"), 0u);

    EXPECT_EQ(stateOf(form->Com2->Command()), 7u);  // exists, enabled, checked
    EXPECT_EQ(stateOf(form->Com3->Command()), 3u);
    EXPECT_EQ(stateOf(0xFFFF), 0u);
    form->Ports1->SetEnabled(false);
    EXPECT_EQ(stateOf(form->Ports1->Command()), 1u);
    EXPECT_EQ(stateOf(form->Com2->Command()), 5u) << "a disabled parent disables the item";
    EXPECT_EQ(stateOf(form->Run1->Command()), 3u);
}

TEST_F(FormLayer, ControlWindowsLeadToTheirControlAndCarryTheirNameUntilTheyGo)
{
    const HWND check = form->Check1->Handle();
    for (TControl* c : {static_cast<TControl*>(form), static_cast<TControl*>(form->Check1),
                        static_cast<TControl*>(form->Bar1), static_cast<TControl*>(form->Label1)}) {
        EXPECT_EQ(TControl::FromHandle(c->Handle()), c) << c->Name();
        ATOM a = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(GetPropA(c->Handle(), "VclName")));
        char name[64] = {};
        ASSERT_NE(a, 0) << c->Name();
        GlobalGetAtomNameA(a, name, sizeof name);
        EXPECT_EQ(std::string(name), c->Name());
    }
    ASSERT_NE(GlobalFindAtomA("Check1"), 0);
    form->Free();
    EXPECT_FALSE(IsWindow(check));
    // A handle of a window that is gone (and may come back for another
    // window) leads to no control.
    EXPECT_EQ(TControl::FromHandle(check), nullptr);
    EXPECT_EQ(GlobalFindAtomA("Check1"), 0) << "atom left behind";
    form = new TTestForm(Application);  // for TearDown
}

TEST_F(FormLayer, LabelFitsItsTextInItsFontAsTheTextChanges)
{
    const HWND label = form->Label1->Handle();
    auto textSize = [label](const std::string& text) {
        HDC dc = GetDC(label);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(label, WM_GETFONT, 0, 0)));
        SIZE size = {};
        GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
        TEXTMETRICA tm = {};
        GetTextMetricsA(dc, &tm);
        SelectObject(dc, old);
        ReleaseDC(label, dc);
        return SIZE{size.cx, tm.tmHeight};
    };
    for (const std::string text : {"0", "Station: 63 and a long text", "W"}) {
        SCOPED_TRACE(text);
        form->Label1->SetCaption(text);
        const RECT r = PlaceInParent(label);
        const SIZE want = textSize(text);
        EXPECT_EQ(r.right - r.left, want.cx);
        EXPECT_EQ(r.bottom - r.top, want.cy);
        EXPECT_EQ(r.left, 160);
    }
}

TEST_F(FormLayer, EditOnChangeRunsOnTypingAndOnSetText)
{
    int changes = 0;
    form->Edit1->OnChange = [&](TObject* sender) {
        EXPECT_EQ(sender, form->Edit1);
        ++changes;
    };
    SendMessageA(form->Edit1->Handle(), EM_SETSEL, 3, 3);
    SendMessageA(form->Edit1->Handle(), WM_CHAR, 'x', 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(form->Edit1->Text(), "abcx");
    form->Edit1->SetText("new");
    EXPECT_EQ(changes, 2);
    // Enter makes no character in a single-line edit: no change.
    SendMessageA(form->Edit1->Handle(), EM_SETSEL, 3, 3);
    SendMessageA(form->Edit1->Handle(), WM_KEYDOWN, VK_RETURN, 1);
    SendMessageA(form->Edit1->Handle(), WM_CHAR, VK_RETURN, 1);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(form->Edit1->Text(), "new");
}

// A key-down handler may zero the key-down code; as with the class library,
// the character that TranslateMessage already made of the key still reaches
// the edit: Backspace deletes, Enter and Escape add nothing.
TEST_F(FormLayer, EditKeyDownHandlerZeroesTheKeyDownOnly)
{
    HWND edit = form->Edit1->Handle();
    HWND plain = form->Plain1->Handle();
    SendMessageA(edit, EM_SETSEL, 3, 3);
    SendMessageA(plain, EM_SETSEL, 3, 3);

    const struct {
        WORD key;
        char ch;
        const char* after;
    } keys[] = {{VK_BACK, '\b', "ab"}, {VK_RETURN, '\r', "ab"}, {VK_ESCAPE, 27, "ab"}, {'A', 'a', "aba"},
                {VK_SPACE, ' ', "aba "}};
    for (const auto& k : keys) {
        for (HWND h : {edit, plain}) {
            SendMessageA(h, WM_KEYDOWN, k.key, 1);
            SendMessageA(h, WM_CHAR, static_cast<unsigned char>(k.ch), 1);
        }
        EXPECT_EQ(form->Edit1->Text(), k.after) << "key " << k.key;
        EXPECT_EQ(form->Plain1->Text(), k.after) << "key " << k.key;
    }
    // The handler saw the keys; the edits the same characters.
    EXPECT_EQ(form->keysSeen, (std::vector<WORD>{VK_BACK, VK_RETURN, VK_ESCAPE, 'A', VK_SPACE}));

    // Through the message loop, where TranslateMessage makes the character
    // before the edit has seen the key-down.
    const LPARAM backspace = 1 | (0x0E << 16);
    PostMessageA(edit, WM_KEYDOWN, VK_BACK, backspace);
    PostMessageA(plain, WM_KEYDOWN, VK_BACK, backspace);
    Application->ProcessMessages();
    EXPECT_EQ(form->Edit1->Text(), "aba");
    EXPECT_EQ(form->Plain1->Text(), "aba");
}

TEST_F(FormLayer, EditTypingStopsAtMaxLength)
{
    HWND edit = form->Edit1->Handle();
    form->Edit1->SetText("");
    for (int i = 0; i < 25; ++i)
        SendMessageA(edit, WM_CHAR, 'x', 1);
    EXPECT_EQ(form->Edit1->Text(), std::string(20, 'x'));
    EXPECT_EQ(form->Edit1->MaxLength(), 20);
}

TEST_F(FormLayer, UpDownStopsAtItsEndsAndClickSeesNewPosition)
{
    form->Up1->SetPosition(62);
    ClickArrow(true);
    EXPECT_EQ(form->Up1->Position(), 63);
    ClickArrow(true);
    EXPECT_EQ(form->Up1->Position(), 63) << "no wrap-around at the top";
    ASSERT_FALSE(form->upSeen.empty());
    EXPECT_EQ(form->upSeen.front(), 63);
    EXPECT_EQ(form->Label1->Caption(), "63");

    form->Up1->SetPosition(1);
    form->upSeen.clear();
    ClickArrow(false);
    ClickArrow(false);
    EXPECT_EQ(form->Up1->Position(), 0) << "no wrap-around at the bottom";
    ASSERT_FALSE(form->upSeen.empty());
    EXPECT_EQ(form->upSeen.front(), 0);
    EXPECT_EQ(form->upSeen.back(), 0);

    // Out-of-range positions from code are clamped and run no handler.
    form->upSeen.clear();
    form->Up1->SetPosition(99);
    EXPECT_EQ(form->Up1->Position(), 63);
    form->Up1->SetPosition(-5);
    EXPECT_EQ(form->Up1->Position(), 0);
    EXPECT_TRUE(form->upSeen.empty());
}

TEST_F(FormLayer, StatusBarPanelsHaveTheirWidthsAndTexts)
{
    HWND bar = form->Bar1->Handle();
    ASSERT_EQ(SendMessageA(bar, SB_GETPARTS, 0, 0), 5);
    int edges[5] = {};
    SendMessageA(bar, SB_GETPARTS, 5, reinterpret_cast<LPARAM>(edges));
    EXPECT_EQ(edges[0], 100);
    EXPECT_EQ(edges[1], 250);
    EXPECT_EQ(edges[2], 400);
    EXPECT_EQ(edges[3], 550);
    EXPECT_EQ(edges[4], -1) << "the last panel reaches the right edge";

    const char* initial[] = {"Port: COM2", "Init NOK", "Bus status: stop", "Cycle time : 00", "Normal mode"};
    char buf[100];
    for (int i = 0; i < 5; ++i) {
        SendMessageA(bar, SB_GETTEXTA, i, reinterpret_cast<LPARAM>(buf));
        EXPECT_STREQ(buf, initial[i]);
    }
    form->Bar1->Panels(3)->SetText("Cyclus time:17");
    SendMessageA(bar, SB_GETTEXTA, 3, reinterpret_cast<LPARAM>(buf));
    EXPECT_STREQ(buf, "Cyclus time:17");
    EXPECT_EQ(form->Bar1->Panels(3)->Text(), "Cyclus time:17");

    // It sits at the bottom of the client area, full width.
    RECT client, place = PlaceInParent(bar);
    GetClientRect(form->Handle(), &client);
    EXPECT_EQ(place.bottom, client.bottom);
    EXPECT_EQ(place.right - place.left, client.right);
}

TEST_F(FormLayer, MemoLinesAddAndClear)
{
    TMemoLines* lines = form->Memo1->Lines();
    EXPECT_EQ(lines->Count(), 1);
    EXPECT_EQ(lines->Strings(0), "Errors");
    lines->Clear();
    EXPECT_EQ(lines->Count(), 0);
    form->Memo1->SetText("Errors:");
    lines->Add("Station 5: no answer");
    lines->Add("Station 6: bad address");
    EXPECT_EQ(lines->Count(), 3);
    EXPECT_EQ(lines->Strings(2), "Station 6: bad address");
    EXPECT_EQ(WindowText(form->Memo1->Handle()), "Errors:\r\nStation 5: no answer\r\nStation 6: bad address");
    EXPECT_EQ(lines->Text(), "Errors:\r\nStation 5: no answer\r\nStation 6: bad address\r\n");

    // Past the edit control's default limit of 32767 characters.
    const std::string line(999, 'e');
    for (int i = 0; i < 40; ++i)
        lines->Add(line);
    EXPECT_EQ(lines->Count(), 43);
    EXPECT_EQ(lines->Strings(42), line);
}

TEST_F(FormLayer, MemoLinesDeleteOneLineWhereverItIs)
{
    const struct {
        const char* before;
        int line;
        const char* after;
    } cases[] = {
        {"a\r\nb\r\nc", 1, "a\r\nc"},  {"a\r\nb\r\nc", 0, "b\r\nc"},   {"a\r\nb\r\nc", 2, "a\r\nb"},
        {"a\r\nb\r\n", 1, "a\r\n"},    {"a\r\nb\r\nc", 3, "a\r\nb\r\nc"}, {"a", 0, ""},
        {"a\r\n\r\nc", 1, "a\r\nc"},   {"a\r\nb", -1, "a\r\nb"},
    };
    TMemoLines* lines = form->Memo1->Lines();
    for (const auto& c : cases) {
        form->Memo1->SetText(c.before);
        lines->Delete(c.line);
        EXPECT_EQ(WindowText(form->Memo1->Handle()), c.after) << c.before << " line " << c.line;
    }
}

TEST_F(FormLayer, TimerTicksWhileEnabledOnly)
{
    EXPECT_FALSE(form->Timer1->Enabled());
    form->Timer1->SetEnabled(true);
    ASSERT_TRUE(PumpUntil([&] { return form->ticks >= 3; }));
    form->Timer1->SetEnabled(false);
    const int seen = form->ticks;
    const DWORD start = GetTickCount();
    PumpUntil([&] { return GetTickCount() - start > 200; });
    EXPECT_EQ(form->ticks, seen);
}

TEST_F(FormLayer, ExceptionInAHandlerIsShownAndTheLoopGoesOn)
{
    form->buttonAction = [] { throw Exception("Port busy"); };
    SendMessageA(form->Button1->Handle(), BM_CLICK, 0, 0);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Port busy.");
    EXPECT_EQ(dialogs.boxes[0].caption, "Test Title");
    EXPECT_EQ(dialogs.boxes[0].flags & MB_ICONMASK, static_cast<unsigned>(MB_ICONSTOP));

    form->buttonAction = nullptr;
    SendMessageA(form->Button1->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(form->log, (std::vector<std::string>{"Button1", "Button1"}));

    // A disabled button runs nothing.
    form->Button1->SetEnabled(false);
    SendMessageA(form->Box1->Handle(), WM_COMMAND, MAKEWPARAM(0, BN_CLICKED),
                 reinterpret_cast<LPARAM>(form->Button1->Handle()));
    EXPECT_EQ(form->log.size(), 2u);
}

TEST(Dialogs, MessageBoxesGoThroughTheServiceWithTheTitleAsCaption)
{
    RecordingDialogs dialogs;
    ShowMessage("Station not free!");
    dialogs.answer = IDNO;
    EXPECT_EQ(MessageDlg("Quit?", mtConfirmation, mbYesNo), mrNo);
    dialogs.answer = IDOK;
    EXPECT_EQ(Application->MessageBox("Bus mode: stop!", "VORLAN", MB_ICONINFORMATION), IDOK);
    Application->ShowException(std::runtime_error("ends with a stop."));

    ASSERT_EQ(dialogs.boxes.size(), 4u);
    EXPECT_EQ(dialogs.boxes[0].text, "Station not free!");
    EXPECT_EQ(dialogs.boxes[0].caption, "Test Title");
    EXPECT_EQ(dialogs.boxes[0].flags, static_cast<unsigned>(MB_OK));
    EXPECT_EQ(dialogs.boxes[1].caption, "Test Title");
    EXPECT_EQ(dialogs.boxes[1].flags, static_cast<unsigned>(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(dialogs.boxes[2].text, "Bus mode: stop!");
    EXPECT_EQ(dialogs.boxes[2].caption, "VORLAN");
    EXPECT_EQ(dialogs.boxes[2].flags, static_cast<unsigned>(MB_ICONINFORMATION));
    EXPECT_EQ(dialogs.boxes[3].text, "ends with a stop.");
}

TEST(Dialogs, ARealBoxIsWideEnoughForItsCaptionAndKeepsItsButtonCentred)
{
    // "Station not free!" under "VORLAN Master": a short text, a longer caption.
    const std::string caption = "A caption much wider than the text of its box";
    int boxWidth = 0, captionWidth = 0, okOffCentre = 1000;
    bool okInside = false, measured = false;
    HandOff handOff;
    BindHandOff(handOff);
    std::thread worker([&] {
        HWND box = nullptr;
        for (int i = 0; i < 1000 && !measured; ++i) {
            if (!box)
                box = FindWindowA("#32770", caption.c_str());
            // On the window thread, once the box is up and active.
            if (box)
                handOff.Synchronize([&] {
                    if (!IsWindowVisible(box) || GetActiveWindow() != box)
                        return;
                    NONCLIENTMETRICSA ncm{};
                    ncm.cbSize = sizeof ncm;
                    SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
                    HFONT font = CreateFontIndirectA(&ncm.lfCaptionFont);
                    HDC dc = GetDC(box);
                    HGDIOBJ old = SelectObject(dc, font);
                    SIZE size{};
                    GetTextExtentPoint32A(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
                    SelectObject(dc, old);
                    ReleaseDC(box, dc);
                    DeleteObject(font);
                    captionWidth = size.cx + ncm.iCaptionWidth;
                    RECT r, client, ok;
                    GetWindowRect(box, &r);
                    boxWidth = r.right - r.left;
                    GetClientRect(box, &client);
                    GetWindowRect(GetDlgItem(box, IDOK), &ok);
                    MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&ok), 2);
                    okInside = ok.left >= 0 && ok.right <= client.right;
                    okOffCentre = std::abs((ok.left + ok.right) / 2 - client.right / 2);
                    measured = true;
                });
            if (!measured)
                Sleep(10);
        }
        if (box)
            PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    Application->MessageBox("Not free!", caption, MB_OK);
    worker.join();
    UnbindHandOff(handOff);
    ASSERT_TRUE(measured);
    EXPECT_GE(boxWidth, captionWidth);
    EXPECT_TRUE(okInside);
    EXPECT_LE(okOffCentre, 4);  // the box's own rounding
}

TEST(WindowThread, SynchronizeRunsOnTheWindowThreadFromItsMessageLoop)
{
    HandOff handOff;
    BindHandOff(handOff);
    const DWORD windowThread = GetCurrentThreadId();
    DWORD ranOn = 0;
    bool workerDone = false;
    std::thread worker([&] {
        handOff.Synchronize([&] { ranOn = GetCurrentThreadId(); });
        workerDone = true;  // read by the window thread only after join
    });
    // Nothing but the message loop runs the work.
    const bool ran = PumpUntil([&] { return ranOn != 0; });
    worker.join();
    UnbindHandOff(handOff);
    ASSERT_TRUE(ran);
    EXPECT_EQ(ranOn, windowThread);
    EXPECT_TRUE(workerDone);
}

TEST(WindowThread, SynchronizeRunsWhileARealMessageBoxIsOpen)
{
    // The stop's message box is open while the poll thread may wait for a
    // hand-off: the box's own loop must run it.
    HandOff handOff;
    BindHandOff(handOff);
    bool ranWhileOpen = false;
    std::thread worker([&] {
        HWND box = nullptr;
        for (int i = 0; i < 1000 && !box; ++i) {
            box = FindWindowA("#32770", "Hand-off under a box");
            if (!box)
                Sleep(10);
        }
        handOff.Synchronize([&] { ranWhileOpen = box && IsWindowVisible(box); });
        if (box)
            PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    Application->MessageBox("waiting", "Hand-off under a box", MB_OK);
    worker.join();
    UnbindHandOff(handOff);
    EXPECT_TRUE(ranWhileOpen);
}

TEST(WindowThread, PostFromAnyThreadRunsLaterOnTheWindowThread)
{
    const DWORD windowThread = GetCurrentThreadId();
    std::vector<DWORD> ranOn;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            Application->Post([&] { ranOn.push_back(GetCurrentThreadId()); });
    });
    worker.join();
    EXPECT_TRUE(ranOn.empty()) << "nothing runs before the loop does";
    ASSERT_TRUE(PumpUntil([&] { return ranOn.size() == 3; }));
    for (DWORD id : ranOn)
        EXPECT_EQ(id, windowThread);
}

}  // namespace
