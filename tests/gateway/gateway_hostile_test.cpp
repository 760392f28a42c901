// vorlan-gateway against hostile clients: malformed Modbus frames as one
// table, clients that stall or crawl, 200 connections at once, MQTT payloads
// that are no command. Each gets an exception, a refusal or a closed
// connection, and the gateway and its line go on. The simulator, the
// gateway and a mosquitto broker run as processes on loopback, found and
// stopped by their PIDs.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <map>
#include <regex>

#include "process_util.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

int FreePort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

int Connect(int port)
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    const int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
}

// What came back within the limit: the bytes, or "closed" when the gateway
// closed the connection (reset counts as closed), or "silent".
struct Answer {
    Bytes bytes;
    bool closed = false;
};

Answer Receive(int s, std::size_t want, std::chrono::milliseconds limit)
{
    Answer a;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (a.bytes.size() < want) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) != 1)
            break;
        std::uint8_t buf[512];
        const ssize_t n = recv(s, buf, sizeof buf, 0);
        if (n <= 0) {
            a.closed = true;
            break;
        }
        a.bytes.insert(a.bytes.end(), buf, buf + n);
    }
    return a;
}

bool SendBytes(int s, const Bytes& b) { return send(s, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size()); }

// MBAP header (transaction 1, protocol 0, length of unit + PDU) + unit + PDU.
Bytes Adu(std::uint8_t unit, const Bytes& pdu)
{
    Bytes b{0, 1, 0, 0, 0, static_cast<std::uint8_t>(pdu.size() + 1), unit};
    b.insert(b.end(), pdu.begin(), pdu.end());
    return b;
}

class GatewayUnderAttack : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/gateway-hostile.XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        // Started as root, mosquitto runs as its own user.
        fs::permissions(dir, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
        sim = testproc::Spawn(VORLAN_SIM_PATH,
                              {"--stations", "0-3", "--link", (dir / "line").string(), "--ready-file",
                               (dir / "ready").string(), "--trace", (dir / "trace").string()},
                              dir / "sim.out", dir / "sim.err");
        ASSERT_GT(sim, 0);
        ASSERT_TRUE(testproc::WaitForFile(dir / "ready"));

        brokerPort = FreePort();
        std::ofstream(dir / "mosquitto.conf") << "listener " << brokerPort
                                              << " 127.0.0.1\nallow_anonymous true\npersistence false\n";
        broker = testproc::Spawn(MOSQUITTO_PATH, {"-c", (dir / "mosquitto.conf").string()}, dir / "broker.out",
                                 dir / "broker.err");
        ASSERT_GT(broker, 0);
        ASSERT_TRUE(testproc::WaitFor([&] {
            const int s = Connect(brokerPort);
            if (s >= 0)
                close(s);
            return s >= 0;
        }));

        gateway = testproc::Spawn(VORLAN_GATEWAY_PATH,
                                  {"--device", (dir / "line").string(), "--stations", "0-3", "--modbus",
                                   "127.0.0.1:0", "--mqtt", "127.0.0.1:" + std::to_string(brokerPort), "--topic",
                                   "vorlan/h"},
                                  dir / "gateway.out", dir / "gateway.err");
        ASSERT_GT(gateway, 0);
        ASSERT_TRUE(testproc::WaitFor([&] { return Log().find("station=3 answering") != std::string::npos; }))
            << Log();
        std::smatch m;
        const std::string log = Log();
        ASSERT_TRUE(std::regex_search(log, m, std::regex("modbus: listening on 127.0.0.1:([0-9]+)")));
        modbusPort = std::stoi(m[1]);
    }

    void TearDown() override
    {
        if (sub > 0) {
            kill(sub, SIGTERM);
            testproc::WaitExit(sub);
        }
        if (broker > 0)
            kill(broker, SIGCONT);
        if (gateway > 0) {
            kill(gateway, SIGTERM);
            EXPECT_EQ(0, testproc::WaitExit(gateway, 30s)) << "the gateway's exit code after SIGTERM";
        }
        for (pid_t p : {broker, sim})
            if (p > 0) {
                kill(p, SIGTERM);
                testproc::WaitExit(p);
            }
        fs::remove_all(dir);
    }

    std::string Log() const { return testproc::ReadAll(dir / "gateway.err"); }

    // A subscriber to station 2's topics, once its retained state is in.
    static constexpr const char* kStation2Leaves[] = {"inputs", "inputs/bits", "outputs", "lcd"};
    void SubscribeToStation2()
    {
        sub = testproc::Spawn(MOSQUITTO_SUB_PATH,
                              {"-h", "127.0.0.1", "-p", std::to_string(brokerPort), "-v", "-t", "vorlan/h/station/2/#"},
                              dir / "station2", dir / "sub.err");
        ASSERT_GT(sub, 0);
        ASSERT_TRUE(testproc::WaitFor([&] {
            for (const char* leaf : kStation2Leaves)
                if (Station2(leaf).empty())
                    return false;
            return true;
        })) << testproc::ReadAll(dir / "station2");
    }
    // The payloads the subscriber got on one leaf of station 2, in order.
    std::vector<std::string> Station2(const std::string& leaf) const
    {
        const std::string head = "vorlan/h/station/2/" + leaf + " ";
        std::vector<std::string> out;
        for (const std::string& l : testproc::Lines(testproc::ReadAll(dir / "station2")))
            if (l.compare(0, head.size(), head) == 0)
                out.push_back(l.substr(head.size()));
        return out;
    }
    // Holding register ADDRESS of station 2 (unit 3), answered before the next.
    void WriteRegister(int s, std::uint16_t address, std::uint16_t value)
    {
        const Bytes request = Adu(3, {0x06, 0, static_cast<std::uint8_t>(address),
                                      static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
        ASSERT_TRUE(SendBytes(s, request));
        ASSERT_EQ(request, Receive(s, request.size(), 5s).bytes) << "write " << address << "=" << value;
    }
    std::size_t TraceLines() const { return testproc::Lines(testproc::ReadAll(dir / "trace")).size(); }

    // A good request on a new connection gets its answer: the gateway goes on.
    void ExpectServing(const std::string& after)
    {
        const int s = Connect(modbusPort);
        ASSERT_GE(s, 0) << after;
        // The input byte: the state register may tell of a missed answer on a busy machine.
        ASSERT_TRUE(SendBytes(s, Adu(2, {0x04, 0, 0, 0, 1})));
        const Answer a = Receive(s, 11, 5s);
        EXPECT_EQ(Adu(2, {0x04, 2, 0, 1}), a.bytes) << "station 1 after " << after;
        close(s);
    }

    // The line goes on: new exchanges on the simulator's trace.
    void ExpectPolling()
    {
        const std::size_t before = TraceLines();
        EXPECT_TRUE(testproc::WaitFor([&] { return TraceLines() >= before + 4; })) << "the line stopped";
        EXPECT_EQ(0, waitpid(gateway, nullptr, WNOHANG)) << "the gateway ended";
    }

    fs::path dir;
    pid_t sim = -1, broker = -1, gateway = -1, sub = -1;
    int brokerPort = 0, modbusPort = 0;
};

TEST_F(GatewayUnderAttack, MalformedModbusFramesGetAnExceptionOrAClosedConnection)
{
    struct Case {
        const char* what;
        Bytes frame;
        Bytes reply;  // the whole reply ADU; empty: the connection is closed
    };
    const Bytes closed;
    const std::vector<Case> cases = {
        {"protocol id 1", {0, 1, 0, 1, 0, 6, 1, 0x04, 0, 0, 0, 1}, closed},
        {"protocol id 0xFFFF", {0, 1, 0xFF, 0xFF, 0, 6, 1, 0x04, 0, 0, 0, 1}, closed},
        {"length shorter than the request", {0, 1, 0, 0, 0, 3, 1, 0x04, 0, 0, 0, 1}, closed},
        {"length 0", {0, 1, 0, 0, 0, 0, 1, 0x04, 0, 0, 0, 1}, closed},
        {"length longer than what comes", {0, 1, 0, 0, 0, 9, 1, 0x04, 0, 0, 0, 1}, closed},
        {"length 0xFFFF", {0, 1, 0, 0, 0xFF, 0xFF, 1, 0x04, 0, 0, 0, 1}, closed},
        {"read request with a byte too many (length says so)", Adu(1, {0x04, 0, 0, 0, 1, 0}), Adu(1, {0x84, 0x03})},
        {"unknown function 0x2B with data", Adu(1, {0x2B, 0x0E, 1, 0}), Adu(1, {0xAB, 0x01})},
        {"diagnostics 0x08", Adu(1, {0x08, 0, 0, 0x12, 0x34}), Adu(1, {0x88, 0x01})},
        {"report server id 0x11", Adu(1, {0x11}), Adu(1, {0x91, 0x01})},
        {"read/write registers 0x17",
         Adu(1, {0x17, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 5}), Adu(1, {0x97, 0x01})},
        {"function 0x00", Adu(1, {0x00, 0, 0, 0, 0}), Adu(1, {0x80, 0x01})},
        {"function 0xFF", Adu(1, {0xFF}), Adu(1, {0xFF, 0x01})},
        {"read coils quantity 0", Adu(1, {0x01, 0, 0, 0, 0}), Adu(1, {0x81, 0x03})},
        {"read coils quantity 2001", Adu(1, {0x01, 0, 0, 0x07, 0xD1}), Adu(1, {0x81, 0x03})},
        {"read registers quantity 126", Adu(1, {0x03, 0, 0, 0, 126}), Adu(1, {0x83, 0x03})},
        {"read registers quantity 0xFFFF", Adu(1, {0x04, 0, 0, 0xFF, 0xFF}), Adu(1, {0x84, 0x03})},
        {"write coil value 0x1234", Adu(1, {0x05, 0, 0, 0x12, 0x34}), Adu(1, {0x85, 0x03})},
        {"write coils, byte count 2 for 8 coils", Adu(1, {0x0F, 0, 0, 0, 8, 2, 0xFF, 0}), Adu(1, {0x8F, 0x03})},
        {"write registers quantity 124: longer than any Modbus frame", [] {
             Bytes pdu{0x10, 0, 0, 0, 124, 248};
             pdu.resize(pdu.size() + 248, 0x20);
             return Adu(1, pdu);
         }(),
         closed},
        {"write registers quantity 0", Adu(1, {0x10, 0, 0, 0, 0, 0}), Adu(1, {0x90, 0x03})},
        {"write registers, byte count 3 for 1", Adu(1, {0x10, 0, 1, 0, 1, 3, 'a', 'b', 'c'}), Adu(1, {0x90, 0x03})},
        {"read input register 5 (outside the map)", Adu(1, {0x04, 0, 5, 0, 1}), Adu(1, {0x84, 0x02})},
        {"write holding register 21 (outside the map)", Adu(1, {0x06, 0, 21, 0, 1}), Adu(1, {0x86, 0x02})},
        {"unit 0", Adu(0, {0x04, 0, 0, 0, 1}), Adu(0, {0x84, 0x0A})},
        {"unit 65", Adu(65, {0x04, 0, 0, 0, 1}), Adu(65, {0x84, 0x0A})},
        {"unit 200, a write", Adu(200, {0x06, 0, 0, 0, 1}), Adu(200, {0x86, 0x0A})},
        {"unit 255", Adu(255, {0x01, 0, 0, 0, 8}), Adu(255, {0x81, 0x0A})},
        {"unit 10 (station 9, not polled)", Adu(10, {0x04, 0, 0, 0, 1}), Adu(10, {0x84, 0x0A})},
    };
    for (const Case& c : cases) {
        const int s = Connect(modbusPort);
        ASSERT_GE(s, 0) << c.what;
        ASSERT_TRUE(SendBytes(s, c.frame)) << c.what;
        const Answer a = Receive(s, c.reply.empty() ? 1 : c.reply.size(), 5s);
        if (c.reply.empty()) {
            EXPECT_TRUE(a.closed && a.bytes.empty()) << c.what << ": " << a.bytes.size() << " bytes back";
        } else {
            EXPECT_EQ(c.reply, a.bytes) << c.what;
            // The stream stays in step: the next request on it is answered.
            ASSERT_TRUE(SendBytes(s, Adu(1, {0x04, 0, 0, 0, 1})));
            EXPECT_EQ(Adu(1, {0x04, 2, 0, 0}), Receive(s, 11, 5s).bytes) << "next request after " << c.what;
        }
        close(s);
        ExpectServing(c.what);
    }
    ExpectPolling();
}

TEST_F(GatewayUnderAttack, StalledAndCrawlingClientsHoldUpOnlyThemselves)
{
    // Connects and never sends.
    const int mute = Connect(modbusPort);
    ASSERT_GE(mute, 0);
    // Sends a request one byte per second: closed once a byte is late.
    const int crawler = Connect(modbusPort);
    ASSERT_GE(crawler, 0);
    const Bytes request = Adu(1, {0x04, 0, 0, 0, 1});
    bool closed = false;
    for (std::size_t i = 0; i < request.size() && !closed; ++i) {
        if (!SendBytes(crawler, {request[i]}))
            break;
        closed = Receive(crawler, 1, 1s).closed;
        ExpectServing("a byte of the crawler");
    }
    EXPECT_TRUE(closed) << "the crawling client was not closed";
    ExpectServing("the mute client's wait");
    ExpectPolling();
    close(crawler);
    close(mute);
}

TEST_F(GatewayUnderAttack, TwoHundredClientsAtOnce)
{
    std::vector<int> clients;
    for (int i = 0; i < 200; ++i) {
        const int s = Connect(modbusPort);
        if (s >= 0)
            clients.push_back(s);
    }
    EXPECT_EQ(200u, clients.size());
    for (int s : clients)
        SendBytes(s, Adu(3, {0x04, 0, 0, 0, 1}));
    int answered = 0, closed = 0;
    for (int s : clients) {
        const Answer a = Receive(s, 11, 5s);
        if (a.bytes == Adu(3, {0x04, 2, 0, 2}))
            ++answered;
        else if (a.closed && a.bytes.empty())
            ++closed;
    }
    EXPECT_EQ(200, answered + closed) << "each gets its answer or a closed connection";
    EXPECT_GE(answered, 16);
    for (int s : clients)
        close(s);
    ExpectServing("200 clients");
    ExpectPolling();
}

// A storm of Modbus writes costs the MQTT side only the topics whose payload
// changed, the latest value last: never a message per topic and write.
TEST_F(GatewayUnderAttack, AWriteStormPublishesOnlyWhatChanged)
{
    SubscribeToStation2();
    const int s = Connect(modbusPort);
    ASSERT_GE(s, 0);
    struct Burst {
        const char* what;
        int first, step;
        const char* lcd;  // two characters, then the 38 unchanged spaces
    };
    const Burst bursts[] = {{"100 writes of one value", 85, 0, "AB"}, {"100 different values", 101, 1, "CD"}};
    for (const Burst& b : bursts) {
        std::map<std::string, std::size_t> before;
        for (const char* leaf : kStation2Leaves)
            before[leaf] = Station2(leaf).size();
        for (int i = 0; i < 100; ++i)
            WriteRegister(s, 0, static_cast<std::uint16_t>(b.first + i * b.step));
        // A new LCD text goes out after the outputs of its pass: once it is
        // in, so is the burst's last output.
        WriteRegister(s, 1, static_cast<std::uint16_t>(b.lcd[0] << 8 | b.lcd[1]));
        const std::string lcd = b.lcd + std::string(38, ' ');
        ASSERT_TRUE(testproc::WaitFor([&] { return Station2("lcd").back() == lcd; })) << b.what;
        const std::vector<std::string> outputs = Station2("outputs");
        const std::size_t sent = outputs.size() - before["outputs"];
        EXPECT_EQ(std::to_string(b.first + 99 * b.step), outputs.back()) << b.what;
        if (b.step == 0)
            EXPECT_EQ(1u, sent) << b.what << ": only the first changes the byte";
        else
            EXPECT_TRUE(sent >= 1 && sent <= 100) << b.what << ": " << sent << " messages on outputs";
        EXPECT_EQ(before["lcd"] + 1, Station2("lcd").size()) << b.what;
        for (const char* unchanged : {"inputs", "inputs/bits"})
            EXPECT_EQ(before[unchanged], Station2(unchanged).size()) << b.what << ": " << unchanged;
    }
    close(s);
}

// While the broker does not acknowledge, the gateway stops publishing after a
// bounded number of messages (its memory stays bounded) and Modbus goes on;
// when the broker is back, the latest state follows.
TEST_F(GatewayUnderAttack, AStalledBrokerHoldsBackABoundedNumberOfMessages)
{
    SubscribeToStation2();
    const int s = Connect(modbusPort);
    ASSERT_GE(s, 0);
    const std::size_t before = Station2("outputs").size();
    ASSERT_EQ(0, kill(broker, SIGSTOP));
    for (int i = 0; i < 500; ++i)
        WriteRegister(s, 0, static_cast<std::uint16_t>(i % 2 ? 0x55 : 0xAA));
    WriteRegister(s, 0, 7);
    WriteRegister(s, 1, 'E' << 8 | 'F');
    ASSERT_EQ(0, kill(broker, SIGCONT));
    const std::string lcd = "EF" + std::string(38, ' ');
    ASSERT_TRUE(testproc::WaitFor([&] { return Station2("lcd").back() == lcd; }));
    const std::vector<std::string> outputs = Station2("outputs");
    EXPECT_EQ("7", outputs.back());
    // 64 unacknowledged, then the latest state once the broker answers.
    EXPECT_LE(outputs.size() - before, 66u);
    close(s);
}

TEST_F(GatewayUnderAttack, MqttPayloadsThatAreNoCommandAreRefused)
{
    const pid_t sub = testproc::Spawn(MOSQUITTO_SUB_PATH,
                                      {"-h", "127.0.0.1", "-p", std::to_string(brokerPort), "-v", "-t",
                                       "vorlan/h/station/+/reply"},
                                      dir / "replies", dir / "sub.err");
    ASSERT_GT(sub, 0);
    const auto refusals = [&] {
        std::size_t n = 0;
        for (const std::string& l : testproc::Lines(testproc::ReadAll(dir / "replies")))
            n += l.find("\"result\":\"refused\"") != std::string::npos;
        return n;
    };
    const auto publish = [&](const std::string& leaf, const std::vector<std::string>& payload) {
        std::vector<std::string> args{"-h", "127.0.0.1", "-p", std::to_string(brokerPort), "-t",
                                      "vorlan/h/station/1/" + leaf};
        args.insert(args.end(), payload.begin(), payload.end());
        return testproc::WaitExit(testproc::Spawn(MOSQUITTO_PUB_PATH, args, dir / "pub.out", dir / "pub.err"));
    };
    // Once a refusal comes back, the subscriber is in place.
    ASSERT_TRUE(testproc::WaitFor([&] {
        publish("outputs/set", {"-m", "probe"});
        return testproc::WaitFor([&] { return refusals() > 0; }, 1s);
    }));
    const std::size_t probes = refusals();
    std::ofstream(dir / "big", std::ios::binary) << std::string(1 << 20, '7');
    struct Case {
        const char* leaf;
        std::vector<std::string> payload;  // mosquitto_pub arguments
    };
    const std::vector<Case> cases = {
        {"outputs/set", {"-m", "seven"}},
        {"outputs/set", {"-m", "3.5"}},
        {"outputs/set", {"-m", "1000"}},
        {"outputs/set", {"-m", "{O3:1}"}},
        {"outputs/set", {"-m", "{\"O3\":1"}},
        {"outputs/set", {"-m", "[\"O3\",1]"}},
        {"outputs/set", {"-n"}},
        {"outputs/set", {"-f", (dir / "big").string()}},
        {"lcd/set", {"-f", (dir / "big").string()}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(0, publish(c.leaf, c.payload)) << c.payload.back();
    EXPECT_TRUE(testproc::WaitFor([&] { return refusals() == probes + cases.size(); }))
        << testproc::ReadAll(dir / "replies");
    kill(sub, SIGTERM);
    testproc::WaitExit(sub);
    // Nothing changed on the line, and it goes on.
    const std::size_t from = TraceLines();
    ExpectPolling();
    const auto lines = testproc::Lines(testproc::ReadAll(dir / "trace"));
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (lines[i].find(" station=1 ") != std::string::npos) {
            EXPECT_NE(std::string::npos, lines[i].find(" out=0x00 line1=\"                    \"")) << lines[i];
        }
    }
    ExpectServing("the MQTT payloads");
}

}  // namespace
