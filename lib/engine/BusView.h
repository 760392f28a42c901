#pragma once
// What the engine needs of the operator window. The poll thread calls only the
// Post* methods (the window queues them); every other method is called on the
// window thread.
#include <cstdint>
#include <string>

namespace vorlan::engine {

// Message box flags, the Win32 values.
namespace Box {
constexpr unsigned Ok = 0x00;
constexpr unsigned IconError = 0x10;
constexpr unsigned IconInformation = 0x40;
}  // namespace Box

// Brush colours of the heartbeat indicator (TColor values).
namespace Colour {
constexpr std::uint32_t Red = 0x0000FF;
constexpr std::uint32_t Green = 0x008000;
constexpr std::uint32_t Teal = 0x808000;
}  // namespace Colour

enum class Command { Run1, Stop1, Ports1 };

// The error log keeps its heading and at most this many of the newest lines:
// a silent station adds one every cycle, some 86,000 a day.
constexpr int kErrorLogLines = 1000;

class BusView {
public:
    virtual ~BusView() = default;

    // Any thread: queued to the window thread.
    virtual void PostStatusText(int panel, const std::string& text) = 0;
    virtual void PostHeartbeat(std::uint32_t colour) = 0;

    // Window thread.
    virtual void SetStatusText(int panel, const std::string& text) = 0;
    // Modal box; returns when dismissed.
    virtual void MessageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;
    // The application's message dialog, captioned with the application title.
    virtual void ShowMessage(const std::string& text) = 0;
    virtual void SetErrorLog(const std::string& text) = 0;
    // Drops the oldest line after the heading beyond kErrorLogLines.
    virtual void AppendErrorLog(const std::string& line) = 0;
    virtual void EnableCommand(Command command, bool enabled) = 0;
    virtual void EnableSetStationButtons(bool enabled) = 0;
    // Panel controls used by the stop broadcast and the input display.
    // Unchecking a checked box runs its click handler.
    virtual void UncheckOutput(int panel, int bit) = 0;
    virtual void SetLineEdit(int panel, int line, const std::string& text) = 0;
    virtual void SetStationLabel(int panel, const std::string& text) = 0;
    virtual void SetInputLabel(int panel, int bit, const std::string& text) = 0;
    // As the operator's Bus > Stop.
    virtual void StopCommand() = 0;
};

// A view that shows nothing, for programs without a window: each overrides
// what it reports or acts on.
class NullBusView : public BusView {
public:
    void PostStatusText(int, const std::string&) override {}
    void PostHeartbeat(std::uint32_t) override {}
    void SetStatusText(int, const std::string&) override {}
    void MessageBox(const std::string&, const std::string&, unsigned) override {}
    void ShowMessage(const std::string&) override {}
    void SetErrorLog(const std::string&) override {}
    void AppendErrorLog(const std::string&) override {}
    void EnableCommand(Command, bool) override {}
    void EnableSetStationButtons(bool) override {}
    void UncheckOutput(int, int) override {}
    void SetLineEdit(int, int, const std::string&) override {}
    void SetStationLabel(int, const std::string&) override {}
    void SetInputLabel(int, int, const std::string&) override {}
    void StopCommand() override {}
};

} // namespace vorlan::engine
