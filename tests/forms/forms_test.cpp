// Forms: the two real descriptions as the program embeds them, the reader's
// errors, and the application's life cycle (create, close, terminate, modal).
#include <gtest/gtest.h>

#include <typeindex>
#include <typeinfo>

#include "forms_support.h"

namespace {

// The main window's description with every handler it names bound to a
// recorder; components are looked up by name.
class TIoForm : public TForm {
public:
    std::vector<std::string> calls;

    explicit TIoForm(TComponent* owner) : TForm(owner)
    {
        auto notify = [this](const std::string& n) {
            BindHandler(n, TNotifyEvent([this, n](TObject*) { calls.push_back(n); }));
        };
        for (const char* n : {"FormCreate", "FormDestroy", "Timer1Timer", "Run1Click", "Stop1Click", "Exit1Click",
                              "Init1Click", "Com1Click", "Com2Click", "Com3Click", "Com4Click", "Slave1Click",
                              "Normalmode1Click", "Contents1Click", "About1Click", "Button1Click", "Button5Click",
                              "Button6Click", "Button7Click"})
            notify(n);
        for (int i = 1; i <= 32; ++i)
            notify("CheckBox" + std::to_string(i) + "Click");
        BindHandler("FormCloseQuery", TCloseQueryEvent([](TObject*, bool&) {}));
        for (int i = 2; i <= 9; ++i)
            BindHandler("Edit" + std::to_string(i) + "KeyDown", TKeyEvent([](TObject*, WORD&, TShiftState) {}));
        for (int i = 1; i <= 4; ++i)
            BindHandler("UpDown" + std::to_string(i) + "Click", TUDClickEvent([](TObject*, TUDBtnType) {}));
        InitForm("TFORM1");
    }

    template <class T>
    T* Get(const std::string& name)
    {
        T* c = dynamic_cast<T*>(FindComponent(name));
        if (!c)
            throw std::runtime_error("no " + name);
        return c;
    }
};

class TSelStatForm : public TForm {
public:
    TButton* Button1 = nullptr;
    TCheckBox* CheckBox64 = nullptr;
    int clicks = 0;
    explicit TSelStatForm(TComponent* owner) : TForm(owner)
    {
        VCL_FIELD(Button1);
        VCL_FIELD(CheckBox64);
        VCL_HANDLER(TSelStatForm, Button1Click);
        InitForm("TSELSTATFRM");
    }
    void Button1Click(TObject*)
    {
        ++clicks;
        Close();
    }
};

int FontHeight(HWND h)
{
    LOGFONTA lf = {};
    GetObjectA(reinterpret_cast<HFONT>(SendMessageA(h, WM_GETFONT, 0, 0)), sizeof lf, &lf);
    return lf.lfHeight;
}

std::string FontName(HWND h)
{
    LOGFONTA lf = {};
    GetObjectA(reinterpret_cast<HFONT>(SendMessageA(h, WM_GETFONT, 0, 0)), sizeof lf, &lf);
    return lf.lfFaceName;
}

class MainWindowDescription : public testing::Test {
protected:
    static void SetUpTestSuite() { form = new TIoForm(Application); }
    static void TearDownTestSuite()
    {
        form->Free();
        form = nullptr;
    }
    static TIoForm* form;
};
TIoForm* MainWindowDescription::form = nullptr;

TEST_F(MainWindowDescription, WindowSettings)
{
    HWND h = form->Handle();
    EXPECT_EQ(WindowText(h), "VORLAN Master");
    EXPECT_TRUE(IsWindowVisible(h));
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r.right - r.left, 696);
    EXPECT_EQ(r.bottom - r.top, 479);
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 696) / 2);
    EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - 479) / 2);
    const LONG_PTR style = GetWindowLongPtrA(h, GWL_STYLE);
    EXPECT_TRUE(style & WS_THICKFRAME);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_EQ(form->Color(), clBtnFace);
    EXPECT_EQ(form->Font().Name, "MS Sans Serif");
    EXPECT_EQ(form->Font().Height, 13);
    EXPECT_EQ(FontHeight(form->Get<TEdit>("Edit4")->Handle()), 13) << "children take the form's font";
    EXPECT_EQ(GetMenu(h), form->Get<TMainMenu>("MainMenu1")->Handle());
    EXPECT_EQ(form->calls, (std::vector<std::string>{"FormCreate"}));
    EXPECT_TRUE(form->Get<TTimer>("Timer1")->Enabled());
    EXPECT_EQ(form->Get<TTimer>("Timer1")->Interval(), 1000u);
}

TEST_F(MainWindowDescription, ComponentsSitAtTheirPlaces)
{
    struct Row {
        const char* name;
        std::type_index kind;
        int left, top, width, height;  // width -1: sized by its text
        const char* caption;
    };
    const Row rows[] = {
        {"Image1", typeid(TImage), 8, 8, 210, 90, ""},
        {"Label2", typeid(TLabel), 240, 48, 150, 24, "Form mode"},
        {"Shape1", typeid(TShape), 288, 8, 49, 33, ""},
        {"Memo1", typeid(TMemo), 408, 0, 273, 97, "Errors"},
        {"GroupBox1", typeid(TGroupBox), 0, 104, 337, 153, "Station: --"},
        {"GroupBox2", typeid(TGroupBox), 0, 256, 337, 153, "Station: --"},
        {"GroupBox3", typeid(TGroupBox), 344, 256, 337, 153, "Station: --"},
        {"GroupBox4", typeid(TGroupBox), 344, 104, 337, 153, "Station: --"},
        {"CheckBox12", typeid(TCheckBox), 128, 40, 40, 17, "O3"},
        {"CheckBox27", typeid(TCheckBox), 88, 40, 40, 17, "O"},
        {"CheckBox8", typeid(TCheckBox), 288, 40, 40, 17, "O7"},
        {"Label63", typeid(TLabel), 128, 16, -1, -1, "I3="},
        {"Edit4", typeid(TEdit), 8, 64, 150, 24, "Line 1:"},
        {"Edit3", typeid(TEdit), 176, 64, 150, 24, "Line 2:"},
        {"Label39", typeid(TLabel), 8, 96, -1, -1, "Outbyte"},
        {"Label38", typeid(TLabel), 72, 96, -1, -1, "0"},
        {"Label55", typeid(TLabel), 64, 96, -1, -1, "0"},
        {"Label69", typeid(TLabel), 64, 96, -1, -1, "0"},
        {"Label19", typeid(TLabel), 72, 96, -1, -1, "0"},
        {"Label70", typeid(TLabel), 16, 124, -1, -1, "X"},
        {"Button5", typeid(TButton), 48, 120, 73, 25, "Set station"},
        {"UpDown2", typeid(TUpDown), 120, 120, 25, 25, ""},
        {"UpDown3", typeid(TUpDown), 120, 120, 25, 24, ""},
        {"Label21", typeid(TLabel), 152, 122, -1, -1, "0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TComponent* c = form->FindComponent(row.name);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(std::type_index(typeid(*c)), row.kind);
        auto* control = dynamic_cast<TControl*>(c);
        ASSERT_NE(control, nullptr);
        RECT r = PlaceInParent(control->Handle());
        EXPECT_EQ(r.left, row.left);
        EXPECT_EQ(r.top, row.top);
        if (row.width >= 0) {
            EXPECT_EQ(r.right - r.left, row.width);
            EXPECT_EQ(r.bottom - r.top, row.height);
        }
        EXPECT_EQ(WindowText(control->Handle()), row.caption);
    }
}

TEST_F(MainWindowDescription, EveryPanelHoldsItsControls)
{
    struct Panel {
        const char *box, *station, *number, *upDown, *button, *value, *outbyte, *edit1, *edit2;
        int firstCheck, firstInput;
        bool plainO;
    };
    const Panel panels[] = {
        {"GroupBox1", "Label3", "Label29", "UpDown2", "Button5", "Label38", "Label39", "Edit4", "Edit5", 9, 30, false},
        {"GroupBox2", "Label52", "Label53", "UpDown3", "Button6", "Label55", "Label54", "Edit6", "Edit7", 17, 44, false},
        {"GroupBox3", "Label70", "Label71", "UpDown4", "Button7", "Label69", "Label68", "Edit8", "Edit9", 25, 60, true},
        {"GroupBox4", "Label20", "Label21", "UpDown1", "Button1", "Label19", "Label18", "Edit2", "Edit3", 1, 10, false},
    };
    for (const Panel& p : panels) {
        SCOPED_TRACE(p.box);
        HWND box = form->Get<TGroupBox>(p.box)->Handle();
        auto inBox = [&](const std::string& name) {
            auto* c = dynamic_cast<TControl*>(form->FindComponent(name));
            return c && GetParent(c->Handle()) == box;
        };
        for (const char* n : {p.station, p.number, p.upDown, p.button, p.value, p.outbyte, p.edit1, p.edit2})
            EXPECT_TRUE(inBox(n)) << n;
        for (int bit = 0; bit < 8; ++bit) {
            const std::string check = "CheckBox" + std::to_string(p.firstCheck + bit);
            const std::string input = "Label" + std::to_string(p.firstInput + bit);
            ASSERT_TRUE(inBox(check)) << check;
            ASSERT_TRUE(inBox(input)) << input;
            auto* cb = form->Get<TCheckBox>(check);
            EXPECT_EQ(cb->Caption(), p.plainO ? "O" : "O" + std::to_string(bit));
            EXPECT_FALSE(cb->Checked());
            EXPECT_EQ(PlaceInParent(cb->Handle()).left, 8 + 40 * bit);
            EXPECT_EQ(form->Get<TLabel>(input)->Caption(), "I" + std::to_string(bit) + "=");
        }
        EXPECT_EQ(form->Get<TEdit>(p.edit1)->MaxLength(), 20);
        EXPECT_EQ(form->Get<TEdit>(p.edit2)->MaxLength(), 20);
        EXPECT_FALSE(IsWindowEnabled(form->Get<TButton>(p.button)->Handle()));
        auto* ud = form->Get<TUpDown>(p.upDown);
        EXPECT_EQ(ud->Min(), 0);
        EXPECT_EQ(ud->Max(), 63);
        EXPECT_EQ(ud->Position(), 0);
        EXPECT_FALSE(GetWindowLongPtrA(ud->Handle(), GWL_STYLE) & UDS_WRAP);
        EXPECT_EQ(FontHeight(form->Get<TLabel>(p.number)->Handle()), 16);
    }
}

TEST_F(MainWindowDescription, ModeLabelIsLimeOnPurpleAndStatusBarStartsWithItsTexts)
{
    HWND label = form->Get<TLabel>("Label2")->Handle();
    EXPECT_EQ(FontHeight(label), 19);
    EXPECT_EQ(FontName(label), "MS Sans Serif");
    EXPECT_TRUE(GetWindowLongPtrA(label, GWL_STYLE) & SS_CENTER);
    HDC dc = CreateCompatibleDC(nullptr);
    LRESULT brush = SendMessageA(GetParent(label), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                 reinterpret_cast<LPARAM>(label));
    EXPECT_EQ(GetTextColor(dc), RGB(0, 255, 0));
    EXPECT_EQ(GetBkColor(dc), RGB(128, 0, 128));
    LOGBRUSH lb = {};
    GetObjectA(reinterpret_cast<HBRUSH>(brush), sizeof lb, &lb);
    EXPECT_EQ(lb.lbColor, RGB(128, 0, 128));
    DeleteDC(dc);

    auto* bar = form->Get<TStatusBar>("StatusBar1");
    ASSERT_EQ(bar->PanelCount(), 5);
    const int widths[] = {100, 150, 150, 150, 50};
    const char* texts[] = {"Port: COM2", "Init NOK", "Bus status: stop", "Cycle time : 00", "Normal mode"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(bar->Panels(i)->Width(), widths[i]);
        EXPECT_EQ(bar->Panels(i)->Text(), texts[i]);
    }

    auto* memo = form->Get<TMemo>("Memo1");
    EXPECT_TRUE(GetWindowLongPtrA(memo->Handle(), GWL_STYLE) & WS_VSCROLL);
    EXPECT_EQ(memo->Lines()->Count(), 1);
}

TEST_F(MainWindowDescription, MenusStartAsTheWindowNeedsThem)
{
    struct Row {
        const char* name;
        const char* caption;
        bool enabled, checked, radio;
    };
    const Row rows[] = {
        {"File1", "&Bus", true, false, false},          {"Run1", "&Run", true, false, false},
        {"Stop1", "Sto&p", false, false, false},        {"Exit1", "E&xit", true, false, false},
        {"Ports1", "&Ports", true, false, false},       {"Init1", "&Open port", true, false, false},
        {"N1", "-", true, false, false},                {"Comm141", "&Select port", true, false, false},
        {"Com1", "Com1", true, false, true},            {"Com2", "Com&2", true, true, true},
        {"Com3", "Com&3", true, false, true},           {"Com4", "Com&4", true, false, true},
        {"Options1", "Options", true, false, false},    {"Slave1", "Server mode", true, false, true},
        {"Normalmode1", "Normal mode", true, false, false}, {"Help1", "Help", true, false, false},
        {"Contents1", "&Contents", true, false, false}, {"N2", "-", true, false, false},
        {"About1", "&About", true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto* item = form->Get<TMenuItem>(row.name);
        EXPECT_EQ(item->Caption(), row.caption);
        // As the menu itself shows it.
        HMENU menu = item->ParentItem()->SubMenu();
        int pos = 0;
        while (item->ParentItem()->Items(pos) != item)
            ++pos;
        char text[64] = {};
        MENUITEMINFOA mii = {};
        mii.cbSize = sizeof mii;
        mii.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
        mii.dwTypeData = text;
        mii.cch = sizeof text;
        ASSERT_TRUE(GetMenuItemInfoA(menu, pos, TRUE, &mii));
        if (item->IsSeparator()) {
            EXPECT_TRUE(mii.fType & MFT_SEPARATOR);
            continue;
        }
        EXPECT_STREQ(text, row.caption);
        EXPECT_EQ(!(mii.fState & MFS_GRAYED), row.enabled);
        EXPECT_EQ(!!(mii.fState & MFS_CHECKED), row.checked);
        EXPECT_EQ(!!(mii.fType & MFT_RADIOCHECK), row.radio);
    }
    EXPECT_EQ(form->Get<TMenuItem>("Com3")->GroupIndex(), 20);
    // Selecting a port goes to its handler.
    SendMessageA(form->Handle(), WM_COMMAND, form->Get<TMenuItem>("Com3")->Command(), 0);
    EXPECT_EQ(form->calls.back(), "Com3Click");
}

TEST_F(MainWindowDescription, PictureAndHeartbeatCircle)
{
    auto* image = form->Get<TImage>("Image1");
    ASSERT_NE(image->Bitmap(), nullptr);
    BITMAP bm = {};
    GetObjectA(image->Bitmap(), sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 210);
    EXPECT_EQ(bm.bmHeight, 90);
    EXPECT_EQ(reinterpret_cast<HBITMAP>(SendMessageA(image->Handle(), STM_GETIMAGE, IMAGE_BITMAP, 0)),
              image->Bitmap());

    auto* shape = form->Get<TShape>("Shape1");
    EXPECT_EQ(shape->Shape(), stCircle);
    EXPECT_EQ(shape->BrushColor(), clTeal);
    // Drawn: the centre shows the brush, a corner the window's colour.
    auto pixel = [&](int x, int y) {
        RedrawWindow(shape->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
        HDC dc = GetDC(shape->Handle());
        COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(shape->Handle(), dc);
        return c;
    };
    EXPECT_EQ(pixel(24, 16), RGB(0, 128, 128));
    EXPECT_EQ(pixel(1, 1), ColorToRGB(clBtnFace));
    shape->SetBrushColor(clRed);
    EXPECT_EQ(pixel(24, 16), RGB(255, 0, 0));
    shape->SetBrushColor(clTeal);
}

TEST(SelStatDescription, SixtyFourBoxesInFourColumnsThenOk)
{
    auto* dlg = new TSelStatForm(Application);
    HWND h = dlg->Handle();
    EXPECT_FALSE(IsWindowVisible(h)) << "created hidden";
    EXPECT_EQ(WindowText(h), "Select stations for server mode");
    EXPECT_EQ(dlg->ClientWidth(), 351);
    EXPECT_EQ(dlg->ClientHeight(), 389);
    const LONG_PTR style = GetWindowLongPtrA(h, GWL_STYLE);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_FALSE(style & WS_SYSMENU) << "no title-bar icons";
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_EQ(dlg->Font().Height, -11);

    ASSERT_EQ(dlg->ControlCount(), 65);
    const int lefts[] = {24, 80, 140, 200};
    HWND tab = GetWindow(h, GW_CHILD);  // z-order is the tab order
    for (int n = 0; n < 64; ++n) {
        SCOPED_TRACE(n);
        auto* cb = dynamic_cast<TCheckBox*>(dlg->Controls(n));
        ASSERT_NE(cb, nullptr);
        EXPECT_EQ(cb->Name(), "CheckBox" + std::to_string(n + 1));
        EXPECT_EQ(WindowText(cb->Handle()), "St" + std::to_string(n));
        RECT r = PlaceInParent(cb->Handle());
        EXPECT_EQ(r.left, lefts[n / 16]);
        EXPECT_EQ(r.top, 8 + 24 * (n % 16));
        EXPECT_EQ(r.right - r.left, 40);
        EXPECT_EQ(r.bottom - r.top, 17);
        EXPECT_FALSE(cb->Checked());
        EXPECT_EQ(tab, cb->Handle());
        tab = GetWindow(tab, GW_HWNDNEXT);
    }
    EXPECT_EQ(dlg->Controls(64), dlg->Button1);
    EXPECT_EQ(tab, dlg->Button1->Handle());
    RECT r = PlaceInParent(dlg->Button1->Handle());
    EXPECT_EQ(r.left, 264);
    EXPECT_EQ(r.top, 48);
    EXPECT_EQ(r.right - r.left, 75);
    EXPECT_EQ(r.bottom - r.top, 25);
    EXPECT_EQ(WindowText(dlg->Button1->Handle()), "OK");
    dlg->Free();
}

TEST(SelStatDescription, ShowModalDisablesTheOtherWindowsUntilClosed)
{
    auto* owner = new TIoForm(Application);
    auto* dlg = new TSelStatForm(Application);
    bool ownerEnabledDuringModal = true;
    bool dialogVisibleDuringModal = false;
    Application->Post([&] {
        ownerEnabledDuringModal = IsWindowEnabled(owner->Handle());
        dialogVisibleDuringModal = IsWindowVisible(dlg->Handle());
        dlg->CheckBox64->SetChecked(true);
        SendMessageA(dlg->Button1->Handle(), BM_CLICK, 0, 0);  // its handler closes it
    });
    EXPECT_EQ(dlg->ShowModal(), mrCancel);
    EXPECT_EQ(dlg->clicks, 1);
    EXPECT_FALSE(ownerEnabledDuringModal);
    EXPECT_TRUE(dialogVisibleDuringModal);
    EXPECT_TRUE(IsWindowEnabled(owner->Handle()));
    EXPECT_FALSE(IsWindowVisible(dlg->Handle()));

    // Shown again, it keeps its check marks.
    Application->Post([&] { SendMessageA(dlg->Handle(), WM_CLOSE, 0, 0); });
    dlg->ShowModal();
    EXPECT_TRUE(dlg->CheckBox64->Checked());
    dlg->Free();
    owner->Free();
}

// ----------------------------------------------------------- life cycle

class TLifeForm;
TLifeForm* LifeForm = nullptr;
std::vector<std::string> lifeEvents;
bool allowClose = false;
bool allowTerminate = false;

class TLifeForm : public TForm {
public:
    explicit TLifeForm(TComponent* owner) : TForm(owner)
    {
        VCL_HANDLER(TLifeForm, FormCreate);
        VCL_HANDLER(TLifeForm, FormCloseQuery);
        VCL_HANDLER(TLifeForm, FormDestroy);
        InitFormFromText(R"(TLifeForm LifeForm {
            Caption = "life" Width = 200 Height = 100 Visible = true
            OnCreate = FormCreate OnCloseQuery = FormCloseQuery OnDestroy = FormDestroy })");
    }
    void FormCreate(TObject*) { lifeEvents.push_back(LifeForm == this ? "create, reference set" : "create"); }
    void FormCloseQuery(TObject*, bool& canClose)
    {
        lifeEvents.push_back("query");
        canClose = allowClose;
    }
    void FormDestroy(TObject*) { lifeEvents.push_back("destroy"); }
};

bool TerminateCheck()
{
    lifeEvents.push_back("terminate?");
    return allowTerminate;
}

TEST(ApplicationLife, CloseAsksTheFormThenTheTerminateProcsThenTheLoopEnds)
{
    RecordingDialogs dialogs;
    AddTerminateProc(TerminateCheck);
    Application->CreateForm(LifeForm);
    EXPECT_EQ(Application->MainForm(), LifeForm);
    const HWND h = LifeForm->Handle();

    Application->Post([h] {
        // Windows asking to shut down: the same two questions decide.
        auto endSession = [h] {
            lifeEvents.push_back(SendMessageA(h, WM_QUERYENDSESSION, 0, 0) ? "may end" : "may not end");
        };
        endSession();
        LifeForm->Close();  // the form refuses
        lifeEvents.push_back("refused");
        allowClose = true;
        LifeForm->Close();  // a terminate procedure refuses
        lifeEvents.push_back(IsWindowVisible(LifeForm->Handle()) ? "still open" : "gone");
        endSession();
        allowTerminate = true;
        endSession();
        PostMessageA(LifeForm->Handle(), WM_CLOSE, 0, 0);  // the title bar's close
    });
    Application->Run();

    EXPECT_EQ(lifeEvents,
              (std::vector<std::string>{"create, reference set", "query", "may not end", "query", "refused", "query",
                                        "terminate?", "still open", "query", "terminate?", "may not end", "query",
                                        "terminate?", "may end", "query", "terminate?", "destroy"}));
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(Application->MainForm(), nullptr);
    EXPECT_TRUE(dialogs.boxes.empty());
}

// ------------------------------------------------------------- reader errors

class TBareForm : public TForm {
public:
    TLabel* Label1 = nullptr;
    explicit TBareForm(TComponent* owner, bool wantLabel) : TForm(owner)
    {
        if (wantLabel)
            VCL_FIELD(Label1);
        VCL_HANDLER(TBareForm, Click);
    }
    void Click(TObject*) {}
    void Load(const std::string& text) { InitFormFromText(text); }
};

TEST(FormReader, BadDescriptionsAreRefusedWithTheReason)
{
    struct Case {
        const char* text;
        bool wantLabel;
        const char* reason;
    };
    const Case cases[] = {
        {"TBareForm F { TLabel Label1 { Colour = clRed } }", true, "no property Colour"},
        {"TBareForm F { TLabel Label1 { Left = \"8\" } }", true, "number expected"},
        {"TBareForm F { TSlider S1 { } TLabel Label1 { } }", true, "unknown class TSlider"},
        {"TBareForm F { TButton B { OnClick = Missing } TLabel Label1 { } }", true, "no handler Missing"},
        {"TBareForm F { TEdit E { OnKeyDown = Click } TLabel Label1 { } }", true, "wrong parameters"},
        {"TBareForm F { }", true, "lacks Label1"},
        {"TBareForm F { TButton Label1 { } }", true, "not what the form class expects"},
        {"TBareForm F { TLabel L { Caption = \"open } }", false, "line 1: string not closed"},
        {"TBareForm F {\n TLabel L { }\n TLabel L { } }", false, "line 3: second object named L"},
        {"TBareForm F { TMenuItem M { } }", false, "cannot go inside"},
        {"TBareForm F { Menu = Nothing }", false, "no main menu Nothing"},
        {"TBareForm F {\n Left = 9223372036854775808 }", false, "line 2: number too large"},
        {"TBareForm F { Left = -0x8000000000000000 }", false, "line 1: number too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto* form = new TBareForm(Application, c.wantLabel);
        try {
            form->Load(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const EFormError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        form->Free();
    }
}

}  // namespace
