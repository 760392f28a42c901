// The engine on a real pseudo-terminal against the simulator, which runs in a
// thread of this process and is driven over its control channel.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "engine/busthr.h"
#include "fakes.h"
#include "line/posix/Clock.h"
#include "line/posix/PosixSerialLine.h"
#include "sim/ControlClient.h"
#include "sim/Simulator.h"

namespace sim = vorlan::sim;

namespace {

class SimLine : public PosixSerialLine {
public:
    std::string device;
    bool Open(const std::string&, std::string* errorText) override { return PosixSerialLine::Open(device, errorText); }
};

class EngineOnSimulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim = std::make_unique<sim::Simulator>(sim::SimConfig{});
        std::string error;
        ASSERT_TRUE(sim->Start(&error)) << error;
        simThread = std::thread([this] { sim->Run(); });
        ASSERT_TRUE(ctl.Connect(sim->ControlPort(), &error)) << error;
        line.device = sim->LinePath();

        hand.SetWindowThread(std::this_thread::get_id());
        engine = std::make_unique<BusEngine>(line, SystemTickClock(), view, hand);
        view.engine = engine.get();
        engine->InitState();
        for (int p = 1; p <= 4; ++p)
            view.Publish(p);
    }

    void TearDown() override
    {
        engine.reset();
        sim->RequestStop();
        simThread.join();
    }

    std::string Ctl(const std::string& command)
    {
        auto reply = ctl.Command(command);
        EXPECT_TRUE(reply && reply->back() == "ok") << command;
        return reply && reply->size() > 1 ? (*reply)[0] : std::string();
    }

    void OpenAndRun()
    {
        ASSERT_TRUE(engine->OpenPortCommand());
        engine->Run();
    }

    // One tick of the window's timer; returns the cycle time the thread posted.
    int Cycle()
    {
        const std::size_t before = view.CountPosted("3:");
        engine->TimerTick();
        hand.PumpUntil([&] { return view.CountPosted("3:") > before; });
        const std::string last = view.Posted().back();
        return std::atoi(last.c_str() + std::string("3:Cyclus time:").size());
    }

    std::unique_ptr<sim::Simulator> sim;
    std::thread simThread;
    sim::ControlClient ctl;
    SimLine line;
    FakeView view;
    HandOff hand;
    std::unique_ptr<BusEngine> engine;
};

TEST_F(EngineOnSimulator, RequestReachesTheStationAndItsAnswerIsStored)
{
    Ctl("present 5 on");
    Ctl("inputs 5 0xFF");
    view.Bind(1, 5, 5, "Hello", "World");
    OpenAndRun();
    Cycle();
    EXPECT_EQ("station=5 present=1 fault=none inputs=0xFF requests=1 stops=0 output=0x05 "
              "line1=\"Hello               \" line2=\"World               \"",
              Ctl("state 5"));
    EXPECT_EQ(-1, engine->S.Inputs[5]);
    EXPECT_EQ("I7=1", view.inputLabels[0][7]);
    EXPECT_EQ(std::vector<std::string>{"Errors:"}, view.errorLog);
}

TEST_F(EngineOnSimulator, SilentStationCostsTheReadTimeOutAndOneLogLinePerCycle)
{
    Ctl("present 9 on");
    Ctl("fault 9 silent");
    view.Bind(1, 9);
    OpenAndRun();
    EXPECT_GE(Cycle(), 218);
    EXPECT_GE(Cycle(), 218);
    EXPECT_EQ((std::vector<std::string>{"Errors:", "1:  Address number: 9  {  }", "2:  Address number: 9  {  }"}),
              view.errorLog);
    EXPECT_EQ(0, engine->S.Inputs[9]);
}

TEST_F(EngineOnSimulator, LateAnswerDoesNotShiftTheRepliesAfterIt)
{
    Ctl("present 5 on");
    Ctl("inputs 5 0x11");
    Ctl("fault 5 late");
    view.Bind(1, 5);
    OpenAndRun();
    Cycle();
    EXPECT_EQ(0, engine->S.Inputs[5]);
    Ctl("fault 5 none");
    // The late answer arrives before the next tick, as it would with the timer.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    Cycle();
    Cycle();
    EXPECT_EQ(0x11, engine->S.Inputs[5]);
    EXPECT_EQ((std::vector<std::string>{"Errors:", "1:  Address number: 5  {  }"}), view.errorLog);
}

TEST_F(EngineOnSimulator, LineGoneGivesTheErrorStopAndEndsTheThread)
{
    view.Bind(1, 5);
    OpenAndRun();
    Cycle();
    Ctl("hangup");
    engine->TimerTick();
    hand.PumpUntil([] { return BusThread == nullptr; });
    ASSERT_GE(view.boxes.size(), 3u);
    EXPECT_EQ("WriteFile 1 error!\nBus mode: Stop.", view.boxes[1].text);
    EXPECT_EQ("VORLAN Error!", view.boxes[1].caption);
    EXPECT_EQ("Bus mode: stop!", view.boxes[2].text);
    EXPECT_FALSE(line.IsOpen());
    EXPECT_EQ("Port init NOK", view.status[1]);
}

// The gateway's clock: each wait of the exchange lasts at least its time,
// and sleeps it out in one go instead of reading the clock until it is over.
TEST(SleepingTickClock, WaitsItsTimeWithoutSpinning)
{
    class Counting : public TickClock {
    public:
        std::uint32_t Now() override
        {
            ++reads;
            return SleepingTickClock().Now();
        }
        void Idle(std::uint32_t left) override { SleepingTickClock().Idle(left); }
        int reads = 0;
    };
    for (std::uint32_t ms : {1u, 3u, 5u, 15u}) {
        Counting clock;
        const auto start = std::chrono::steady_clock::now();
        const std::uint32_t startTick = SleepingTickClock().Now();
        SpinFor(clock, ms);
        EXPECT_GE(SleepingTickClock().Now() - startTick, ms) << ms << " ms";
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ms) - std::chrono::milliseconds(1))
            << ms << " ms";
        // Start, a read that finds the time not yet gone, one after the sleep.
        EXPECT_LE(clock.reads, 3) << ms << " ms";
    }
}

}  // namespace
