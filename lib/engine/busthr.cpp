#include "engine/busthr.h"

#include "engine/BusEngine.h"
#include "protocol/Frames.h"

namespace vorlan::engine {

using namespace protocol;

TBusThtread_0::TBusThtread_0(BusEngine& engine) : thread::TThread(engine.Hand()), engine_(engine)
{
    OnTerminate = [this] {
        if (BusThread == this)
            BusThread = nullptr;
    };
}

void TBusThtread_0::Execute()
{
    FreeOnTerminate.store(true);
    SetPriorityHighest();
    BusState& S = engine_.S;
    BusView& view = engine_.View();
    line::TickClock& clock = engine_.Clock();
    bool lineFailed = false;

    while (!lineFailed) {
        const std::uint32_t next =
            engine_.heartbeat_.load() == Colour::Red ? Colour::Green : Colour::Red;
        engine_.heartbeat_.store(next);
        view.PostHeartbeat(next);

        if (Terminated())
            break;
        S.CycleEvent->Wait();
        const std::uint32_t cycleStart = clock.Now();

        if (!S.ServerMode.load()) {
            if (!S.BusRunning.load())
                continue;
            view.PostStatusText(2, "Bus status: run.");
            if (!S.PortOpen.load())
                continue;
            for (int panel = 1; panel <= kPanelCount; ++panel) {
                const PanelValues v = engine_.ReadPanel(panel);
                if (!v.Bound())
                    continue;
                const Exchange e = PollStation(panel, AddressByte(CaptionToInt(v.stationLabel)),
                                               static_cast<std::uint8_t>(CaptionToInt(v.outputLabel)), &v, nullptr);
                if (e == Exchange::LineFailed)
                    lineFailed = true;
                if (e != Exchange::Done)
                    break;
            }
        } else {
            StationIndex = 0;
            std::uint64_t mask = S.PollMask.load();
            if (S.BusRunning.load()) {
                view.PostStatusText(2, "Bus status: run.");
                if (S.PortOpen.load()) {
                    while (StationIndex < kStationCount) {
                        if (mask & 1) {
                            const std::string text = S.LcdText[StationIndex].Get();
                            const Exchange e =
                                PollStation(0, AddressByte(StationIndex),
                                            static_cast<std::uint8_t>(S.Outputs[StationIndex].load()), nullptr, &text);
                            if (e == Exchange::LineFailed)
                                lineFailed = true;
                            if (e != Exchange::Done)
                                break;
                        }
                        mask >>= 1;
                        StationIndex += 1;
                    }
                }
            }
        }
        if (!lineFailed)
            view.PostStatusText(3, "Cyclus time:" + std::to_string(clock.Now() - cycleStart));
    }
}

TBusThtread_0::Exchange TBusThtread_0::PollStation(int panel, std::uint8_t address, std::uint8_t output,
                                                   const PanelValues* panelValues, const std::string* stationText)
{
    LineClaim claim = engine_.EnterLine();
    if (!claim)
        return Exchange::BusStopped;

    BusState& S = engine_.S;
    line::SerialLine& line = engine_.Line();
    line::TickClock& clock = engine_.Clock();
    // Server mode reports with panel 1's numbers, whatever the station.
    const int errorPanel = panel == 0 ? 1 : panel;
    auto failed = [&](const char* call, int step) {
        const std::string text =
            std::string(call) + " " + std::to_string(PanelErrorNumber(errorPanel, step)) + " error!\nBus mode: Stop.";
        ErrorStop(std::move(claim), text);
        return Exchange::LineFailed;
    };

    line::SpinFor(clock, kQuietMs);
    // A late answer from the last exchange would shift every later reply by
    // its length, and all of them would be rejected from then on.
    line.DropInput();
    if (panel != 0)
        S.ActivePanel = panel;
    line.SetRts(false);
    BuildHeader(S.FrameHeader, address, output);
    if (!line.Write(S.FrameHeader, kHeaderSize))
        return failed("WriteFile", 0);
    if (panelValues)
        BuildTextFromLines(S.FrameText, panelValues->line1, panelValues->line2);
    else
        BuildTextFromStation(S.FrameText, *stationText);
    if (!line.Write(reinterpret_cast<const std::uint8_t*>(S.FrameText), kTextSize))
        return failed("WriteFile", 1);
    line::SpinFor(clock, kTurnaroundMs);
    line.SetRts(true);
    std::copy(kReplyFill, kReplyFill + kReplySize + 1, S.ReplyBuffer);
    if (!line.Read(S.ReplyBuffer, kReplySize))
        return failed("ReadFile", 2);
    InputByte = S.ReplyBuffer[kRequestSize + 1];

    // The check reads FrameHeader and ReplyBuffer: a stop broadcast, which
    // writes FrameHeader, must not begin before it has run, so the claim
    // goes only after it.
    Synchronize([this] { engine_.CheckReply(InputByte); });
    return Exchange::Done;
}

void TBusThtread_0::ErrorStop(LineClaim claim, const std::string& text)
{
    // The stop broadcast needs the line: leave it before handing the stop over.
    claim.Leave();
    Synchronize([this, &text] {
        engine_.View().MessageBox(text, "VORLAN Error!", Box::IconError);
        engine_.View().StopCommand();
    });
}

} // namespace vorlan::engine
