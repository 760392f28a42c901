// The yardstick for the gateway's Modbus front: a plain libmodbus server, a
// thread per client as the gateway has, that answers the gateway's map from
// memory, with no line behind it. Unit N (1..64) is station N-1; units not listed get GATEWAY
// PATH UNAVAILABLE, addresses outside the map ILLEGAL DATA ADDRESS (from
// libmodbus's own range checks on maps of the map's sizes).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <modbus.h>

#include "Bench.h"
#include "protocol/Wire.h"

namespace protocol = vorlan::protocol;

namespace {

const char kUsage[] =
    "usage: bare-modbus [--modbus ADDR:PORT] [--stations LIST] [--max-seconds S]\n"
    "\n"
    "Serves the gateway's Modbus map from memory on ADDR:PORT (default\n"
    "127.0.0.1:1502) for the listed stations (default 0-63), a thread per\n"
    "client. Prints \"modbus: ADDR:PORT\" once listening. Ends on\n"
    "SIGTERM or after S seconds (default 900).\n"
    "\n"
    "Per unit: coils 0-7 and holding register 0 are one output byte, discrete\n"
    "inputs 0-7 and input register 0 the input byte (station number), holding\n"
    "registers 1-20 the LCD text, input register 1 the state (1, answering),\n"
    "input registers 2-4 the counts (0).\n";

constexpr int kCoils = 8;
constexpr int kHolding = 21;
constexpr int kInputRegs = 5;

// The coils and holding register 0 show one output byte: a write to either
// is copied to the other, as the gateway keeps one value for both.
void SyncOutputs(modbus_mapping_t* m, int function)
{
    switch (function) {
    case MODBUS_FC_WRITE_SINGLE_COIL:
    case MODBUS_FC_WRITE_MULTIPLE_COILS: {
        std::uint16_t byte = 0;
        for (int i = 0; i < kCoils; ++i)
            byte |= static_cast<std::uint16_t>(m->tab_bits[i] ? 1u << i : 0u);
        m->tab_registers[0] = byte;
        break;
    }
    case MODBUS_FC_WRITE_SINGLE_REGISTER:
    case MODBUS_FC_WRITE_MULTIPLE_REGISTERS:
    case MODBUS_FC_WRITE_AND_READ_REGISTERS:
        m->tab_registers[0] &= 0xFF;
        for (int i = 0; i < kCoils; ++i)
            m->tab_bits[i] = (m->tab_registers[0] >> i) & 1;
        break;
    default:
        break;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::string listen = "127.0.0.1:1502", stationList = "0-63", maxSecondsText = "900";
    const int done =
        bench::ReadOptions(argc, argv, 1, "bare-modbus", kUsage,
                           {{"modbus", &listen}, {"stations", &stationList}, {"max-seconds", &maxSecondsText}});
    if (done >= 0)
        return done;
    const long maxSeconds = std::strtol(maxSecondsText.c_str(), nullptr, 10);
    protocol::Endpoint ep;
    const auto stations = protocol::ParseStationList(stationList);
    if (!bench::ParseEndpoint(listen, &ep) || !stations) {
        std::fprintf(stderr, "bare-modbus: bad --modbus or --stations\n");
        return 2;
    }

    std::vector<modbus_mapping_t*> maps(protocol::kStationCount + 1, nullptr);  // by unit
    for (int s : *stations) {
        modbus_mapping_t* m = modbus_mapping_new(kCoils, kCoils, kHolding, kInputRegs);
        m->tab_input_registers[0] = static_cast<std::uint16_t>(s);
        for (int i = 0; i < kCoils; ++i)
            m->tab_input_bits[i] = (s >> i) & 1;
        m->tab_input_registers[1] = 1;
        maps[static_cast<std::size_t>(s + 1)] = m;
    }

    modbus_t* ctx = modbus_new_tcp(ep.host.c_str(), ep.port);
    const int server = ctx ? modbus_tcp_listen(ctx, 64) : -1;
    if (server < 0) {
        std::fprintf(stderr, "bare-modbus: cannot listen on %s: %s\n", listen.c_str(), modbus_strerror(errno));
        return 1;
    }
    std::printf("modbus: %s\n", listen.c_str());
    std::fflush(stdout);

    // One lock per unit: clients of different units never wait for each other.
    std::vector<std::mutex> locks(maps.size());
    const int unitAt = modbus_get_header_length(ctx) - 1;
    const auto serve = [&](int fd) {
        modbus_t* client = modbus_new_tcp(ep.host.c_str(), ep.port);
        modbus_set_socket(client, fd);
        std::uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
        for (;;) {
            const int n = modbus_receive(client, query);
            if (n < 0)
                break;
            if (n == 0)
                continue;
            const std::size_t unit = query[unitAt] <= protocol::kStationCount ? query[unitAt] : 0;
            if (!maps[unit]) {
                modbus_reply_exception(client, query, MODBUS_EXCEPTION_GATEWAY_PATH);
                continue;
            }
            std::lock_guard<std::mutex> hold(locks[unit]);
            if (modbus_reply(client, query, n, maps[unit]) >= 0)
                SyncOutputs(maps[unit], query[unitAt + 1]);
        }
        modbus_free(client);
        close(fd);
    };

    const std::time_t end = std::time(nullptr) + maxSeconds;
    while (std::time(nullptr) < end) {
        pollfd p{server, POLLIN, 0};
        if (poll(&p, 1, 1000) != 1)
            continue;
        const int fd = accept(server, nullptr, nullptr);
        if (fd < 0)
            continue;
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::thread(serve, fd).detach();
    }
    // Client threads are never joined: end at once, with the maps still there.
    _exit(0);
}
