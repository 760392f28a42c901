#pragma once
// The client side of the simulator's control channel.
#include <optional>
#include <string>
#include <vector>

namespace vorlan::sim {

class ControlClient {
public:
    ControlClient() = default;
    ~ControlClient();
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    bool Connect(int port, std::string* error);
    // Sends one command and returns its reply lines, the final "ok" or
    // "error: ..." line included; nullopt when the connection failed.
    std::optional<std::vector<std::string>> Command(const std::string& command);

private:
    std::optional<std::string> ReadLine();

    int fd_ = -1;
    std::string in_;
};

} // namespace vorlan::sim
