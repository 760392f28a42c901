#include "ModbusFront.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Log.h"

namespace vorlan::gateway {

using namespace engine;

namespace {

constexpr int kHeader = 7;  // MBAP: transaction, protocol, length, unit

bool SendAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The rest of a request whose MBAP length says more than libmodbus read for
// its function code; within the byte time-out, as libmodbus reads.
bool ReadRest(int fd, std::uint8_t* into, std::size_t count)
{
    while (count > 0) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 500) != 1)
            return false;
        const ssize_t n = recv(fd, into, count, 0);
        if (n <= 0)
            return false;
        into += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string Peer(int fd)
{
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return "?";
    char host[64] = "?";
    int port = 0;
    if (a.ss_family == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
        inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
        port = ntohs(v4->sin_port);
    } else if (a.ss_family == AF_INET6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
        inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
        port = ntohs(v6->sin6_port);
    }
    return std::string(host) + ":" + std::to_string(port);
}

}  // namespace

bool ModbusFront::Start(const protocol::Endpoint& at, int* bound, std::string* error)
{
    const std::string service = std::to_string(at.port);
    modbus_t* ctx = modbus_new_tcp_pi(at.host.c_str(), service.c_str());
    if (!ctx) {
        *error = std::string("modbus: ") + modbus_strerror(errno);
        return false;
    }
    listenFd_ = modbus_tcp_pi_listen(ctx, 32);
    const int listenErrno = errno;
    modbus_free(ctx);  // the listening socket stays ours
    if (listenFd_ < 0) {
        *error = "modbus: cannot listen on " + at.host + ":" + service + ": " + std::strerror(listenErrno);
        return false;
    }
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    *bound = ntohs(a.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port
                                           : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    stop_.store(false);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void ModbusFront::Stop()
{
    if (!acceptThread_.joinable())
        return;
    stop_.store(true);
    acceptThread_.join();
    close(listenFd_);
    listenFd_ = -1;
    std::unique_lock<std::mutex> l(m_);
    for (int fd : clients_)
        shutdown(fd, SHUT_RDWR);  // wakes its thread, which closes it
    cv_.wait(l, [this] { return clients_.empty(); });
}

void ModbusFront::AcceptLoop()
{
    while (!stop_.load()) {
        pollfd p{listenFd_, POLLIN, 0};
        if (poll(&p, 1, 200) != 1)
            continue;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::unique_lock<std::mutex> l(m_);
        if (clients_.size() >= static_cast<std::size_t>(kMaxClients) || stop_.load()) {
            l.unlock();
            close(fd);
            continue;
        }
        clients_.insert(fd);
        l.unlock();
        std::thread([this, fd] { Serve(fd); }).detach();
    }
}

void ModbusFront::Serve(int fd)
{
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A client that does not read its replies holds up only its own thread.
    timeval sendLimit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    const std::string peer = Peer(fd);
    Log(Level::Debug, "modbus: client " + peer + " connected");

    modbus_t* ctx = modbus_new_tcp("127.0.0.1", MODBUS_TCP_DEFAULT_PORT);
    if (ctx) {
        modbus_set_socket(ctx, fd);
        modbus_set_indication_timeout(ctx, kIdleSeconds, 0);
        modbus_set_byte_timeout(ctx, 0, 500000);
        std::uint8_t adu[MODBUS_TCP_MAX_ADU_LENGTH + 8];
        std::vector<std::uint8_t> out;
        for (;;) {
            int n = modbus_receive(ctx, adu);
            if (n < 0)
                break;  // closed, idle, too slow or not Modbus
            if (n < kHeader + 1)
                continue;
            // Protocol 0 only; the MBAP length must be what came, or this
            // is no Modbus stream.
            const int protocol = adu[2] << 8 | adu[3];
            const int length = adu[4] << 8 | adu[5];
            if (protocol != 0 || length < 2 || length > MODBUS_TCP_MAX_ADU_LENGTH - 6 || length < n - 6)
                break;
            if (length > n - 6) {
                if (!ReadRest(fd, adu + n, static_cast<std::size_t>(length - (n - 6))))
                    break;
                n = length + 6;
            }
            const std::vector<std::uint8_t> pdu =
                map_.ServeModbus(adu[6], adu + kHeader, static_cast<std::size_t>(n - kHeader));
            if (pdu.empty())
                break;
            out.assign(adu, adu + kHeader);
            out[4] = static_cast<std::uint8_t>((pdu.size() + 1) >> 8);
            out[5] = static_cast<std::uint8_t>(pdu.size() + 1);
            out.insert(out.end(), pdu.begin(), pdu.end());
            if (!SendAll(fd, out.data(), out.size()))
                break;
        }
        modbus_free(ctx);  // the socket is closed below, once
    }
    Log(Level::Debug, "modbus: client " + peer + " gone");
    std::lock_guard<std::mutex> g(m_);
    close(fd);
    clients_.erase(fd);
    cv_.notify_all();
}

}  // namespace vorlan::gateway
