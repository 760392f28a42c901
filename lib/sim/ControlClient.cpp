#include "sim/ControlClient.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorlan::sim {

ControlClient::~ControlClient()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool ControlClient::Connect(int port, std::string* error)
{
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        *error = "connect 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::optional<std::string> ControlClient::ReadLine()
{
    for (;;) {
        const auto pos = in_.find('\n');
        if (pos != std::string::npos) {
            std::string line = in_.substr(0, pos);
            in_.erase(0, pos + 1);
            return line;
        }
        char buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        in_.append(buf, static_cast<std::size_t>(n));
    }
}

std::optional<std::vector<std::string>> ControlClient::Command(const std::string& command)
{
    if (fd_ < 0)
        return std::nullopt;
    const std::string line = command + "\n";
    std::size_t sent = 0;
    while (sent < line.size()) {
        const ssize_t n = ::send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        sent += static_cast<std::size_t>(n);
    }
    std::vector<std::string> reply;
    for (;;) {
        auto l = ReadLine();
        if (!l)
            return std::nullopt;
        reply.push_back(*l);
        if (*l == "ok" || l->rfind("error:", 0) == 0)
            return reply;
    }
}

} // namespace vorlan::sim
