#include "engine/BusEngine.h"

#include "protocol/Frames.h"
#include "engine/busthr.h"

namespace vorlan::engine {

using namespace protocol;

TBusThtread_0* BusThread = nullptr;

BusEngine::BusEngine(line::SerialLine& line, line::TickClock& clock, BusView& view, thread::HandOff& handOff)
    : line_(line), clock_(clock), view_(view), handOff_(handOff)
{
}

BusEngine::~BusEngine()
{
    // The thread uses this engine: it must be gone first.
    S.BusRunning.store(false);
    EndPollThread();
}

bool BusEngine::OpenPortCommand()
{
    S.PortOpen.store(false);
    const std::string name = S.PortName;
    std::string error;
    if (!line_.Open(name, &error)) {
        view_.MessageBox(error, name, Box::IconError);
        return false;
    }
    view_.MessageBox("Init port OK.", name, Box::Ok);
    S.PortOpen.store(true);
    view_.SetStatusText(1, "Port init OK");
    view_.EnableCommand(Command::Ports1, false);
    return true;
}

void BusEngine::Run()
{
    if (!S.PortOpen.load()) {
        view_.ShowMessage("First open a port!");
        return;
    }
    // A thread of the previous run (asked to end by its stop) that has not yet
    // seen its last tick must not meet the new one on the cycle event.
    EndPollThread();
    // A close that was refused after its close handling (the COM warning or
    // Windows' shut-down query answered No) leaves the window without its
    // cycle event: the window lives on, and so must its bus.
    if (!S.CycleEvent)
        S.CycleEvent = std::make_unique<CycleEventSource>();
    S.ErrorCount = 0;
    view_.EnableCommand(Command::Run1, false);
    view_.EnableCommand(Command::Stop1, true);
    view_.EnableSetStationButtons(true);
    view_.SetErrorLog("Errors:");
    S.BusRunning.store(true);
    BusThread = new TBusThtread_0(*this);
    BusThread->Start();
}

void BusEngine::Stop()
{
    if (BusThread)
        BusThread->Terminate();
    StopBroadcast();
}

void BusEngine::StopBroadcast()
{
    S.BusRunning.store(false);

    const std::uint32_t t0 = clock_.Now();
    bool first = true;
    while (clock_.Now() - t0 < 2000) {
        if (first) {
            first = false;
            view_.MessageBox("Bus mode: stop!", "VORLAN", Box::IconInformation);
        }
    }

    // A poll exchange under way runs to its end before the line is ours.
    WaitLineFree();

    if (line_.IsOpen())
        line_.SetRts(false);
    if (S.PortOpen.load()) {
        for (int p = 1; p <= kPanelCount; ++p) {
            const PanelValues v = ReadPanel(p);
            if (v.Bound())
                SendStopRequest(AddressByte(CaptionToInt(v.stationLabel)));
        }
        const std::uint64_t also = S.StopMask.load();
        for (int n = 0; n < kStationCount; ++n)
            if (also >> n & 1)
                SendStopRequest(AddressByte(n));
    }

    static const int kUncheckOrder[kPanelCount] = {4, 1, 2, 3};
    for (int p : kUncheckOrder)
        for (int bit = 0; bit < 8; ++bit)
            view_.UncheckOutput(p, bit);
    // Edit2..Edit9: panel 4, then 1, 2, 3.
    for (int p : kUncheckOrder) {
        view_.SetLineEdit(p, 1, "Line 1:");
        view_.SetLineEdit(p, 2, "Line 2:");
    }
    // Label3, Label20, Label52, Label70.
    static const int kLabelOrder[kPanelCount] = {1, 4, 2, 3};
    for (int p : kLabelOrder)
        view_.SetStationLabel(p, "X");

    S.PortOpen.store(false);
    view_.SetStatusText(1, "Port init NOK");
    view_.EnableCommand(Command::Ports1, true);
    line_.Close();
    view_.SetStatusText(2, "Bus status: stop.");
    view_.EnableSetStationButtons(false);
    view_.EnableCommand(Command::Run1, true);
    view_.EnableCommand(Command::Stop1, false);
}

void BusEngine::SendStopRequest(std::uint8_t address)
{
    line::SpinFor(clock_, kQuietMs);
    line_.SetRts(false);
    BuildHeader(S.FrameHeader, address, 0x00);
    line_.Write(S.FrameHeader, kHeaderSize);
    line_.Write(reinterpret_cast<const std::uint8_t*>(kStopText), kTextSize);
    line::SpinFor(clock_, kStopTurnaroundMs);
    line_.SetRts(true);
}

void BusEngine::CloseHandling()
{
    EndPollThread();
    if (line_.IsOpen()) {
        line_.ClearBreak();
        line_.ClearDtr();
        line_.SetRts(false);
    }
    S.CycleEvent.reset();
}

void BusEngine::TimerTick()
{
    if (S.CycleEvent)
        S.CycleEvent->Set();
}

void BusEngine::CheckReply(std::uint8_t inputByte)
{
    const ReplyCheck r = CheckReplyBlock(S.FrameHeader[2], S.ReplyBuffer);
    if (IsStation(r.station))
        S.Tally[r.station].Count(r.accepted, AnswerHeard(S.ReplyBuffer));
    if (r.accepted) {
        if (IsStation(r.station))
            S.Inputs[r.station] = r.input;
        if (!S.ServerMode.load())
            PanelInputDisplay(S.ActivePanel, inputByte);
    } else {
        S.ErrorCount += 1;
        view_.AppendErrorLog(std::to_string(S.ErrorCount) + r.logTail);
    }
}

void BusEngine::PanelInputDisplay(int panel, std::uint8_t inputByte)
{
    if (panel < 1 || panel > kPanelCount)
        return;
    for (int bit = 7; bit >= 0; --bit)
        view_.SetInputLabel(panel, bit, InputLabelText(bit, inputByte));
}

void BusEngine::PublishPanel(int panel, const PanelValues& values)
{
    PanelSlot& slot = panels_[panel - 1];
    std::lock_guard<std::mutex> g(slot.m);
    slot.values = values;
}

PanelValues BusEngine::ReadPanel(int panel) const
{
    const PanelSlot& slot = panels_[panel - 1];
    std::lock_guard<std::mutex> g(slot.m);
    return slot.values;
}

void BusEngine::EndPollThread()
{
    if (!BusThread)
        return;
    BusThread->Terminate();
    if (S.CycleEvent)
        S.CycleEvent->Set();  // a thread waiting for its tick wakes now
    WaitPollThreadEnd();
}

void BusEngine::WaitPollThreadEnd()
{
    handOff_.PumpUntil([] { return BusThread == nullptr; });
}

LineClaim BusEngine::EnterLine()
{
    // Claim first, then look: StopBroadcast clears BusRunning first, then
    // waits for the claim to go, so the two never meet on the line.
    onLine_.store(true);
    if (S.BusRunning.load())
        return LineClaim(this);
    LeaveLine();
    return LineClaim(nullptr);
}

void LineClaim::Leave()
{
    if (engine_)
        std::exchange(engine_, nullptr)->LeaveLine();
}

void BusEngine::LeaveLine()
{
    onLine_.store(false);
    handOff_.Poke();
}

void BusEngine::WaitLineFree()
{
    handOff_.PumpUntil([this] { return !onLine_.load(); });
}

} // namespace vorlan::engine
