#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "engine/busthr.h"
#include "fakes.h"

namespace {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        hand.SetWindowThread(std::this_thread::get_id());
        engine = std::make_unique<BusEngine>(line, clock, view, hand);
        view.engine = engine.get();
        engine->InitState();
        for (int p = 1; p <= 4; ++p)
            view.Publish(p);
    }

    void OpenAndRun()
    {
        ASSERT_TRUE(engine->OpenPortCommand());
        engine->Run();
        ASSERT_NE(nullptr, BusThread);
    }

    // One timer tick, then hand-offs run until the cycle time is posted.
    void Cycle()
    {
        const std::size_t before = view.CountPosted("3:");
        engine->TimerTick();
        hand.PumpUntil([&] { return view.CountPosted("3:") > before; });
    }

    void WaitThreadEnd()
    {
        hand.PumpUntil([] { return BusThread == nullptr; });
    }

    // Ops from the first stop text on.
    static std::size_t FirstStopText(const std::vector<LineOp>& ops)
    {
        for (std::size_t i = 0; i < ops.size(); ++i)
            if (ops[i].kind == "write" && ops[i].bytes == std::string(kStopText, 40))
                return i;
        return ops.size();
    }

    FakeClock clock;
    FakeLine line{clock};
    FakeView view;
    HandOff hand;
    std::unique_ptr<BusEngine> engine;
};

TEST_F(EngineTest, InitialStationImage)
{
    for (int n = 0; n < kStationCount; ++n) {
        EXPECT_EQ(256, engine->S.Outputs[n].load());
        EXPECT_EQ(0, engine->S.Inputs[n]);
        EXPECT_EQ(std::string(40, ' '), engine->S.LcdText[n].Get());
    }
    EXPECT_STREQ("COM2", engine->S.PortName);
    EXPECT_FALSE(engine->S.ServerMode.load());
    EXPECT_FALSE(engine->S.PortOpen.load());
    EXPECT_EQ(0u, engine->S.PollMask.load());
    ASSERT_NE(nullptr, engine->S.CycleEvent);
}

TEST_F(EngineTest, CycleEventKeepsOnePendingSignal)
{
    CycleEventSource& e = *engine->S.CycleEvent;
    EXPECT_FALSE(e.TryWait());
    e.Set();
    e.Set();
    e.Set();
    EXPECT_TRUE(e.TryWait());
    EXPECT_FALSE(e.TryWait());
}

TEST_F(EngineTest, RunWithoutOpenPortStartsNothing)
{
    engine->Run();
    EXPECT_EQ(std::vector<std::string>{"First open a port!"}, view.messages);
    EXPECT_EQ(nullptr, BusThread);
    EXPECT_FALSE(engine->S.BusRunning.load());
    EXPECT_TRUE(view.commands.empty());
}

TEST_F(EngineTest, OpenPortShowsItsBoxes)
{
    line.openError = "The system cannot find the file specified.\r\n";
    EXPECT_FALSE(engine->OpenPortCommand());
    ASSERT_EQ(1u, view.boxes.size());
    EXPECT_EQ(line.openError, view.boxes[0].text);
    EXPECT_EQ("COM2", view.boxes[0].caption);
    EXPECT_EQ(Box::IconError, view.boxes[0].flags);
    EXPECT_FALSE(engine->S.PortOpen.load());
    EXPECT_TRUE(view.status.empty());
    EXPECT_TRUE(view.commands.empty());

    line.openError.clear();
    std::snprintf(engine->S.PortName, sizeof engine->S.PortName, "COM3");
    EXPECT_TRUE(engine->OpenPortCommand());
    EXPECT_EQ("COM3", line.openName);
    ASSERT_EQ(2u, view.boxes.size());
    EXPECT_EQ("Init port OK.", view.boxes[1].text);
    EXPECT_EQ("COM3", view.boxes[1].caption);
    EXPECT_EQ(Box::Ok, view.boxes[1].flags);
    EXPECT_TRUE(engine->S.PortOpen.load());
    EXPECT_EQ("Port init OK", view.status[1]);
    EXPECT_FALSE(view.commands[Command::Ports1]);
}

TEST_F(EngineTest, NormalModeCyclePollsBoundPanelsInOrder)
{
    view.Bind(1, 5, 5, "ab", "");
    view.Bind(3, 7);
    view.Bind(4, 9, 0x1FF);
    line.answers[5] = "%\xA5%";
    line.answers[9] = ")\x01)";
    OpenAndRun();
    EXPECT_FALSE(view.commands[Command::Run1]);
    EXPECT_TRUE(view.commands[Command::Stop1]);
    EXPECT_TRUE(view.setStationEnabled);
    EXPECT_EQ(std::vector<std::string>{"Errors:"}, view.errorLog);

    Cycle();

    EXPECT_EQ((std::vector<int>{5, 7, 9}), line.PolledStations());
    const std::vector<LineOp> ops = line.Ops();
    // open, then per station: drop-rx, rts-, header, text, rts+, read.
    ASSERT_GE(ops.size(), 7u);
    EXPECT_EQ("drop-rx", ops[1].kind);
    EXPECT_EQ("rts-", ops[2].kind);
    EXPECT_EQ(std::string("\x0A\x0A%\x05", 4), ops[3].bytes);
    EXPECT_EQ("ab" + std::string(38, ' '), ops[4].bytes);
    EXPECT_EQ("rts+", ops[5].kind);
    EXPECT_GE(ops[5].tick - ops[4].tick, 3u);
    EXPECT_EQ("read", ops[6].kind);
    EXPECT_GE(ops[9].tick - ops[6].tick, 15u);  // line quiet before the next request
    EXPECT_EQ(std::string("\x0A\x0A)\xFF", 4), ops[15].bytes);  // low 8 bits of 511

    EXPECT_EQ(-91, engine->S.Inputs[5]);
    EXPECT_EQ(1, engine->S.Inputs[9]);
    EXPECT_EQ(0, engine->S.Inputs[7]);
    const char* panel1[8] = {"I0=1", "I1=0", "I2=1", "I3=0", "I4=0", "I5=1", "I6=0", "I7=1"};
    for (int bit = 0; bit < 8; ++bit)
        EXPECT_EQ(panel1[bit], view.inputLabels[0][bit]);
    EXPECT_EQ("I0=1", view.inputLabels[3][0]);
    EXPECT_EQ("", view.inputLabels[2][0]);  // panel 3's station never answered
    EXPECT_EQ((std::vector<std::string>{"Errors:", "1:  Address number: 7  {  }"}), view.errorLog);
    EXPECT_EQ(1, engine->S.ErrorCount);
    EXPECT_EQ(1u, view.CountPosted("2:Bus status: run."));
    EXPECT_EQ(1u, view.CountPosted("3:Cyclus time:"));
    EXPECT_EQ(Colour::Red, view.Heartbeats().at(0));

    Cycle();
    EXPECT_EQ("2:  Address number: 7  {  }", view.errorLog.back());
}

TEST_F(EngineTest, NormalModeWithNoPanelBoundPollsNothing)
{
    OpenAndRun();
    Cycle();
    EXPECT_TRUE(line.PolledStations().empty());
    EXPECT_EQ(1u, view.CountPosted("2:Bus status: run."));
    EXPECT_EQ(1u, view.CountPosted("3:Cyclus time:"));
}

TEST_F(EngineTest, ServerModePollsTheMaskFromStationZeroUp)
{
    struct Case {
        std::uint64_t mask;
        std::vector<int> stations;
    } cases[] = {
        {(1ull << 0) | (1ull << 32), {0, 32}},
        {1ull << 63, {63}},
        {0, {}},
    };
    engine->S.ServerMode.store(true);
    OpenAndRun();
    std::size_t seen = 0;
    for (const Case& c : cases) {
        engine->S.PollMask.store(c.mask);
        Cycle();
        std::vector<int> polled = line.PolledStations();
        EXPECT_EQ(c.stations, std::vector<int>(polled.begin() + seen, polled.end())) << std::hex << c.mask;
        seen = polled.size();
    }
    EXPECT_EQ(3u, view.CountPosted("3:Cyclus time:"));
}

TEST_F(EngineTest, ServerModeSendsTheStationImage)
{
    engine->S.ServerMode.store(true);
    engine->S.PollMask.store((1ull << 3) | (1ull << 5) | (1ull << 7));
    engine->S.Outputs[5].store(511);
    engine->S.LcdText[5].Set(std::string(45, 'q'));
    engine->S.Outputs[7].store(-1);
    engine->S.LcdText[7].Set("");
    OpenAndRun();
    Cycle();
    std::vector<std::string> writes;
    for (const LineOp& op : line.Ops())
        if (op.kind == "write")
            writes.push_back(op.bytes);
    ASSERT_EQ(6u, writes.size());
    EXPECT_EQ(std::string("\x0A\x0A#\x00", 4), writes[0]);  // untouched station: output byte 0
    EXPECT_EQ(std::string(40, ' '), writes[1]);
    EXPECT_EQ(std::string("\x0A\x0A%\xFF", 4), writes[2]);
    EXPECT_EQ(std::string(40, 'q'), writes[3]);
    EXPECT_EQ(std::string("\x0A\x0A'\xFF", 4), writes[4]);
    EXPECT_EQ(std::string(40, ' '), writes[5]);
}

TEST_F(EngineTest, WakeUpAfterStopShowsCycleTimeOnlyInServerMode)
{
    for (bool serverMode : {false, true}) {
        engine->S.ServerMode.store(serverMode);
        OpenAndRun();
        Cycle();
        engine->Stop();
        EXPECT_EQ("Bus status: stop.", view.status[2]);
        const std::size_t runs = view.CountPosted("2:");
        const std::size_t times = view.CountPosted("3:");
        engine->TimerTick();
        WaitThreadEnd();
        EXPECT_EQ(runs, view.CountPosted("2:")) << serverMode;
        EXPECT_EQ(times + (serverMode ? 1 : 0), view.CountPosted("3:")) << serverMode;
    }
}

TEST_F(EngineTest, RunAgainRightAfterStopEndsTheOldThreadFirst)
{
    // Stopped while it waits for its next tick, the old thread lives on until
    // that tick. It turns the heartbeat just before it waits; whether it has
    // begun to wait when Stop comes is the scheduler's choice, so the stop is
    // tried again until it finds the thread still there.
    for (int attempt = 0; attempt < 20 && !BusThread; ++attempt) {
        view.Bind(1, 5);
        const std::size_t beats = view.Heartbeats().size();
        OpenAndRun();
        Cycle();
        // One turn before the first wait, one after the cycle.
        hand.PumpUntil([&] { return view.Heartbeats().size() >= beats + 2; });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        engine->Stop();
        if (!BusThread) {
            engine->TimerTick();
            WaitThreadEnd();
        }
    }
    ASSERT_NE(nullptr, BusThread) << "the old thread always ended before Stop returned";

    view.Bind(1, 5);
    OpenAndRun();
    // A second tick during the first exchange waits for it. An old thread
    // still waiting on the cycle event would take that tick and go onto the
    // line beside the new one.
    line.HoldReads();
    const std::size_t times = view.CountPosted("3:");
    engine->TimerTick();
    line.WaitReadBlocked();
    engine->TimerTick();
    EXPECT_FALSE(line.WaitReadsBlocked(2, std::chrono::milliseconds(300))) << "two poll threads on the line";
    line.ReleaseReads();
    hand.PumpUntil([&] { return view.CountPosted("3:") >= times + 2; });
}

TEST_F(EngineTest, HeaderWriteFailingOnPanelTwoStopsTheBus)
{
    view.Bind(1, 5);
    view.Bind(2, 6);
    view.Bind(3, 7);
    // Station 6's first header only: its stop request later goes through.
    line.failWrite = [failed = false](int, const std::string& bytes) mutable {
        if (failed || bytes.size() != 4 || bytes[2] != '&')
            return false;
        return failed = true;
    };
    OpenAndRun();
    engine->TimerTick();
    WaitThreadEnd();

    ASSERT_GE(view.boxes.size(), 3u);
    EXPECT_EQ("WriteFile 4 error!\nBus mode: Stop.", view.boxes[1].text);
    EXPECT_EQ("VORLAN Error!", view.boxes[1].caption);
    EXPECT_EQ(Box::IconError, view.boxes[1].flags);
    EXPECT_EQ("Bus mode: stop!", view.boxes[2].text);
    EXPECT_EQ(1, view.stopCommands);

    const std::vector<LineOp> ops = line.Ops();
    std::vector<int> before;
    for (std::size_t i = 0; i < FirstStopText(ops); ++i)
        if (ops[i].kind == "write" && ops[i].bytes.size() == 4)
            before.push_back(ops[i].bytes[2] - 32);
    EXPECT_EQ((std::vector<int>{5, 5}), before);  // the poll of 5, then the stop requests
    EXPECT_FALSE(line.IsOpen());
    EXPECT_FALSE(engine->S.BusRunning.load());
    EXPECT_EQ(0u, view.CountPosted("3:"));
}

TEST_F(EngineTest, ServerModeLineErrorsUseNumbersOneToThree)
{
    struct Case {
        const char* step;
        std::function<bool(int, const std::string&)> failWrite;
        std::function<bool(int)> failRead;
        const char* text;
    } cases[] = {
        {"header", [](int, const std::string& b) { return b.size() == 4; }, nullptr,
         "WriteFile 1 error!\nBus mode: Stop."},
        {"text", [](int, const std::string& b) { return b.size() == 40; }, nullptr,
         "WriteFile 2 error!\nBus mode: Stop."},
        {"read", nullptr, [](int) { return true; }, "ReadFile 3 error!\nBus mode: Stop."},
    };
    engine->S.ServerMode.store(true);
    engine->S.PollMask.store(1ull << 40);
    for (const Case& c : cases) {
        line.failWrite = c.failWrite;
        line.failRead = c.failRead;
        view.boxes.clear();
        OpenAndRun();
        engine->TimerTick();
        WaitThreadEnd();
        ASSERT_GE(view.boxes.size(), 2u) << c.step;
        EXPECT_EQ(c.text, view.boxes[1].text) << c.step;
        EXPECT_EQ("VORLAN Error!", view.boxes[1].caption);
        // The stop leaves the server-mode image as it was.
        EXPECT_TRUE(engine->S.ServerMode.load());
        EXPECT_EQ(1ull << 40, engine->S.PollMask.load());
    }
}

TEST_F(EngineTest, StopBroadcastTellsBoundStationsInOrder)
{
    view.Bind(2, 5, 7);
    view.Bind(4, 63);
    ASSERT_TRUE(engine->OpenPortCommand());
    const std::uint32_t before = clock.Peek();
    engine->Stop();

    ASSERT_EQ(2u, view.boxes.size());
    EXPECT_EQ("Bus mode: stop!", view.boxes[1].text);
    EXPECT_EQ("VORLAN", view.boxes[1].caption);
    EXPECT_EQ(Box::IconInformation, view.boxes[1].flags);

    const std::vector<LineOp> ops = line.Ops();
    std::vector<std::string> seq;
    for (std::size_t i = 1; i < ops.size(); ++i)
        seq.push_back(ops[i].kind + (ops[i].kind == "write" ? ":" + ops[i].bytes : ""));
    const std::string stop(kStopText, 40);
    EXPECT_EQ((std::vector<std::string>{"rts-", "rts-", std::string("write:\x0A\x0A%\0", 10), "write:" + stop, "rts+",
                                        "rts-", std::string("write:\x0A\x0A_\0", 10), "write:" + stop, "rts+",
                                        "close"}),
              seq);
    EXPECT_GE(ops[1].tick - before, 2000u);
    EXPECT_GE(ops[2].tick - ops[1].tick, 15u);
    EXPECT_GE(ops[5].tick - ops[4].tick, 5u);
    EXPECT_GE(ops[6].tick - ops[5].tick, 15u);

    // Panel 4's boxes first, then panels 1, 2, 3; the checked bits cleared by their handlers.
    ASSERT_EQ(32u, view.uncheckOrder.size());
    EXPECT_EQ(40, view.uncheckOrder[0]);
    EXPECT_EQ(10, view.uncheckOrder[8]);
    EXPECT_EQ(37, view.uncheckOrder[31]);
    for (int p = 1; p <= 4; ++p) {
        EXPECT_EQ("X", view.panels[p - 1].stationLabel);
        EXPECT_EQ("0", view.panels[p - 1].outputLabel);
        EXPECT_EQ("Line 1:", view.panels[p - 1].line1);
        EXPECT_EQ("Line 2:", view.panels[p - 1].line2);
        EXPECT_FALSE(engine->ReadPanel(p).Bound());
    }
    EXPECT_FALSE(engine->S.PortOpen.load());
    EXPECT_EQ("Port init NOK", view.status[1]);
    EXPECT_EQ("Bus status: stop.", view.status[2]);
    EXPECT_TRUE(view.commands[Command::Ports1]);
    EXPECT_TRUE(view.commands[Command::Run1]);
    EXPECT_FALSE(view.commands[Command::Stop1]);
    EXPECT_FALSE(view.setStationEnabled);

    engine->Run();
    EXPECT_EQ(std::vector<std::string>{"First open a port!"}, view.messages);
}

TEST_F(EngineTest, CloseWithPortNeverOpenedTouchesNoLine)
{
    const std::uint32_t before = clock.Peek();
    engine->StopBroadcast();
    engine->CloseHandling();
    EXPECT_TRUE(line.Ops().empty());
    EXPECT_GE(clock.Peek() - before, 2000u);
    ASSERT_EQ(1u, view.boxes.size());
    EXPECT_EQ("Bus mode: stop!", view.boxes[0].text);
    EXPECT_EQ("Port init NOK", view.status[1]);
    EXPECT_EQ("Bus status: stop.", view.status[2]);
    EXPECT_EQ(nullptr, engine->S.CycleEvent);
}

TEST_F(EngineTest, StopWaitsForTheExchangeUnderWay)
{
    view.Bind(1, 5);
    view.Bind(2, 6);
    line.holdReads = true;
    OpenAndRun();
    engine->TimerTick();
    line.WaitReadBlocked();
    // A stop that does not wait writes its stop text while the read is held:
    // the read is then let go at once, and ends after it. A stop that waits
    // writes nothing until the read has ended.
    std::thread release([this] {
        for (int i = 0; i < 30 && FirstStopText(line.Ops()) == line.Ops().size(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        line.ReleaseReads();
    });
    engine->Stop();
    release.join();
    WaitThreadEnd();

    const std::vector<LineOp> ops = line.Ops();
    const std::size_t stopAt = FirstStopText(ops);
    ASSERT_LT(stopAt, ops.size());
    std::size_t lastRead = 0;
    for (std::size_t i = 0; i < ops.size(); ++i)
        if (ops[i].kind == "read")
            lastRead = i;
    EXPECT_LT(lastRead, stopAt);
    // Station 6 was not polled: the bus stopped between stations.
    EXPECT_EQ((std::vector<int>{5, 5, 6}), line.PolledStations());
}

// The reply check reads the request's address in FrameHeader, which every
// stop request overwrites: a stop broadcast may begin only once the check
// has run, so the poll thread holds the line until then.
TEST_F(EngineTest, ReplyCheckRunsWhileThePollThreadStillHoldsTheLine)
{
    view.Bind(1, 5);
    view.Bind(2, 6);
    line.answers[5] = "%\x01%";
    OpenAndRun();
    Cycle();
    // Station 5's answer shown, station 6's silence logged.
    EXPECT_EQ((std::vector<bool>{true, true}), view.lineHeldDuringCheck);
    EXPECT_EQ("I0=1", view.inputLabels[0][0]);
    EXPECT_EQ("1:  Address number: 6  {  }", view.errorLog.back());
}

TEST_F(EngineTest, StopInServerModeTellsOnlyThePanelStations)
{
    // Panels 1 and 3 bound before server mode; stations 10 to 12 selected.
    view.Bind(1, 4);
    view.Bind(3, 9);
    engine->S.ServerMode.store(true);
    engine->S.PollMask.store(0x7ull << 10);
    OpenAndRun();
    Cycle();
    engine->Stop();

    const std::vector<LineOp> ops = line.Ops();
    const std::size_t stopAt = FirstStopText(ops);
    std::vector<int> polled, told;
    for (std::size_t i = 0; i < ops.size(); ++i)
        if (ops[i].kind == "write" && ops[i].bytes.size() == kHeaderSize)
            (i + 1 < stopAt ? polled : told).push_back(ops[i].bytes[2] - 32);
    EXPECT_EQ((std::vector<int>{10, 11, 12}), polled);
    EXPECT_EQ((std::vector<int>{4, 9}), told);
    EXPECT_TRUE(engine->S.ServerMode.load());
    EXPECT_EQ(0x7ull << 10, engine->S.PollMask.load());
}

TEST_F(EngineTest, StopWithNoPanelBoundClearsRtsOnceAndWritesNothing)
{
    OpenAndRun();
    engine->Stop();
    engine->TimerTick();
    WaitThreadEnd();
    std::vector<std::string> kinds;
    for (const LineOp& op : line.Ops())
        kinds.push_back(op.kind);
    EXPECT_EQ((std::vector<std::string>{"open", "rts-", "close"}), kinds);
}

TEST_F(EngineTest, StopBoxHeldOpenDelaysTheFirstStopRequestUntilItCloses)
{
    view.Bind(2, 5);
    ASSERT_TRUE(engine->OpenPortCommand());
    std::uint32_t closedAt = 0;
    std::size_t opsWhileOpen = 0;
    view.onBox = [&](const BoxCall& box) {
        if (box.text != "Bus mode: stop!")
            return;
        clock.Advance(10000);  // the operator reads it for 10 s
        opsWhileOpen = line.Ops().size();
        closedAt = clock.Peek();
    };
    engine->Stop();

    const std::vector<LineOp> ops = line.Ops();
    EXPECT_EQ(1u, opsWhileOpen);  // only the open
    const std::size_t stopAt = FirstStopText(ops);
    ASSERT_LT(stopAt, ops.size());
    const std::uint32_t header = ops[stopAt - 1].tick;
    EXPECT_GE(header - closedAt, 15u);
    // The box outlasted the 2 s: no further wait once it is closed.
    EXPECT_LT(header - closedAt, 2000u);
}

TEST_F(EngineTest, ClosingWhileRunningEndsThePollThread)
{
    view.Bind(1, 5);
    OpenAndRun();
    Cycle();
    engine->StopBroadcast();
    engine->CloseHandling();
    EXPECT_EQ(nullptr, BusThread);
    EXPECT_EQ(nullptr, engine->S.CycleEvent);
}

}  // namespace
