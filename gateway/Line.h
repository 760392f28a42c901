#pragma once
// The line under supervision: the engine in server mode on the POSIX line,
// paced by a 1000 ms tick, reopened every few seconds after a failure, and
// stopped with the stop requests. The calling thread is the engine's window
// thread: it runs the reply checks the poll thread hands over.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/BusEngine.h"
#include "line/posix/PosixSerialLine.h"
#include "StationMap.h"

namespace vorlan::gateway {

// vorlan-sim as the line when no device is given: started on the first open
// and again on an open after it ended.
class EmbeddedSim {
public:
    explicit EmbeddedSim(std::string stations) : stations_(std::move(stations)) {}
    ~EmbeddedSim() { Stop(); }
    // The pseudo-terminal of a running simulator, starting one if needed.
    bool Device(std::string* path, std::string* error);
    void Stop();
    int ControlPort() const { return controlPort_; }

private:
    std::string stations_;
    std::string dir_;
    std::string pty_;
    int controlPort_ = 0;
    int pid_ = -1;
};

class GatewayView;

class SupervisedLine {
public:
    // device empty: the embedded simulator.
    SupervisedLine(std::string device, const std::string& stations, std::uint64_t mask, int reopenSeconds);
    ~SupervisedLine();

    engine::BusState& State() { return engine_->S; }

    // Polls until stop is set, then sends the stop requests and releases the
    // line. onLine(true/false) tells the fronts that the line went up or down;
    // map.Refresh runs after every exchange.
    void Run(const std::atomic<bool>& stop, StationMap& map, const std::function<void(bool)>& onLine);

private:
    class DeviceLine : public line::PosixSerialLine {
    public:
        std::function<bool(std::string*, std::string*)> resolve;
        bool Open(const std::string&, std::string* errorText) override;
    };

    std::string device_;
    std::string stations_;
    std::uint64_t mask_;
    int reopenSeconds_;
    std::unique_ptr<EmbeddedSim> sim_;
    DeviceLine line_;
    thread::HandOff hand_;
    std::unique_ptr<GatewayView> view_;
    std::unique_ptr<engine::BusEngine> engine_;
};

}  // namespace vorlan::gateway
