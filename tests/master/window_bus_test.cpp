// The window on the simulated bus (COM2; stations 5 and 7 answer, station 5
// with input byte 0xA5): Open port, Run, binding, a real poll cycle, the stop
// broadcast's resets, closing while the bus runs.
#include "window_support.h"

#include "server/TBusServer.h"

namespace {

class OnTheBus : public MainWindow {
protected:
    void SetUp() override
    {
        if (simctl::ControlPort() == 0)
            GTEST_SKIP() << "needs the bus simulator (run under scripts/with-sim)";
        simctl::Command("clear");
        MainWindow::SetUp();
    }

    // One cycle: a timer tick, then messages until the simulator saw it.
    void Cycle(int station)
    {
        const int before = std::stoi(simctl::Field(SimState(station), "requests"));
        form->Timer1Timer(form->Timer1);
        EXPECT_TRUE(PumpUntil([&] { return std::stoi(simctl::Field(SimState(station), "requests")) > before; }))
            << SimState(station);
    }
};

TEST_F(OnTheBus, OpenPortThenRunMoveThroughTheCommandStates)
{
    dialogs.boxes.clear();
    Command(form->Init1);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Init port OK.");
    EXPECT_EQ(dialogs.boxes[0].caption, "COM2");
    EXPECT_EQ(Status(1), "Port init OK");
    // Port open: Ports (and with it its whole submenu) disabled, Run enabled.
    EXPECT_FALSE(MenuEnabled(form->Ports1));
    EXPECT_FALSE(MenuEnabled(form->Init1));
    EXPECT_FALSE(MenuEnabled(form->Com3));
    EXPECT_TRUE(MenuEnabled(form->Run1));
    EXPECT_FALSE(MenuEnabled(form->Stop1));
    Command(form->Init1);  // disabled: no second open
    EXPECT_EQ(dialogs.boxes.size(), 1u);

    Command(form->Run1);
    EXPECT_FALSE(MenuEnabled(form->Run1));
    EXPECT_TRUE(MenuEnabled(form->Stop1));
    EXPECT_FALSE(MenuEnabled(form->Ports1));
    for (TButton* b : {form->Button1, form->Button5, form->Button6, form->Button7})
        EXPECT_TRUE(IsWindowEnabled(b->Handle())) << b->Name();
    EXPECT_EQ(form->Memo1->Text(), "Errors:");
    EXPECT_NE(BusThread, nullptr);
}

TEST_F(OnTheBus, BindingRefusesAStationAnotherPanelHolds)
{
    OpenAndRun();
    Bind(1, 5);
    EXPECT_EQ(form->Label29->Caption(), "5");
    EXPECT_EQ(form->GroupBox1->Caption(), "Station:5");
    EXPECT_EQ(form->Label3->Caption(), "5");
    EXPECT_EQ(form->Engine().ReadPanel(1).stationLabel, "5");

    dialogs.boxes.clear();
    Bind(2, 5);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Station not free!");
    EXPECT_EQ(dialogs.boxes[0].caption, "VORLAN Master");
    EXPECT_EQ(form->Label52->Caption(), "X");
    EXPECT_EQ(form->GroupBox2->Caption(), "Station: --");
    EXPECT_EQ(form->Engine().ReadPanel(2).stationLabel, "X");

    // Panel 1 may take its own station again; panel 2 a free one.
    Click(form->Button5);
    Bind(2, 7);
    EXPECT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(form->GroupBox2->Caption(), "Station:7");
    EXPECT_EQ(form->Label52->Caption(), "7");
}

TEST_F(OnTheBus, ACycleSendsThePanelsValuesAndShowsTheAnswer)
{
    OpenAndRun();
    Bind(1, 5);
    Click(form->CheckBox9);   // O0
    Click(form->CheckBox11);  // O2
    TypeOver(form->Edit4, "Hello station 5");
    TypeOver(form->Edit5, "VORLAN bus");
    Bind(2, 12);  // nobody answers there
    Cycle(5);

    const std::string state = SimState(5);
    EXPECT_EQ(simctl::Field(state, "output"), "0x05") << state;
    EXPECT_EQ(simctl::Field(state, "line1"), "Hello station 5     ") << state;
    EXPECT_EQ(simctl::Field(state, "line2"), "VORLAN bus          ") << state;
    // The answer's input byte 0xA5 in panel 1's labels.
    const char* inputs[] = {"I0=1", "I1=0", "I2=1", "I3=0", "I4=0", "I5=1", "I6=0", "I7=1"};
    EXPECT_TRUE(PumpUntil([&] { return form->Label37->Caption() == "I7=1"; }));
    for (int bit = 0; bit < 8; ++bit)
        EXPECT_EQ(form->Panels(1).inputs[bit]->Caption(), inputs[bit]);
    // Station 12's missing answer is logged; the poll thread's texts arrive.
    EXPECT_TRUE(PumpUntil([&] { return form->Memo1->Lines()->Count() >= 2; })) << form->Memo1->Text();
    EXPECT_EQ(form->Memo1->Lines()->Strings(0), "Errors:");
    EXPECT_TRUE(PumpUntil([&] { return Status(3).rfind("Cyclus time:", 0) == 0; })) << Status(3);
    EXPECT_EQ(Status(2), "Bus status: run.");
    EXPECT_TRUE(form->Shape1->BrushColor() == clRed || form->Shape1->BrushColor() == clGreen);
    EXPECT_EQ(form->Engine().S.Inputs[5], -91);  // 0xA5 sign-extended
}

TEST_F(OnTheBus, StopSendsTheStopTextAndResetsPanelsMenusAndStatus)
{
    OpenAndRun();
    Bind(1, 5);
    Bind(3, 7);
    Click(form->CheckBox9);
    Click(form->CheckBox27);  // panel 3, O2
    TypeOver(form->Edit8, "typed");
    Cycle(7);

    dialogs.boxes.clear();
    Command(form->Stop1);
    ASSERT_FALSE(dialogs.boxes.empty());
    EXPECT_EQ(dialogs.boxes[0].text, "Bus mode: stop!");
    EXPECT_EQ(dialogs.boxes[0].caption, "VORLAN");
    EXPECT_EQ(dialogs.boxes[0].flags & MB_ICONMASK, unsigned(MB_ICONINFORMATION));
    EXPECT_TRUE(PumpUntil([] { return BusThread == nullptr; }));

    for (int station : {5, 7}) {
        const std::string state = SimState(station);
        EXPECT_EQ(simctl::Field(state, "stops"), "1") << state;
        EXPECT_EQ(simctl::Field(state, "output"), "0x00") << state;
        EXPECT_EQ(simctl::Field(state, "line1"), "VORLAN stopped      ") << state;
    }
    for (int p = 1; p <= 4; ++p) {
        const TForm1::Panel& panel = form->Panels(p);
        EXPECT_EQ(panel.station->Caption(), "X");
        EXPECT_EQ(panel.output->Caption(), "0");
        for (TCheckBox* box : panel.outputs)
            EXPECT_FALSE(box->Checked());
        EXPECT_EQ(panel.line1->Text(), "Line 1:");
        EXPECT_EQ(panel.line2->Text(), "Line 2:");
        const PanelValues v = form->Engine().ReadPanel(p);
        EXPECT_EQ(v.stationLabel + v.outputLabel + v.line1 + v.line2, "X0Line 1:Line 2:");
    }
    // The captions keep the last binding; the numbers and inputs stay.
    EXPECT_EQ(form->GroupBox1->Caption(), "Station:5");
    EXPECT_EQ(form->GroupBox3->Caption(), "Station:7");
    EXPECT_EQ(form->Label71->Caption(), "7");
    EXPECT_EQ(form->Label60->Caption(), "I0=1");  // station 7 answers 0x07
    EXPECT_EQ(Status(1), "Port init NOK");
    EXPECT_EQ(Status(2), "Bus status: stop.");
    EXPECT_TRUE(MenuEnabled(form->Run1));
    EXPECT_FALSE(MenuEnabled(form->Stop1));
    EXPECT_TRUE(MenuEnabled(form->Ports1));
    EXPECT_TRUE(MenuEnabled(form->Com1));
    for (TButton* b : {form->Button1, form->Button5, form->Button6, form->Button7})
        EXPECT_FALSE(IsWindowEnabled(b->Handle())) << b->Name();
    EXPECT_FALSE(form->Line().IsOpen());

    dialogs.boxes.clear();
    Command(form->Run1);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "First open a port!");
}

TEST_F(OnTheBus, ClosingWhileTheBusRunsStopsItFirst)
{
    OpenAndRun();
    Bind(4, 5);
    Cycle(5);
    dialogs.boxes.clear();
    EXPECT_TRUE(form->CloseQuery());
    ASSERT_FALSE(dialogs.boxes.empty());
    EXPECT_EQ(dialogs.boxes[0].text, "Bus mode: stop!");
    EXPECT_EQ(BusThread, nullptr);
    EXPECT_EQ(form->Engine().S.CycleEvent, nullptr);
    EXPECT_EQ(simctl::Field(SimState(5), "stops"), "1");
    EXPECT_FALSE(form->Line().IsOpen());
}

// The automation server's terminate check, as the user answers it.
bool userKeepsTheProgram = false;
bool TerminateCheck()
{
    return !userKeepsTheProgram;
}

// The COM warning answered No, or Windows' shut-down query refused, after the
// window's close query has run: the window stays, and must be a working
// master again.
TEST_F(OnTheBus, AfterARefusedCloseTheBusRunsAndStopsAgain)
{
    static const bool added = (AddTerminateProc(TerminateCheck), true);
    (void)added;
    Application->FormCreated(form);  // the main form, whose close ends the program
    ASSERT_EQ(Application->MainForm(), form);
    userKeepsTheProgram = true;

    auto runCycleStop = [this](const char* after) {
        SCOPED_TRACE(after);
        const int stops = std::stoi(simctl::Field(SimState(5), "stops"));
        OpenAndRun();
        Bind(1, 5);
        Cycle(5);
        Command(form->Stop1);
        EXPECT_TRUE(PumpUntil([] { return BusThread == nullptr; }));
        EXPECT_EQ(std::stoi(simctl::Field(SimState(5), "stops")), stops + 1);
    };
    MSG quit;
    runCycleStop("before any close");

    dialogs.boxes.clear();
    SendMessageA(form->Handle(), WM_CLOSE, 0, 0);
    ASSERT_FALSE(dialogs.boxes.empty());
    EXPECT_EQ(dialogs.boxes[0].text, "Bus mode: stop!");  // the close query ran
    EXPECT_FALSE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
    EXPECT_TRUE(IsWindowVisible(form->Handle()));
    runCycleStop("after a close refused at the terminate check");

    EXPECT_EQ(SendMessageA(form->Handle(), WM_QUERYENDSESSION, 0, 0), FALSE);
    runCycleStop("after a refused shut-down query");

    // Consent at last: the close ends the message loop.
    userKeepsTheProgram = false;
    SendMessageA(form->Handle(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// The automation server's quit ends the loop without the close query: the
// window goes with the bus running, and takes the poll thread with it.
TEST_F(OnTheBus, WindowGoingWithoutCloseQueryEndsThePollThreadAndSendsNoStop)
{
    OpenAndRun();
    Bind(1, 5);
    Cycle(5);
    dialogs.boxes.clear();
    form->Free();
    form = nullptr;
    Form1 = nullptr;
    EXPECT_EQ(BusThread, nullptr);
    EXPECT_EQ(TBusServerImage(), nullptr);
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes[0].text;
    // Posted work of the poll thread for the gone window does nothing.
    Application->ProcessMessages();
    EXPECT_EQ(simctl::Field(SimState(5), "stops"), "0");
}

}  // namespace
