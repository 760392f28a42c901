// Modbus TCP load: N clients, each on its own connection and thread, send one
// kind of request as fast as answers come (or at a set rate) for a bounded
// time and count, and the total rate is printed.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <modbus.h>

#include "Bench.h"

namespace protocol = vorlan::protocol;

namespace {

const char kUsage[] =
    "usage: modbus-load --modbus ADDR:PORT [--clients N] [--op OP] [--seconds S]\n"
    "                   [--count C] [--rate R] [--stations LIST]\n"
    "\n"
    "N clients (default 1), each on its own connection, send requests for S\n"
    "seconds (default 3) or C requests each (default 1000000), whichever ends\n"
    "first, turn by turn to the units of the listed stations (default 0-7; unit\n"
    "= station + 1). OP is read-coils (coils 0-7), write-register (holding\n"
    "register 0, a new value each time) or mix (the two in turn with a read of\n"
    "input registers 0-4). R > 0 paces each client to R requests per second.\n"
    "Prints one line:\n"
    "  clients=N op=OP requests=R errors=E seconds=S rate=R/s latency_us=p50/p95/max\n"
    "Exit 1 when a client could not connect or every request failed.\n";

using Clock = std::chrono::steady_clock;

enum class Op { ReadCoils, WriteRegister, Mix };

struct Result {
    long requests = 0;
    long errors = 0;
    bool connected = false;
    std::vector<std::uint32_t> latencyUs;
};

struct Plan {
    protocol::Endpoint ep;
    Op op = Op::ReadCoils;
    double seconds = 3;
    long count = 1000000;
    double rate = 0;
    std::vector<int> units;
};

bool Request(modbus_t* ctx, Op op, long i)
{
    std::uint8_t bits[8];
    std::uint16_t regs[5];
    const long turn = op == Op::Mix ? i % 3 : (op == Op::WriteRegister ? 0 : 1);
    if (turn == 0)
        return modbus_write_register(ctx, 0, static_cast<std::uint16_t>(i & 0xFF)) == 1;
    if (turn == 1)
        return modbus_read_bits(ctx, 0, 8, bits) == 8;
    return modbus_read_input_registers(ctx, 0, 5, regs) == 5;
}

void Client(const Plan& plan, int index, std::atomic<int>* ready, std::atomic<bool>* go, Clock::time_point* end,
            Result* out)
{
    modbus_t* ctx = modbus_new_tcp(plan.ep.host.c_str(), plan.ep.port);
    out->connected = ctx && modbus_connect(ctx) == 0;
    if (ctx)
        modbus_set_response_timeout(ctx, 2, 0);
    ready->fetch_add(1);
    while (!go->load())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (!out->connected) {
        if (ctx)
            modbus_free(ctx);
        return;
    }
    out->latencyUs.reserve(static_cast<std::size_t>(std::min(plan.count, 200000L)));
    const auto start = Clock::now();
    for (long i = 0; i < plan.count; ++i) {
        const auto t0 = Clock::now();
        if (t0 >= *end)
            break;
        modbus_set_slave(ctx, plan.units[static_cast<std::size_t>(i + index) % plan.units.size()]);
        if (Request(ctx, plan.op, i + index)) {
            ++out->requests;
            if (out->latencyUs.size() < out->latencyUs.capacity())
                out->latencyUs.push_back(static_cast<std::uint32_t>(
                    std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count()));
        } else {
            ++out->errors;
            // A closed connection fails at once every time: stop rather than spin.
            if (errno == EPIPE || errno == ECONNRESET || errno == EBADF)
                break;
        }
        if (plan.rate > 0)
            std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>((i + 1) / plan.rate)));
    }
    modbus_close(ctx);
    modbus_free(ctx);
}

}  // namespace

int main(int argc, char** argv)
{
    Plan plan;
    std::string endpoint, opName = "read-coils", stationList = "0-7", clientsText = "1", seconds = "3",
                          count = "1000000", rate = "0";
    const int done = bench::ReadOptions(argc, argv, 1, "modbus-load", kUsage,
                                        {{"modbus", &endpoint},
                                         {"clients", &clientsText},
                                         {"op", &opName},
                                         {"seconds", &seconds},
                                         {"count", &count},
                                         {"rate", &rate},
                                         {"stations", &stationList}});
    if (done >= 0)
        return done;
    const int clients = std::atoi(clientsText.c_str());
    plan.seconds = std::atof(seconds.c_str());
    plan.count = std::atol(count.c_str());
    plan.rate = std::atof(rate.c_str());
    if (opName == "read-coils")
        plan.op = Op::ReadCoils;
    else if (opName == "write-register")
        plan.op = Op::WriteRegister;
    else if (opName == "mix")
        plan.op = Op::Mix;
    else
        opName.clear();
    const auto stations = protocol::ParseStationList(stationList);
    if (!bench::ParseEndpoint(endpoint, &plan.ep) || !stations || stations->empty() || opName.empty() || clients < 1 ||
        clients > 1000 || plan.seconds <= 0 || plan.seconds > 600 || plan.count < 1) {
        std::fprintf(stderr, "modbus-load: bad arguments\n%s", kUsage);
        return 2;
    }
    for (int s : *stations)
        plan.units.push_back(s + 1);

    std::vector<Result> results(static_cast<std::size_t>(clients));
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    Clock::time_point end;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back(Client, std::cref(plan), c, &ready, &go, &end, &results[static_cast<std::size_t>(c)]);
    while (ready.load() < clients)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto start = Clock::now();
    end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(plan.seconds));
    go.store(true);
    for (auto& t : threads)
        t.join();
    const double took = std::chrono::duration<double>(Clock::now() - start).count();

    long requests = 0, errors = 0;
    bool allConnected = true;
    std::vector<std::uint32_t> lat;
    for (const auto& r : results) {
        requests += r.requests;
        errors += r.errors;
        allConnected = allConnected && r.connected;
        lat.insert(lat.end(), r.latencyUs.begin(), r.latencyUs.end());
    }
    const auto at = [&](double q) { return bench::Quantile(lat, q); };
    std::printf("clients=%d op=%s requests=%ld errors=%ld seconds=%.2f rate=%.0f/s latency_us=%u/%u/%u\n", clients,
                opName.c_str(), requests, errors, took, requests / took, at(0.5), at(0.95), at(1.0));
    if (!allConnected)
        std::fprintf(stderr, "modbus-load: a client could not connect to %s\n", endpoint.c_str());
    return allConnected && requests > 0 ? 0 : 1;
}
