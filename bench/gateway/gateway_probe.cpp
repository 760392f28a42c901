// Times what the gateway adds between its fronts and the line, sample by
// sample at random phases of the poll cycle:
//   write-wire:  a Modbus write of holding register 0 until the simulator's
//                tap carries the first request with the new output byte;
//   input-mqtt:  the simulator's "inputs" command until an MQTT subscriber
//                receives the new input byte.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <random>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <modbus.h>
#include <mosquitto.h>

#include "Bench.h"
#include "sim/ControlClient.h"
#include "sim/FrameFinder.h"
#include "sim/Simulator.h"

namespace protocol = vorlan::protocol;
namespace sim = vorlan::sim;

namespace {

const char kUsage[] =
    "usage: gateway-probe write-wire --modbus ADDR:PORT --tap PATH [options]\n"
    "       gateway-probe input-mqtt --control PORT --mqtt HOST:PORT --topic TOPIC [options]\n"
    "options: --station N (default 0) --samples K (default 20) --phase-ms P (default 1000)\n"
    "         --max-wait-ms W (default 5000)\n"
    "\n"
    "Each sample waits a random 0..P ms, so that samples fall at every phase of\n"
    "the poll cycle, then changes a value and times until it shows:\n"
    "  write-wire  writes holding register 0 of unit N+1 and waits for the first\n"
    "              request to station N carrying that output byte on the\n"
    "              simulator's tap (PATH);\n"
    "  input-mqtt  sends \"inputs N V\" to the simulator's control port and waits\n"
    "              for a message on TOPIC whose payload reads as V (decimal or\n"
    "              0x..).\n"
    "Prints one line per sample (sample=I delay_ms=D, or missed) and then:\n"
    "  samples=K missed=M min/median/p95/max_ms=A/B/C/D [exchange_ms=E cycle_ms=F/G]\n"
    "exchange_ms (write-wire) is the median time between consecutive requests\n"
    "on the tap less than 500 ms apart: one exchange; cycle_ms the median and\n"
    "the longest time between two requests to station N. Exit 1 when a sample\n"
    "was missed, 2 on bad arguments or when a front cannot be reached.\n";

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0, Clock::time_point t1)
{
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// What a watcher saw last: values with the time they arrived.
struct Seen {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<Clock::time_point, int>> values;

    void Add(int value)
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            values.emplace_back(Clock::now(), value);
        }
        changed.notify_all();
    }
    // The time of the first `value` that arrived at or after t0, within waitMs.
    bool WaitFor(int value, Clock::time_point t0, int waitMs, Clock::time_point* at)
    {
        std::unique_lock<std::mutex> hold(lock);
        std::size_t next = 0;
        return changed.wait_until(hold, t0 + std::chrono::milliseconds(waitMs), [&] {
            for (; next < values.size(); ++next) {
                if (values[next].first >= t0 && values[next].second == value) {
                    *at = values[next].first;
                    return true;
                }
            }
            return false;
        });
    }
};

struct Options {
    std::string modbus, tap, mqtt, topic;
    int control = 0;
    int station = 0;
    int samples = 20;
    int phaseMs = 1000;
    int maxWaitMs = 5000;
};

// Gaps between requests on the tap: close ones of any stations (exchanges)
// and those between two requests to the watched station (cycles).
struct Gaps {
    std::mutex lock;
    std::vector<double> exchanges;
    std::vector<double> cycles;
};

// Reads the tap until `stop`: every request to the station is a value seen.
void WatchTap(int fd, int station, const std::atomic<bool>* stop, Gaps* gaps, Seen* seen)
{
    sim::FrameFinder finder;
    Clock::time_point last{}, lastOwn{};
    std::uint8_t buf[512];
    while (!stop->load()) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            continue;
        const auto now = Clock::now();
        bool first = true;  // the later requests of one read have no time of their own
        for (const auto& r : finder.Feed(buf, static_cast<std::size_t>(n), sim::NowMs())) {
            if (first && last != Clock::time_point{} && MsSince(last, now) < 500) {
                std::lock_guard<std::mutex> hold(gaps->lock);
                gaps->exchanges.push_back(MsSince(last, now));
            }
            last = now;
            first = false;
            if (r.Station() != station)
                continue;
            if (lastOwn != Clock::time_point{}) {
                std::lock_guard<std::mutex> hold(gaps->lock);
                gaps->cycles.push_back(MsSince(lastOwn, now));
            }
            lastOwn = now;
            seen->Add(r.Output());
        }
    }
}

int OpenTap(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios tio{};
    if (tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
    // What the tap held before nobody read it arrives in one burst, with no
    // times of its own.
    tcflush(fd, TCIFLUSH);
    return fd;
}

// Runs the samples: `change(value)` makes the change, `seen` reports it.
// `extra` adds to the summary line.
int Sample(const Options& o, Seen* seen, const std::function<bool(int)>& change,
           const std::function<std::string()>& extra)
{
    std::mt19937 rng(std::random_device{}());
    std::uniform_int_distribution<int> phase(0, o.phaseMs);
    std::vector<double> delays;
    int missed = 0;
    for (int i = 0; i < o.samples; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(phase(rng)));
        const int value = (0x35 + 0x4D * i) & 0xFF;  // differs from the one before
        const auto t0 = Clock::now();
        Clock::time_point at;
        if (!change(value)) {
            std::fprintf(stderr, "gateway-probe: the change was refused\n");
            return 2;
        }
        if (seen->WaitFor(value, t0, o.maxWaitMs, &at)) {
            delays.push_back(MsSince(t0, at));
            std::printf("sample=%d value=0x%02X delay_ms=%.1f\n", i, value, delays.back());
        } else {
            ++missed;
            std::printf("sample=%d value=0x%02X missed (not seen in %d ms)\n", i, value, o.maxWaitMs);
        }
        std::fflush(stdout);
    }
    std::vector<double> d = delays;
    std::printf("samples=%d missed=%d min/median/p95/max_ms=%.1f/%.1f/%.1f/%.1f%s\n", o.samples, missed,
                bench::Quantile(d, 0.0), bench::Quantile(d, 0.5), bench::Quantile(d, 0.95), bench::Quantile(d, 1.0),
                extra().c_str());
    return missed ? 1 : 0;
}

int WriteWire(const Options& o)
{
    protocol::Endpoint ep;
    if (!bench::ParseEndpoint(o.modbus, &ep) || o.tap.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const int tap = OpenTap(o.tap);
    modbus_t* ctx = modbus_new_tcp(ep.host.c_str(), ep.port);
    if (tap < 0 || !ctx || modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "gateway-probe: cannot open the tap %s or reach %s\n", o.tap.c_str(), o.modbus.c_str());
        return 2;
    }
    modbus_set_slave(ctx, o.station + 1);
    Seen seen;
    std::atomic<bool> stop{false};
    Gaps gaps;
    std::thread watcher(WatchTap, tap, o.station, &stop, &gaps, &seen);
    const int rc = Sample(
        o, &seen, [&](int v) { return modbus_write_register(ctx, 0, static_cast<std::uint16_t>(v)) == 1; },
        [&] {
            std::lock_guard<std::mutex> hold(gaps.lock);
            char text[96];
            std::snprintf(text, sizeof text, " exchange_ms=%.1f cycle_ms=%.1f/%.1f",
                          bench::Quantile(gaps.exchanges, 0.5), bench::Quantile(gaps.cycles, 0.5),
                          bench::Quantile(gaps.cycles, 1.0));
            return std::string(text);
        });
    stop.store(true);
    watcher.join();
    close(tap);
    modbus_close(ctx);
    modbus_free(ctx);
    return rc;
}

struct MqttWatch {
    Seen seen;
    std::atomic<bool> subscribed{false};
};

void OnMessage(mosquitto*, void* user, const mosquitto_message* m)
{
    const std::string payload(static_cast<const char*>(m->payload), static_cast<std::size_t>(m->payloadlen));
    char* end = nullptr;
    const long v = std::strtol(payload.c_str(), &end, 0);
    if (!payload.empty() && end && *end == '\0')
        static_cast<MqttWatch*>(user)->seen.Add(static_cast<int>(v));
}

void OnSubscribe(mosquitto*, void* user, int, int, const int*)
{
    static_cast<MqttWatch*>(user)->subscribed.store(true);
}

int InputMqtt(const Options& o)
{
    protocol::Endpoint ep;
    if (!bench::ParseEndpoint(o.mqtt, &ep) || o.topic.empty() || o.control <= 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    sim::ControlClient sim;
    std::string error;
    if (!sim.Connect(o.control, &error)) {
        std::fprintf(stderr, "gateway-probe: simulator: %s\n", error.c_str());
        return 2;
    }
    mosquitto_lib_init();
    MqttWatch watch;
    mosquitto* mq = mosquitto_new(nullptr, true, &watch);
    if (mq) {
        mosquitto_message_callback_set(mq, OnMessage);
        mosquitto_subscribe_callback_set(mq, OnSubscribe);
    }
    int mid = 0;
    if (!mq || mosquitto_connect(mq, ep.host.c_str(), ep.port, 30) != MOSQ_ERR_SUCCESS ||
        mosquitto_subscribe(mq, &mid, o.topic.c_str(), 0) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(mq) != MOSQ_ERR_SUCCESS) {
        std::fprintf(stderr, "gateway-probe: cannot subscribe to %s on %s\n", o.topic.c_str(), o.mqtt.c_str());
        return 2;
    }
    for (int i = 0; i < 500 && !watch.subscribed.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string station = std::to_string(o.station);
    const int rc = Sample(
        o, &watch.seen,
        [&](int v) {
            const auto reply = sim.Command("inputs " + station + " " + std::to_string(v));
            return reply && !reply->empty() && reply->back() == "ok";
        },
        [] { return std::string(); });
    mosquitto_disconnect(mq);
    mosquitto_loop_stop(mq, false);
    mosquitto_destroy(mq);
    mosquitto_lib_cleanup();
    return rc;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string mode = argv[1];
    Options o;
    std::string control = "0", station = "0", samples = "20", phaseMs = "1000", maxWaitMs = "5000";
    const int done = bench::ReadOptions(argc, argv, 2, "gateway-probe", kUsage,
                                        {{"modbus", &o.modbus},
                                         {"tap", &o.tap},
                                         {"mqtt", &o.mqtt},
                                         {"topic", &o.topic},
                                         {"control", &control},
                                         {"station", &station},
                                         {"samples", &samples},
                                         {"phase-ms", &phaseMs},
                                         {"max-wait-ms", &maxWaitMs}});
    if (done >= 0)
        return done;
    o.control = std::atoi(control.c_str());
    o.station = std::atoi(station.c_str());
    o.samples = std::atoi(samples.c_str());
    o.phaseMs = std::atoi(phaseMs.c_str());
    o.maxWaitMs = std::atoi(maxWaitMs.c_str());
    if (o.station < 0 || o.station >= protocol::kStationCount || o.samples < 1 || o.samples > 10000 || o.phaseMs < 0 ||
        o.phaseMs > 60000 || o.maxWaitMs < 1 || o.maxWaitMs > 60000) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (mode == "write-wire")
        return WriteWire(o);
    if (mode == "input-mqtt")
        return InputMqtt(o);
    std::fputs(kUsage, stderr);
    return 2;
}
