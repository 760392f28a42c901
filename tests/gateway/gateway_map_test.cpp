// The gateway's station map and settings: Modbus requests against a station
// image, the MQTT topics and commands, the station list and the config file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "protocol/Frames.h"
#include "Options.h"
#include "StationMap.h"

using namespace vorlan::engine;
using namespace vorlan::protocol;

namespace {

using namespace vorlan::gateway;
using Bytes = std::vector<std::uint8_t>;

StationImage Answering()
{
    StationImage s;
    s.polled = true;
    s.everAnswered = true;
    s.state = StationState::Answering;
    s.input = 0xA5;
    s.output = 0x41;
    s.lcd = "Hello               World               ";
    s.exchanges = 70000;  // served modulo 65536
    s.accepted = 69999;
    s.rejected = 1;
    return s;
}

struct ModbusCase {
    const char* what;
    Bytes request;
    Bytes reply;
};

TEST(GatewayModbus, RequestsOnAnAnsweringStation)
{
    const std::vector<ModbusCase> cases = {
        {"coils 0-7: the output byte", {0x01, 0, 0, 0, 8}, {0x01, 1, 0x41}},
        {"coils 6-7", {0x01, 0, 6, 0, 2}, {0x01, 1, 0x01}},
        {"discrete inputs 0-7", {0x02, 0, 0, 0, 8}, {0x02, 1, 0xA5}},
        {"holding 0-2: output byte, \"He\", \"ll\"", {0x03, 0, 0, 0, 3}, {0x03, 6, 0, 0x41, 'H', 'e', 'l', 'l'}},
        {"holding 20: last two characters", {0x03, 0, 20, 0, 1}, {0x03, 2, ' ', ' '}},
        {"input registers 0-4", {0x04, 0, 0, 0, 5},
         {0x04, 10, 0, 0xA5, 0, 1, 0x11, 0x70, 0x11, 0x6F, 0, 1}},
        {"coil 8 is outside", {0x01, 0, 1, 0, 8}, {0x81, 0x02}},
        {"holding 21 is outside", {0x03, 0, 21, 0, 1}, {0x83, 0x02}},
        {"input register 5 is outside", {0x04, 0, 5, 0, 1}, {0x84, 0x02}},
        {"address near 65535 does not wrap", {0x04, 0xFF, 0xFF, 0, 2}, {0x84, 0x02}},
        {"quantity 0", {0x03, 0, 0, 0, 0}, {0x83, 0x03}},
        {"quantity 126 registers", {0x03, 0, 0, 0, 126}, {0x83, 0x03}},
        {"quantity 2001 bits", {0x01, 0, 0, 0x07, 0xD1}, {0x81, 0x03}},
        {"short read request", {0x03, 0, 0, 0}, {0x83, 0x03}},
        {"long read request", {0x03, 0, 0, 0, 1, 0}, {0x83, 0x03}},
        {"coil value neither 0 nor FF00", {0x05, 0, 0, 0x12, 0x34}, {0x85, 0x03}},
        {"write 16: byte count off", {0x10, 0, 1, 0, 1, 3, 'A', 'B'}, {0x90, 0x03}},
        {"write 16: data missing", {0x10, 0, 1, 0, 2, 4, 'A', 'B'}, {0x90, 0x03}},
        {"write 15: byte count off", {0x0F, 0, 0, 0, 8, 2, 0xFF}, {0x8F, 0x03}},
        {"unknown function 0x2B", {0x2B, 0x0E, 1, 0}, {0xAB, 0x01}},
        {"function 0x00", {0x00}, {0x80, 0x01}},
        {"function 0x81", {0x81, 0, 0, 0, 1}, {0x81, 0x01}},
        {"empty PDU closes", {}, {}},
    };
    const StationImage s = Answering();
    for (const ModbusCase& c : cases) {
        Writes w;
        EXPECT_EQ(c.reply, ServeModbus(&s, c.request.data(), c.request.size(), &w)) << c.what;
        EXPECT_FALSE(w.output || w.lcd) << c.what;
    }
}

TEST(GatewayModbus, WritesChangeTheOutputByteAndTheText)
{
    const StationImage s = Answering();
    struct WriteCase {
        const char* what;
        Bytes request;
        Bytes reply;
        std::optional<std::uint8_t> output;
        std::optional<std::string> lcd;
    };
    const std::vector<WriteCase> cases = {
        {"coil 3 on", {0x05, 0, 3, 0xFF, 0}, {0x05, 0, 3, 0xFF, 0}, 0x49, std::nullopt},
        {"coil 0 off", {0x05, 0, 0, 0, 0}, {0x05, 0, 0, 0, 0}, 0x40, std::nullopt},
        {"coils 4-7 = 1010", {0x0F, 0, 4, 0, 4, 1, 0x05}, {0x0F, 0, 4, 0, 4}, 0x51, std::nullopt},
        {"holding 0 = 0x1234: low byte", {0x06, 0, 0, 0x12, 0x34}, {0x06, 0, 0, 0x12, 0x34}, 0x34, std::nullopt},
        {"holding 1 = \"Hi\"", {0x06, 0, 1, 'H', 'i'}, {0x06, 0, 1, 'H', 'i'}, std::nullopt,
         std::string("Hillo               World               ")},
        {"holding 0-2", {0x10, 0, 0, 0, 3, 6, 0, 7, 'A', 'B', 'C', 'D'}, {0x10, 0, 0, 0, 3}, 7,
         std::string("ABCDo               World               ")},
        {"holding 20 = \"!!\"", {0x10, 0, 20, 0, 1, 2, '!', '!'}, {0x10, 0, 20, 0, 1}, std::nullopt,
         std::string("Hello               World             !!")},
        {"the same text is no change", {0x06, 0, 1, 'H', 'e'}, {0x06, 0, 1, 'H', 'e'}, std::nullopt, std::nullopt},
    };
    for (const WriteCase& c : cases) {
        Writes w;
        EXPECT_EQ(c.reply, ServeModbus(&s, c.request.data(), c.request.size(), &w)) << c.what;
        EXPECT_EQ(c.output, w.output) << c.what;
        EXPECT_EQ(c.lcd, w.lcd) << c.what;
    }
}

TEST(GatewayModbus, StationsThatCannotAnswerGetTheGatewayExceptions)
{
    const Bytes read{0x04, 0, 0, 0, 1};
    const Bytes write{0x06, 0, 0, 0, 1};
    StationImage never;
    never.polled = true;
    StationImage gone = Answering();
    gone.state = StationState::NoAnswer;
    for (const Bytes& r : {read, write}) {
        Writes w;
        EXPECT_EQ((Bytes{static_cast<std::uint8_t>(r[0] | 0x80), 0x0A}), ServeModbus(nullptr, r.data(), r.size(), &w));
        StationImage unpolled;
        EXPECT_EQ((Bytes{static_cast<std::uint8_t>(r[0] | 0x80), 0x0A}), ServeModbus(&unpolled, r.data(), r.size(), &w));
        EXPECT_EQ((Bytes{static_cast<std::uint8_t>(r[0] | 0x80), 0x0B}), ServeModbus(&never, r.data(), r.size(), &w));
        EXPECT_FALSE(w.output);
        // Answered once: served from the image, the state register tells the rest.
        EXPECT_EQ(r[0], ServeModbus(&gone, r.data(), r.size(), &w).at(0));
    }
    EXPECT_EQ(-1, StationOfUnit(0));
    EXPECT_EQ(0, StationOfUnit(1));
    EXPECT_EQ(63, StationOfUnit(64));
    EXPECT_EQ(-1, StationOfUnit(65));
    EXPECT_EQ(-1, StationOfUnit(255));
}

TEST(GatewayMap, RefreshFollowsTheTalliesAndWritesReachTheEngineImage)
{
    BusState state;
    state.SetInitialValues();
    StationMap map(state, 0b1010);  // stations 1 and 3
    std::vector<int> changes;
    map.OnChange = [&](int n) { changes.push_back(n); };

    EXPECT_EQ(0u, map.Refresh());
    EXPECT_EQ(StationState::NotPolled, map.Get(1).state);

    state.Inputs[1] = -91;  // 0xA5 sign-extended, as the reply check stores it
    state.Tally[1].Count(true, true);
    state.Tally[3].Count(false, false);
    EXPECT_EQ(0b1010u, map.Refresh());
    EXPECT_EQ((std::vector<int>{1, 3}), changes);
    EXPECT_EQ(0xA5, map.Get(1).input);
    EXPECT_EQ(StationState::Answering, map.Get(1).state);
    EXPECT_TRUE(map.Get(1).everAnswered);
    EXPECT_EQ(StationState::NoAnswer, map.Get(3).state);
    EXPECT_FALSE(map.Get(3).everAnswered);

    // Same state and input: counted, but nothing to tell.
    state.Tally[1].Count(true, true);
    EXPECT_EQ(0u, map.Refresh());
    EXPECT_EQ(2u, map.Get(1).exchanges);
    state.Tally[1].Count(false, true);
    EXPECT_EQ(0b10u, map.Refresh());
    EXPECT_EQ(StationState::Rejected, map.Get(1).state);
    EXPECT_EQ(1u, map.Get(1).rejected);

    // Unit 2 is station 1: a coil write is the next exchange's output byte.
    const Bytes coil{0x05, 0, 2, 0xFF, 0};
    EXPECT_EQ(coil, map.ServeModbus(2, coil.data(), coil.size()));
    EXPECT_EQ(4, state.Outputs[1].load());
    EXPECT_EQ(4, map.Get(1).output);
    const Bytes text{0x10, 0, 1, 0, 1, 2, 'O', 'K'};
    map.ServeModbus(2, text.data(), text.size());
    EXPECT_EQ("OK" + std::string(38, ' '), state.LcdText[1].Get());

    std::string why;
    EXPECT_TRUE(map.LcdCommand(1, "short", &why));
    EXPECT_EQ("short", state.LcdText[1].Get());  // sent padded, as an automation client's text
    EXPECT_EQ("short" + std::string(35, ' '), map.Get(1).lcd);
    // MQTT's bit commands change the image's byte as it is now.
    EXPECT_TRUE(map.OutputsCommand(1, "{\"O0\":1}", &why));
    EXPECT_EQ(5, state.Outputs[1].load());
    EXPECT_FALSE(map.OutputsCommand(1, "x", &why));
    EXPECT_EQ(5, map.Get(1).output);
    EXPECT_FALSE(map.OutputsCommand(2, "1", &why));
    EXPECT_EQ("station not polled", why);
    EXPECT_EQ(256, state.Outputs[2].load());
    EXPECT_FALSE(map.LcdCommand(1, std::string(1025, 'x'), &why));
    EXPECT_EQ("short", state.LcdText[1].Get());
}

TEST(GatewayMap, TallyTellsNoAnswerFromARejectedAnswer)
{
    std::uint8_t reply[kReplySize];
    std::copy(kReplyFill, kReplyFill + kReplySize, reply);
    EXPECT_FALSE(AnswerHeard(reply));
    reply[44] = 0x25;  // an address byte came, the rest did not
    EXPECT_TRUE(AnswerHeard(reply));
    std::copy(kReplyFill, kReplyFill + kReplySize, reply);
    reply[46] = 0;
    EXPECT_TRUE(AnswerHeard(reply));
}

TEST(GatewayMqtt, TopicsAndPayloads)
{
    const auto p = StationPayloads(Answering());
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"state", "answering"},
        {"inputs", "165"},
        {"inputs/bits", "{\"I0\":1,\"I1\":0,\"I2\":1,\"I3\":0,\"I4\":0,\"I5\":1,\"I6\":0,\"I7\":1}"},
        {"outputs", "65"},
        {"lcd", "Hello               World               "}};
    EXPECT_EQ(expected, p);
    EXPECT_EQ("vorlan/a/station/12/inputs", StationTopic("vorlan/a", 12, "inputs"));

    struct TopicCase {
        const char* topic;
        CommandKind kind;
        int station;
    };
    const std::vector<TopicCase> cases = {
        {"vorlan/a/station/0/outputs/set", CommandKind::OutputsSet, 0},
        {"vorlan/a/station/63/lcd/set", CommandKind::LcdSet, 63},
        {"vorlan/a/station/64/lcd/set", CommandKind::None, -1},
        {"vorlan/a/station/07/lcd/set", CommandKind::None, -1},
        {"vorlan/a/station/5/outputs", CommandKind::None, -1},
        {"vorlan/a/station//outputs/set", CommandKind::None, -1},
        {"vorlan/b/station/5/outputs/set", CommandKind::None, -1},
        {"vorlan/a/station/5/outputs/set/x", CommandKind::None, -1},
        {"vorlan/a/station/1234/lcd/set", CommandKind::None, -1},
    };
    for (const TopicCase& c : cases) {
        const CommandTopic t = ParseCommandTopic("vorlan/a", c.topic);
        EXPECT_EQ(c.kind, t.command) << c.topic;
        EXPECT_EQ(c.station, t.station) << c.topic;
    }
}

TEST(GatewayMqtt, OutputsCommandPayloads)
{
    struct Case {
        std::string payload;
        std::optional<std::uint8_t> result;  // from 0x41
    };
    const std::vector<Case> cases = {
        {"5", 5},
        {" 255\n", 255},
        {"0x80", 0x80},
        {"0", 0},
        {"256", std::nullopt},
        {"-1", std::nullopt},
        {"5x", std::nullopt},
        {"", std::nullopt},
        {"1e2", std::nullopt},
        {"{\"O3\":1}", 0x49},
        {"{ \"O0\" : 0 , \"O7\": true }", 0xC0},
        {"{\"O6\":false}", 0x01},
        {"{\"O8\":1}", std::nullopt},
        {"{\"O3\":2}", std::nullopt},
        {"{\"O3\":1", std::nullopt},
        {"{\"O3\":1}}", std::nullopt},
        {"{}", std::nullopt},
        {"{\"O3\":1,}", std::nullopt},
        {"[1]", std::nullopt},
        {"on", std::nullopt},
        {std::string("5\0", 2), std::nullopt},
        {std::string(2000, '1'), std::nullopt},
        {"{\"O3\":1}" + std::string(2000, ' '), std::nullopt},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(c.result, ParseOutputsCommand(c.payload, 0x41, &why)) << c.payload.substr(0, 40);
        EXPECT_EQ(c.result.has_value(), why.empty()) << c.payload.substr(0, 40);
    }
    std::string why;
    EXPECT_TRUE(ParseLcdCommand(std::string(1024, 'x'), &why));
    EXPECT_FALSE(ParseLcdCommand(std::string(1025, 'x'), &why));
}

TEST(GatewayOptions, StationListsAndEndpoints)
{
    struct Case {
        const char* list;
        bool ok;
        std::uint64_t mask;
        const char* written;  // as --check-config prints it and the embedded simulator gets it
    };
    const std::vector<Case> cases = {
        {"0-7,12", true, 0x10FF, "0-7,12"},
        {"63", true, std::uint64_t{1} << 63, "63"},
        {"0-63", true, ~std::uint64_t{0}, "0-63"},
        {" 3 , 5-6 ", true, 0x68, "3,5-6"},
        {"0-3, 7", true, 0x8F, "0-3,7"},
        {"7,0-3,2", true, 0x8F, "0-3,7"},
        {"64", false, 0, ""},
        {"5-3", false, 0, ""},
        {"", false, 0, ""},
        {"1,,2", false, 0, ""},
        {"1,", false, 0, ""},
        {"a", false, 0, ""},
        {"-1", false, 0, ""},
        {"99999999999", false, 0, ""},
    };
    for (const Case& c : cases) {
        Options o;
        std::string error;
        EXPECT_EQ(c.ok, ApplySetting(o, "stations", c.list, &error)) << c.list;
        if (c.ok) {
            EXPECT_EQ(c.mask, o.mask) << c.list;
            EXPECT_EQ(c.written, o.stations) << c.list;
        } else {
            EXPECT_NE(std::string::npos, error.find("is not a list of stations")) << c.list;
        }
    }
    Options o;
    std::string error;
    EXPECT_TRUE(ApplySetting(o, "modbus", "127.0.0.1:1502", &error));
    EXPECT_EQ("127.0.0.1", o.modbus.host);
    EXPECT_EQ(1502, o.modbus.port);
    EXPECT_TRUE(ApplySetting(o, "modbus", "[::1]:0", &error));
    EXPECT_EQ("::1", o.modbus.host);
    EXPECT_EQ(0, o.modbus.port);
    for (const char* bad : {"::1:1502", "host", "host:65536", ":1502"})
        EXPECT_FALSE(ApplySetting(o, "modbus", bad, &error)) << bad;
    EXPECT_FALSE(ApplySetting(o, "mqtt", "broker:0", &error));
    EXPECT_TRUE(ApplySetting(o, "mqtt", "broker:1883", &error));
    EXPECT_EQ("broker", o.mqtt.host);
}

TEST(GatewayOptions, ConfigFileTakesTheOptionKeysAndTheCommandLineWins)
{
    Options o;
    std::string error;
    ASSERT_TRUE(ApplyConfigText(o,
                                "# line a\n"
                                "device = /dev/ttyUSB0\n"
                                "stations = 0-3\n"
                                "\n"
                                "modbus = 127.0.0.1:1600\n"
                                "mqtt = 127.0.0.1:1883\n"
                                "topic = vorlan/a\n",
                                &error))
        << error;
    EXPECT_EQ("/dev/ttyUSB0", o.device);
    EXPECT_EQ(0xFu, o.mask);
    EXPECT_EQ(1600, o.modbus.port);
    EXPECT_TRUE(o.mqttOn);
    EXPECT_EQ("vorlan/a", o.topic);

    const std::vector<std::pair<std::string, std::string>> bad = {
        {"stations = 70", "line 1: stations"},
        {"\nspeed = 9600", "line 2: unknown setting \"speed\""},
        {"topic = vorlan/#", "line 1: topic"},
        {"mqtt-keepalive = 1", "line 1: mqtt-keepalive"},
        {"device /dev/ttyS0", "line 1: not \"key = value\""},
        {"mqtt-password = secret", "line 1: unknown setting"},
    };
    for (const auto& [text, start] : bad) {
        Options b;
        EXPECT_FALSE(ApplyConfigText(b, text, &error)) << text;
        EXPECT_EQ(start, error.substr(0, start.size())) << text;
    }

    Options c;
    const char* argv[] = {"vorlan-gateway", "--stations", "9", "--check-config", "--modbus", "[::1]:1502"};
    ASSERT_TRUE(ParseCommandLine(6, argv, c, &error)) << error;
    EXPECT_TRUE(c.checkConfig);
    EXPECT_EQ(std::uint64_t{1} << 9, c.mask);
    EXPECT_EQ("::1", c.modbus.host);
    const char* badArgv[] = {"vorlan-gateway", "--password", "x"};
    EXPECT_FALSE(ParseCommandLine(3, badArgv, c, &error));
    const char* incomplete[] = {"vorlan-gateway", "--device"};
    EXPECT_FALSE(ParseCommandLine(2, incomplete, c, &error));
}

TEST(GatewayOptions, CredentialsFile)
{
    struct Case {
        const char* what;
        const char* text;  // nullptr: no such file
        bool ok;
        const char* username;
        const char* password;
        const char* error;  // the start of the message
    };
    const std::vector<Case> cases = {
        {"a login", "username=plant\npassword=S3cret\n", true, "plant", "S3cret", ""},
        {"comments and CRLF around a login", "# broker\r\n\r\nusername=plant\r\npassword= x \r\n", true, "plant",
         " x ", ""},
        {"an empty file: no login", "", true, "", "", ""},
        {"comments and blank lines only: no login", "# no login\n\n   \n  # indented\n", true, "", "", ""},
        {"another key", "user=x\n", false, "", "", "the credentials file"},
        {"a password alone", "# broker\npassword=x\n", false, "", "", "the credentials file"},
        {"no such file", nullptr, false, "", "", "cannot read the credentials file"},
    };
    const std::string path = ::testing::TempDir() + "gateway_credentials_test";
    for (const Case& c : cases) {
        std::remove(path.c_str());
        if (c.text)
            std::ofstream(path, std::ios::binary) << c.text;
        Options o;
        o.mqttCredentials = path;
        Credentials got;
        std::string error;
        EXPECT_EQ(c.ok, LoadCredentials(o, &got, &error)) << c.what;
        if (c.ok) {
            EXPECT_EQ(c.username, got.username) << c.what;
            EXPECT_EQ(c.password, got.password) << c.what;
        } else {
            EXPECT_EQ(c.error, error.substr(0, std::string(c.error).size())) << c.what;
        }
    }
    std::remove(path.c_str());
}

}  // namespace
