#pragma once
// Modbus TCP on libmodbus over the station map: one thread per client, each
// with its own libmodbus context, so a slow or stalled client holds up only
// itself. Clients beyond kMaxClients are closed at once.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "Options.h"
#include "StationMap.h"

namespace vorlan::gateway {

class ModbusFront {
public:
    static constexpr int kMaxClients = 64;
    // A client that sends nothing for this long is closed.
    static constexpr int kIdleSeconds = 60;

    explicit ModbusFront(StationMap& map) : map_(map) {}
    ~ModbusFront() { Stop(); }

    // Listens on the endpoint; the port actually bound (for port 0) in *bound.
    bool Start(const protocol::Endpoint& at, int* bound, std::string* error);
    void Stop();

private:
    void AcceptLoop();
    void Serve(int fd);

    StationMap& map_;
    int listenFd_ = -1;
    std::thread acceptThread_;
    std::atomic<bool> stop_{false};
    std::mutex m_;
    std::condition_variable cv_;
    std::set<int> clients_;
};

}  // namespace vorlan::gateway
