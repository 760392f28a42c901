// vorlan-gateway: the master of one VORLAN line, serving its stations on
// Modbus TCP and MQTT. See kUsage (--help) and the README.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>

#include "tarnock_version.h"
#include "Line.h"
#include "Log.h"
#include "ModbusFront.h"
#include "MqttFront.h"
#include "Options.h"

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop.store(true); }

}  // namespace

int main(int argc, char** argv)
{
    using namespace vorlan::gateway;
    Options o;
    std::string error;
    if (!ParseCommandLine(argc, argv, o, &error)) {
        std::fprintf(stderr, "vorlan-gateway: %s\n(see vorlan-gateway --help)\n", error.c_str());
        return 2;
    }
    if (o.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (o.version) {
        std::printf("vorlan-gateway %s\n", TARNOCK_VERSION);
        return 0;
    }
    Credentials credentials;
    if (o.mqttOn && !LoadCredentials(o, &credentials, &error)) {
        std::fprintf(stderr, "vorlan-gateway: %s\n", error.c_str());
        return 2;
    }
    if (o.checkConfig) {
        std::fputs(Describe(o).c_str(), stdout);
        std::puts("configuration ok");
        return 0;
    }
    if (o.mqttOn && !o.mqttCredentials.empty() && !credentials.Any())
        Log(Level::Info, "mqtt: " + o.mqttCredentials + " holds no login: connecting without one");

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    SupervisedLine line(o.device, o.stations, o.mask, o.reopenSeconds);
    StationMap map(line.State(), o.mask);
    MqttFront mqtt(map, o);
    // A station's state is logged when it changes, not at every exchange: a
    // silent station would otherwise add a line a second.
    std::atomic<StationState> logged[vorlan::engine::kStationCount];
    for (auto& l : logged)
        l.store(StationState::NotPolled);
    map.OnChange = [&](int station) {
        const StationState now = map.Get(station).state;
        if (logged[station].exchange(now) != now)
            Log(now == StationState::Answering ? Level::Info : Level::Warning, station, StateName(now));
        if (o.mqttOn)
            mqtt.StationChanged(station);
    };

    ModbusFront modbus(map);
    int port = 0;
    if (!modbus.Start(o.modbus, &port, &error)) {
        Log(Level::Error, error);
        return 1;
    }
    Log(Level::Info, "modbus: listening on " + o.modbus.host + ":" + std::to_string(port));
    if (o.mqttOn && !mqtt.Start(credentials, &error)) {
        Log(Level::Error, error);
        return 1;
    }

    line.Run(g_stop, map, [&](bool up) {
        if (o.mqttOn)
            mqtt.LineChanged(up);
    });
    modbus.Stop();
    mqtt.Stop();
    Log(Level::Info, "stopped");
    return 0;
}
