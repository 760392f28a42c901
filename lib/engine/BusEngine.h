#pragma once
// The bus engine: the commands that open the port, run and stop the bus, the
// reply check, the stop broadcast and the close handling. The window owns one
// and calls it from its handlers; the poll thread (busthr) uses it too.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "engine/BusState.h"
#include "engine/BusView.h"
#include "engine/Panels.h"
#include "line/SerialLine.h"
#include "line/TickClock.h"
#include "thread/HandOff.h"

namespace vorlan::engine {

class BusEngine;
class TBusThtread_0;

// The poll thread's claim on the line for one exchange (BusEngine::EnterLine).
// Empty when the bus had stopped; leaves the line when it goes, or at Leave.
class LineClaim {
public:
    LineClaim(LineClaim&& other) noexcept : engine_(std::exchange(other.engine_, nullptr)) {}
    LineClaim& operator=(LineClaim&&) = delete;
    ~LineClaim() { Leave(); }
    explicit operator bool() const { return engine_ != nullptr; }
    void Leave();

private:
    friend class BusEngine;
    explicit LineClaim(BusEngine* engine) : engine_(engine) {}
    BusEngine* engine_;
};

class BusEngine {
public:
    BusEngine(line::SerialLine& line, line::TickClock& clock, BusView& view, thread::HandOff& handOff);
    ~BusEngine();

    BusState S;

    // FormCreate's share: initial values and the cycle event.
    void InitState() { S.SetInitialValues(); }

    // Open port (Init1Click): true when the port is open and configured.
    bool OpenPortCommand();
    void Run();             // Run1Click
    void Stop();            // Stop1Click
    void StopBroadcast();
    // FormCloseQuery after the broadcast: ends the poll thread, releases the
    // line and closes the cycle event.
    void CloseHandling();
    void TimerTick();       // Timer1Timer

    // Runs on the window thread, handed off by the poll thread.
    void CheckReply(std::uint8_t inputByte);
    void PanelInputDisplay(int panel, std::uint8_t inputByte);

    // Window thread publishes, poll thread reads; each value whole.
    void PublishPanel(int panel, const PanelValues& values);
    PanelValues ReadPanel(int panel) const;

    // True while the poll thread may be using the line.
    bool PollThreadOnLine() const { return onLine_.load(); }
    // Window thread: waits, running hand-offs, until the poll thread has ended.
    void WaitPollThreadEnd();

    line::SerialLine& Line() { return line_; }
    line::TickClock& Clock() { return clock_; }
    BusView& View() { return view_; }
    thread::HandOff& Hand() { return handOff_; }

private:
    friend class TBusThtread_0;
    friend class LineClaim;
    // Window thread: asks a poll thread to end, wakes it and waits for its end.
    void EndPollThread();
    // Poll thread: claims the line for one exchange unless the bus stopped.
    LineClaim EnterLine();
    void LeaveLine();
    void WaitLineFree();
    void SendStopRequest(std::uint8_t address);

    line::SerialLine& line_;
    line::TickClock& clock_;
    BusView& view_;
    thread::HandOff& handOff_;

    std::atomic<bool> onLine_{false};
    std::atomic<std::uint32_t> heartbeat_{Colour::Teal};

    struct PanelSlot {
        mutable std::mutex m;
        PanelValues values;
    };
    std::array<PanelSlot, kPanelCount> panels_;
};

// The running poll thread, or none; set and cleared on the window thread.
extern TBusThtread_0* BusThread;

} // namespace vorlan::engine
