#pragma once
// Fakes for the engine's seams: a clock that advances as it is read, a line
// that logs every operation and answers from a table, a view that records.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/BusEngine.h"
#include "protocol/Frames.h"

using namespace vorlan::engine;
using namespace vorlan::protocol;
using namespace vorlan::line;
using namespace vorlan::thread;

class FakeClock : public TickClock {
public:
    std::uint32_t Now() override { return now_.fetch_add(1) + 1; }
    std::uint32_t Peek() const { return now_.load(); }
    // Time that passes while the test holds something open.
    void Advance(std::uint32_t ms) { now_.fetch_add(ms); }

private:
    std::atomic<std::uint32_t> now_{1000};
};

// One line operation, with the tick at which it happened.
struct LineOp {
    std::string kind;  // "open", "close", "drop-rx", "rts-", "rts+", "dtr-", "break-", "write", "read"
    std::string bytes;
    // A read is logged when it returns: what the line carried before that
    // went out while the read was still under way.
    std::uint32_t tick = 0;
};

class FakeLine : public SerialLine {
public:
    explicit FakeLine(FakeClock& clock) : clock_(clock) {}

    bool Open(const std::string& name, std::string* errorText) override
    {
        std::lock_guard<std::mutex> g(m_);
        if (!openError.empty()) {
            *errorText = openError;
            return false;
        }
        openName = name;
        open_ = true;
        Log("open", name);
        return true;
    }
    bool IsOpen() const override { return open_.load(); }
    void Close() override
    {
        std::lock_guard<std::mutex> g(m_);
        if (open_.exchange(false))
            Log("close", "");
    }
    void SetRts(bool on) override
    {
        std::lock_guard<std::mutex> g(m_);
        Log(on ? "rts+" : "rts-", "");
    }
    void DropInput() override
    {
        std::lock_guard<std::mutex> g(m_);
        Log("drop-rx", "");
    }
    void ClearDtr() override
    {
        std::lock_guard<std::mutex> g(m_);
        Log("dtr-", "");
    }
    void ClearBreak() override
    {
        std::lock_guard<std::mutex> g(m_);
        Log("break-", "");
    }
    bool Write(const std::uint8_t* data, std::size_t count) override
    {
        std::lock_guard<std::mutex> g(m_);
        std::string bytes(reinterpret_cast<const char*>(data), count);
        ++writes_;
        if (failWrite && failWrite(writes_, bytes))
            return false;
        Log("write", bytes);
        if (count == kHeaderSize)
            lastAddress_ = data[2];
        return true;
    }
    bool Read(std::uint8_t* data, std::size_t count) override
    {
        std::unique_lock<std::mutex> l(m_);
        ++reads_;
        if (failRead && failRead(reads_)) {
            Log("read", "");
            return false;
        }
        readsBlocked_ += holdReads ? 1 : 0;
        cv_.notify_all();
        cv_.wait(l, [this] { return !holdReads; });
        Log("read", "");
        auto it = answers.find(lastAddress_ - 32);
        if (it != answers.end()) {
            std::string reply(kRequestSize, '#');
            reply += it->second;
            std::memcpy(data, reply.data(), std::min(count, reply.size()));
        }
        return true;
    }

    // Test side.
    std::vector<LineOp> Ops()
    {
        std::lock_guard<std::mutex> g(m_);
        return ops_;
    }
    std::vector<int> PolledStations()
    {
        std::vector<int> stations;
        for (const LineOp& op : Ops())
            if (op.kind == "write" && op.bytes.size() == kHeaderSize)
                stations.push_back(static_cast<unsigned char>(op.bytes[2]) - 32);
        return stations;
    }
    void WaitReadBlocked()
    {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [this] { return readsBlocked_ > 0; });
    }
    // False when fewer than n reads were held within the limit.
    bool WaitReadsBlocked(int n, std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, limit, [&] { return readsBlocked_ >= n; });
    }
    void HoldReads()
    {
        std::lock_guard<std::mutex> g(m_);
        holdReads = true;
    }
    void ReleaseReads()
    {
        std::lock_guard<std::mutex> g(m_);
        holdReads = false;
        cv_.notify_all();
    }

    // Configuration (set before the poll thread runs, or under its own flag).
    std::string openError;
    std::string openName;
    std::map<int, std::string> answers;  // station -> the 3 bytes after the echo
    std::function<bool(int writeNumber, const std::string& bytes)> failWrite;
    std::function<bool(int readNumber)> failRead;
    bool holdReads = false;

private:
    void Log(const char* kind, const std::string& bytes) { ops_.push_back({kind, bytes, clock_.Peek()}); }

    FakeClock& clock_;
    std::mutex m_;
    std::condition_variable cv_;
    std::atomic<bool> open_{false};
    std::vector<LineOp> ops_;
    int writes_ = 0;
    int reads_ = 0;
    int readsBlocked_ = 0;
    std::uint8_t lastAddress_ = 0;
};

struct BoxCall {
    std::string text, caption;
    unsigned flags;
};

// Records what the engine shows; panel controls behave as the window's do and
// publish their values to the engine.
class FakeView : public BusView {
public:
    BusEngine* engine = nullptr;

    void PostStatusText(int panel, const std::string& text) override
    {
        std::lock_guard<std::mutex> g(m_);
        posted.push_back(std::to_string(panel) + ":" + text);
    }
    void PostHeartbeat(std::uint32_t colour) override
    {
        std::lock_guard<std::mutex> g(m_);
        heartbeats.push_back(colour);
    }
    void SetStatusText(int panel, const std::string& text) override { status[panel] = text; }
    void MessageBox(const std::string& text, const std::string& caption, unsigned flags) override
    {
        boxes.push_back({text, caption, flags});
        if (onBox)
            onBox(boxes.back());
    }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void SetErrorLog(const std::string& text) override { errorLog = {text}; }
    void AppendErrorLog(const std::string& line) override
    {
        errorLog.push_back(line);
        lineHeldDuringCheck.push_back(engine->PollThreadOnLine());
    }
    void EnableCommand(Command c, bool enabled) override { commands[c] = enabled; }
    void EnableSetStationButtons(bool enabled) override { setStationEnabled = enabled; }
    void UncheckOutput(int panel, int bit) override
    {
        uncheckOrder.push_back(panel * 10 + bit);
        int v = CaptionToInt(panels[panel - 1].outputLabel);
        if (v & (1 << bit))
            panels[panel - 1].outputLabel = std::to_string(OutputValueAfterClick(v, bit, false));
        Publish(panel);
    }
    void SetLineEdit(int panel, int line, const std::string& text) override
    {
        (line == 1 ? panels[panel - 1].line1 : panels[panel - 1].line2) = text;
        Publish(panel);
    }
    void SetStationLabel(int panel, const std::string& text) override
    {
        panels[panel - 1].stationLabel = text;
        Publish(panel);
    }
    void SetInputLabel(int panel, int bit, const std::string& text) override
    {
        inputLabels[panel - 1][bit] = text;
        if (bit == 0)
            lineHeldDuringCheck.push_back(engine->PollThreadOnLine());
    }
    void StopCommand() override
    {
        ++stopCommands;
        engine->Stop();
    }

    // Test side: the operator's changes to a panel.
    void Bind(int panel, int station, int output = 0, std::string line1 = "Line 1:", std::string line2 = "Line 2:")
    {
        panels[panel - 1] = {std::to_string(station), std::to_string(output), line1, line2};
        Publish(panel);
    }
    void Publish(int panel)
    {
        if (engine)
            engine->PublishPanel(panel, panels[panel - 1]);
    }
    std::vector<std::string> Posted()
    {
        std::lock_guard<std::mutex> g(m_);
        return posted;
    }
    std::vector<std::uint32_t> Heartbeats()
    {
        std::lock_guard<std::mutex> g(m_);
        return heartbeats;
    }
    std::size_t CountPosted(const std::string& prefix)
    {
        std::size_t n = 0;
        for (const std::string& p : Posted())
            n += p.compare(0, prefix.size(), prefix) == 0;
        return n;
    }

    std::map<int, std::string> status;
    std::vector<BoxCall> boxes;
    // Runs while the box is "open", before MessageBox returns.
    std::function<void(const BoxCall&)> onBox;
    std::vector<std::string> messages;
    std::vector<std::string> errorLog;
    std::map<Command, bool> commands;
    bool setStationEnabled = false;
    std::vector<int> uncheckOrder;
    PanelValues panels[4];
    std::string inputLabels[4][8];
    int stopCommands = 0;
    // For each reply check that logged or displayed: was the poll thread
    // still on the line?
    std::vector<bool> lineHeldDuringCheck;

private:
    std::mutex m_;
    std::vector<std::string> posted;
    std::vector<std::uint32_t> heartbeats;
};
