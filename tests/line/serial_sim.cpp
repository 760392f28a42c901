#include "serial_sim.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>

#include <gtest/gtest.h>

namespace simctl {

int ControlPort()
{
    const char* port = std::getenv("VORLAN_SIM_CONTROL");
    return port != nullptr ? std::atoi(port) : 0;
}

namespace {

struct WinsockInit {
    WinsockInit()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WinsockInit() { WSACleanup(); }
};

bool SendAll(SOCKET s, const std::string& text)
{
    std::size_t sent = 0;
    while (sent < text.size()) {
        int n = send(s, text.data() + sent, static_cast<int>(text.size() - sent), 0);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::vector<std::string> Command(const std::string& command)
{
    static WinsockInit winsock;
    std::vector<std::string> lines;
    const int port = ControlPort();
    if (port == 0) {
        ADD_FAILURE() << "no simulator control port (run under scripts/with-sim)";
        return lines;
    }
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s == INVALID_SOCKET || connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ADD_FAILURE() << "cannot reach the simulator on port " << port;
        if (s != INVALID_SOCKET)
            closesocket(s);
        return lines;
    }
    if (!SendAll(s, command + "\n")) {
        ADD_FAILURE() << "cannot send to the simulator";
        closesocket(s);
        return lines;
    }
    std::string pending;
    char buffer[512];
    for (;;) {
        std::size_t eol;
        while ((eol = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line == "ok") {
                closesocket(s);
                return lines;
            }
            if (line.compare(0, 6, "error:") == 0) {
                ADD_FAILURE() << "simulator refused \"" << command << "\": " << line;
                closesocket(s);
                return lines;
            }
            lines.push_back(line);
        }
        int n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ADD_FAILURE() << "simulator closed the channel during \"" << command << "\"";
            closesocket(s);
            return lines;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string Field(const std::string& stateLine, const std::string& key)
{
    const std::string tag = key + "=";
    std::size_t at = 0;
    while ((at = stateLine.find(tag, at)) != std::string::npos) {
        if (at == 0 || stateLine[at - 1] == ' ')
            break;
        at += tag.size();
    }
    if (at == std::string::npos)
        return "";
    std::size_t begin = at + tag.size();
    if (begin < stateLine.size() && stateLine[begin] == '"') {
        std::string value;
        for (std::size_t i = begin + 1; i < stateLine.size(); ++i) {
            if (stateLine[i] == '\\' && i + 1 < stateLine.size())
                value += stateLine[++i];
            else if (stateLine[i] == '"')
                return value;
            else
                value += stateLine[i];
        }
        return value;
    }
    std::size_t end = stateLine.find(' ', begin);
    return stateLine.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

}  // namespace simctl
