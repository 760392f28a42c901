// The bus engine without a window: opens a serial device (or the simulator's
// pseudo-terminal), binds panels or selects stations, runs a number of cycles
// paced by a 1000 ms timer as the window's would be, then stops the bus. What
// the window would show is printed instead.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "engine/BusEngine.h"
#include "line/posix/PosixSerialLine.h"

using namespace vorlan::engine;
using namespace vorlan::line;
using namespace vorlan::thread;

namespace {

const char kUsage[] =
    "usage: tarnock-headless --port DEVICE [options]\n"
    "Runs the bus engine without a window against DEVICE (a serial device or\n"
    "the pseudo-terminal the simulator printed), then stops the bus.\n"
    "  --bind P=N           bind panel P (1..4) to station N (0..63)\n"
    "  --output P=V         panel P's output byte (0..255)\n"
    "  --lines P=L1|L2      panel P's two LCD lines\n"
    "  --server MASK        server mode, polling the stations of the 64-bit MASK\n"
    "  --cycles N           timer ticks to run (default 3)\n"
    "Exit code: 0, or 1 when the port could not be opened or the line failed.\n";

class ConsoleView : public NullBusView {
public:
    BusEngine* engine = nullptr;
    PanelValues panels[4];
    bool lineFailed = false;

    void PostStatusText(int panel, const std::string& text) override
    {
        engine->Hand().Post([panel, text] { std::printf("status[%d] %s\n", panel, text.c_str()); });
    }
    void SetStatusText(int panel, const std::string& text) override { std::printf("status[%d] %s\n", panel, text.c_str()); }
    void MessageBox(const std::string& text, const std::string& caption, unsigned flags) override
    {
        if (caption == "VORLAN Error!")
            lineFailed = true;
        std::printf("box [%s] %s\n", caption.c_str(), Oneline(text).c_str());
        (void)flags;
    }
    void ShowMessage(const std::string& text) override { std::printf("message %s\n", text.c_str()); }
    void SetErrorLog(const std::string& text) override { std::printf("log %s\n", text.c_str()); }
    void AppendErrorLog(const std::string& line) override { std::printf("log %s\n", line.c_str()); }
    void UncheckOutput(int panel, int bit) override
    {
        PanelValues& v = panels[panel - 1];
        v.outputLabel = std::to_string(OutputValueAfterClick(CaptionToInt(v.outputLabel), bit, false));
        engine->PublishPanel(panel, v);
    }
    void SetLineEdit(int panel, int line, const std::string& text) override
    {
        (line == 1 ? panels[panel - 1].line1 : panels[panel - 1].line2) = text;
        engine->PublishPanel(panel, panels[panel - 1]);
    }
    void SetStationLabel(int panel, const std::string& text) override
    {
        panels[panel - 1].stationLabel = text;
        engine->PublishPanel(panel, panels[panel - 1]);
    }
    void SetInputLabel(int panel, int bit, const std::string& text) override
    {
        if (bit == 7)
            std::printf("panel %d inputs", panel);
        std::printf(" %s", text.c_str());
        if (bit == 0)
            std::printf("\n");
    }
    void StopCommand() override { engine->Stop(); }

    static std::string Oneline(std::string s)
    {
        for (char& c : s)
            if (c == '\n' || c == '\r')
                c = ' ';
        return s;
    }
};

// COM2 stands for the device given on the command line.
class DeviceAsCom2 : public PosixSerialLine {
public:
    explicit DeviceAsCom2(std::string device) : device_(std::move(device)) {}
    bool Open(const std::string&, std::string* errorText) override { return PosixSerialLine::Open(device_, errorText); }

private:
    std::string device_;
};

bool SplitPanel(const char* arg, int* panel, std::string* value)
{
    const char* eq = std::strchr(arg, '=');
    if (!eq)
        return false;
    *panel = std::atoi(arg);
    *value = eq + 1;
    return *panel >= 1 && *panel <= 4;
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string port;
    int cycles = 3;
    bool serverMode = false;
    std::uint64_t mask = 0;
    ConsoleView view;

    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        int panel = 0;
        std::string value;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--port" && next) {
            port = argv[++i];
        } else if (a == "--cycles" && next) {
            cycles = std::atoi(argv[++i]);
        } else if (a == "--server" && next) {
            serverMode = true;
            mask = std::strtoull(argv[++i], nullptr, 0);
        } else if (a == "--bind" && next && SplitPanel(argv[++i], &panel, &value)) {
            const int n = std::atoi(value.c_str());
            if (!IsStation(n)) {
                std::fprintf(stderr, "station must be 0..63\n");
                return 2;
            }
            view.panels[panel - 1].stationLabel = std::to_string(n);
        } else if (a == "--output" && next && SplitPanel(argv[++i], &panel, &value)) {
            view.panels[panel - 1].outputLabel = std::to_string(std::atoi(value.c_str()) & 255);
        } else if (a == "--lines" && next && SplitPanel(argv[++i], &panel, &value)) {
            const std::size_t bar = value.find('|');
            view.panels[panel - 1].line1 = value.substr(0, std::min<std::size_t>(bar, value.size())).substr(0, 20);
            view.panels[panel - 1].line2 = bar == std::string::npos ? "" : value.substr(bar + 1, 20);
        } else {
            std::fprintf(stderr, "%s", kUsage);
            return 2;
        }
    }
    if (port.empty()) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }

    DeviceAsCom2 line(port);
    HandOff hand;
    hand.SetWindowThread(std::this_thread::get_id());
    BusEngine engine(line, SystemTickClock(), view, hand);
    view.engine = &engine;
    engine.InitState();
    engine.S.ServerMode.store(serverMode);
    engine.S.PollMask.store(mask);

    if (!engine.OpenPortCommand())
        return 1;
    for (int p = 1; p <= 4; ++p)
        engine.PublishPanel(p, view.panels[p - 1]);
    engine.Run();

    // The window's 1000 ms timer, with hand-offs served in between.
    auto next = std::chrono::steady_clock::now();
    for (int tick = 0; tick < cycles && !view.lineFailed; ++tick) {
        engine.TimerTick();
        next += std::chrono::milliseconds(1000);
        hand.PumpUntil([&] { return std::chrono::steady_clock::now() >= next || view.lineFailed; });
    }
    if (!view.lineFailed)
        engine.Stop();
    engine.CloseHandling();
    return view.lineFailed ? 1 : 0;
}
