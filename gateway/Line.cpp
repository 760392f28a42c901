#include "Line.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "line/posix/Clock.h"
#include "Log.h"

extern char** environ;

namespace vorlan::gateway {

using namespace engine;
using namespace line;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string OneLine(std::string s)
{
    for (char& c : s)
        if (c == '\n' || c == '\r')
            c = ' ';
    return s;
}

// vorlan-sim beside this program (the build tree, an installed package), else on PATH.
std::string SimProgram()
{
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        const fs::path beside = fs::path(self).parent_path() / "vorlan-sim";
        if (access(beside.c_str(), X_OK) == 0)
            return beside.string();
    }
    return "vorlan-sim";
}

// This program's environment less the broker's login, which the simulator
// has no use for and would show to anyone who may read its /proc entry.
std::vector<char*> SimEnvironment()
{
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view v(*e);
        if (v.rfind("VORLAN_MQTT_USERNAME=", 0) != 0 && v.rfind("VORLAN_MQTT_PASSWORD=", 0) != 0)
            env.push_back(*e);
    }
    env.push_back(nullptr);
    return env;
}

}  // namespace

// What the engine would show in the window, as log lines.
class GatewayView : public NullBusView {
public:
    BusEngine* engine = nullptr;
    bool lineFailed = false;
    std::string lastOpenError;

    void MessageBox(const std::string& text, const std::string& caption, unsigned flags) override
    {
        if (caption == "VORLAN Error!") {
            lineFailed = true;
            Log(Level::Error, "line failed: " + OneLine(text));
        } else if (flags & Box::IconError) {
            // The open failed: said once until the reason changes.
            if (text != lastOpenError)
                Log(Level::Error, "cannot open the line: " + OneLine(text));
            lastOpenError = text;
        } else if (text == "Bus mode: stop!") {
            Log(Level::Info, "bus stopping: stop requests to the polled stations");
        }
    }
    void ShowMessage(const std::string& text) override { Log(Level::Warning, text); }
    void StopCommand() override { engine->Stop(); }
};

bool EmbeddedSim::Device(std::string* path, std::string* error)
{
    if (pid_ > 0) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            *path = pty_;
            return true;
        }
        pid_ = -1;
        Log(Level::Warning, "the embedded simulator ended; starting it again");
    }
    if (dir_.empty()) {
        char tmpl[] = "/tmp/vorlan-gateway-XXXXXX";
        if (!mkdtemp(tmpl)) {
            *error = "cannot make a folder for the simulator";
            return false;
        }
        dir_ = tmpl;
    }
    const std::string ready = dir_ + "/ready";
    fs::remove(ready);
    const std::string program = SimProgram();
    std::vector<std::string> args{program, "--stations", stations_, "--ready-file", ready, "--trace", "/dev/null"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    std::vector<char*> env = SimEnvironment();
    const int rc = posix_spawnp(&pid, program.c_str(), &fa, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        *error = "cannot start " + program;
        return false;
    }
    pid_ = pid;
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (!fs::exists(ready)) {
        int status = 0;
        if (Clock::now() > end || waitpid(pid_, &status, WNOHANG) != 0) {
            *error = program + " did not come up";
            Stop();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(ready);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 4, "pty=") == 0)
            pty_ = line.substr(4);
        else if (line.compare(0, 8, "control=") == 0)
            controlPort_ = std::atoi(line.c_str() + 8);
    }
    Log(Level::Info, "embedded simulator (pid " + std::to_string(pid_) + ") on " + pty_ +
                         ", control port 127.0.0.1:" + std::to_string(controlPort_) + " (vorlan-sim --ctl " +
                         std::to_string(controlPort_) + " COMMAND)");
    *path = pty_;
    return true;
}

void EmbeddedSim::Stop()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > end) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
        dir_.clear();
    }
}

bool SupervisedLine::DeviceLine::Open(const std::string&, std::string* errorText)
{
    std::string path;
    if (!resolve(&path, errorText))
        return false;
    if (!PosixSerialLine::Open(path, errorText)) {
        *errorText = path + ": " + *errorText;
        return false;
    }
    return true;
}

SupervisedLine::SupervisedLine(std::string device, const std::string& stations, std::uint64_t mask,
                               int reopenSeconds)
    : device_(std::move(device)), stations_(stations), mask_(mask), reopenSeconds_(reopenSeconds), view_(std::make_unique<GatewayView>())
{
    if (device_.empty())
        sim_ = std::make_unique<EmbeddedSim>(stations);
    line_.resolve = [this](std::string* path, std::string* error) {
        if (sim_)
            return sim_->Device(path, error);
        *path = device_;
        return true;
    };
    engine_ = std::make_unique<BusEngine>(line_, SleepingTickClock(), *view_, hand_);
    view_->engine = engine_.get();
}

SupervisedLine::~SupervisedLine()
{
    engine_.reset();
    line_.Close();
}

void SupervisedLine::Run(const std::atomic<bool>& stop, StationMap& map, const std::function<void(bool)>& onLine)
{
    hand_.SetWindowThread(std::this_thread::get_id());
    BusState& S = engine_->S;
    engine_->InitState();
    S.ServerMode.store(true);
    S.PollMask.store(mask_);
    S.StopMask.store(mask_);

    auto pumpUntil = [&](Clock::time_point until) {
        hand_.PumpUntil([&] {
            map.Refresh();
            return stop.load() || view_->lineFailed || Clock::now() >= until;
        });
    };
    const auto reopen = std::chrono::seconds(reopenSeconds_);
    Clock::time_point next = Clock::now();
    while (!stop.load()) {
        if (!S.PortOpen.load()) {
            if (!engine_->OpenPortCommand()) {
                pumpUntil(Clock::now() + reopen);
                continue;
            }
            view_->lastOpenError.clear();
            engine_->Run();
            map.SetLineUp(true);
            onLine(true);
            Log(Level::Info, "line up: polling stations " + stations_ + " every 1000 ms");
            next = Clock::now();
        }
        engine_->TimerTick();
        next += std::chrono::milliseconds(1000);
        if (next < Clock::now())
            next = Clock::now() + std::chrono::milliseconds(1000);
        pumpUntil(next);
        if (view_->lineFailed) {
            // The error stop has run and closed the line; the poll thread ends by itself.
            engine_->WaitPollThreadEnd();
            view_->lineFailed = false;
            map.SetLineUp(false);
            onLine(false);
            Log(Level::Warning, "line down; reopening every " + std::to_string(reopenSeconds_) + " s");
            pumpUntil(Clock::now() + reopen);
        }
    }
    if (S.PortOpen.load())
        engine_->Stop();
    engine_->CloseHandling();
    map.SetLineUp(false);
    if (sim_)
        sim_->Stop();
}

}  // namespace vorlan::gateway
