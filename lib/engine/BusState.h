#pragma once
// The station image and flags shared by the window thread and the poll thread.
// Cross-thread points are atomics or whole-value exchanges; nothing here takes
// a lock that the other thread could hold for long.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <cstdio>
#include <string>

#include "protocol/Wire.h"

namespace vorlan::engine {

// The engine speaks of stations as the line does.
using protocol::IsStation;
using protocol::kStationCount;

// What became of a station's last exchange; the values are what the gateway
// serves as the station's state.
enum class Outcome : std::uint8_t { None = 0, Accepted = 1, NoAnswer = 2, Rejected = 3 };

// The exchanges with one station and what became of them, counted by the
// reply check for programs that serve the station image. Read from any thread.
struct StationTally {
    std::atomic<std::uint32_t> exchanges{0};
    std::atomic<std::uint32_t> accepted{0};
    std::atomic<std::uint32_t> rejected{0};
    std::atomic<Outcome> last{Outcome::None};

    void Count(bool wasAccepted, bool answerHeard)
    {
        exchanges.fetch_add(1);
        (wasAccepted ? accepted : rejected).fetch_add(1);
        last.store(wasAccepted ? Outcome::Accepted : answerHeard ? Outcome::Rejected : Outcome::NoAnswer);
    }
};

// One LcdText entry, replaced whole: a reader gets either the old or the new text.
class LcdTextEntry {
public:
    std::string Get() const
    {
        std::lock_guard<std::mutex> g(m_);
        return text_;
    }
    void Set(std::string text)
    {
        std::lock_guard<std::mutex> g(m_);
        text_.swap(text);
    }

private:
    mutable std::mutex m_;
    std::string text_;
};

// Auto-reset event: Set() while nobody waits leaves one pending signal.
class CycleEventSource {
public:
    void Set()
    {
        std::lock_guard<std::mutex> g(m_);
        signalled_ = true;
        cv_.notify_one();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [this] { return signalled_; });
        signalled_ = false;
    }
    bool TryWait()
    {
        std::lock_guard<std::mutex> g(m_);
        bool was = signalled_;
        signalled_ = false;
        return was;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

// The bus state, owned by the main window. Platform records (DCB, COMMCONFIG,
// COMMTIMEOUTS) and the port handle live in the SerialLine that the engine holds.
// Fixed field names (PollMask, Inputs, Outputs, LcdText ...): the window, the
// server, the headless engine and the tests address the station image by
// them, and the README's list of names that stay has them.
struct BusState {
    char PortName[8] = "COM2";
    std::atomic<std::uint64_t> PollMask{0};
    std::atomic<bool> ServerMode{false};
    std::atomic<bool> BusRunning{false};
    std::atomic<bool> PortOpen{false};
    std::unique_ptr<CycleEventSource> CycleEvent;

    // The exchange under way; only the poll thread and the reply check it hands off touch these.
    std::uint8_t FrameHeader[protocol::kHeaderSize] = {};
    char FrameText[protocol::kTextSize + 1] = {};
    std::uint8_t ReplyBuffer[protocol::kReplySize + 1] = {};

    // Window thread only.
    std::int32_t ErrorCount = 0;
    // Written by the poll thread before each exchange, read by the reply check it hands off.
    std::int32_t ActivePanel = 0;

    // The station image. Inputs: window thread only. Outputs and LcdText: written by
    // automation calls on the window thread, read by the poll thread.
    std::int32_t Inputs[kStationCount] = {};
    std::atomic<std::int32_t> Outputs[kStationCount] = {};
    LcdTextEntry LcdText[kStationCount];
    StationTally Tally[kStationCount];
    // Stations told of the stop besides the panel stations: none in
    // Tarnock.exe; the gateway puts its polled stations here.
    std::atomic<std::uint64_t> StopMask{0};

    // FormCreate's initial values, in their order; creates CycleEvent last.
    void SetInitialValues()
    {
        for (int n = 0; n < kStationCount; ++n) {
            Outputs[n].store(256);
            Inputs[n] = 0;
            LcdText[n].Set(std::string(40, ' '));
        }
        ServerMode.store(false);
        std::snprintf(PortName, sizeof PortName, "%s", "COM2");
        PortOpen.store(false);
        CycleEvent = std::make_unique<CycleEventSource>();
    }
};

}  // namespace vorlan::engine
