#include "Options.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vorlan::gateway {

const char kUsage[] =
    "usage: vorlan-gateway [options]\n"
    "\n"
    "The master of one VORLAN line: polls the selected stations every 1000 ms in\n"
    "server mode and serves them on Modbus TCP and, when asked, on MQTT.\n"
    "\n"
    "options:\n"
    "  --device PATH         the line's serial device (default: start vorlan-sim,\n"
    "                        found beside this program or on PATH, with the polled\n"
    "                        stations present, and poll its pseudo-terminal)\n"
    "  --stations LIST       stations to poll, e.g. \"0-7,12\" (default \"0-7\")\n"
    "  --modbus ADDR:PORT    Modbus TCP server address (default 127.0.0.1:1502;\n"
    "                        port 0 = any free port, logged at start)\n"
    "  --mqtt HOST:PORT      publish to this MQTT broker (default: no MQTT)\n"
    "  --topic BASE          topic base, e.g. vorlan/a (default vorlan/line)\n"
    "  --mqtt-cafile FILE    TLS to the broker, trusting the CAs in FILE\n"
    "  --mqtt-credentials FILE  \"username=...\" and \"password=...\" lines; else\n"
    "                        VORLAN_MQTT_USERNAME and VORLAN_MQTT_PASSWORD from the\n"
    "                        environment. Never taken from the command line.\n"
    "  --mqtt-keepalive S    MQTT keep-alive in seconds (default 30)\n"
    "  --reopen S            seconds between attempts to reopen a failed line (default 3)\n"
    "  --config FILE         read settings from FILE: \"key = value\" lines with the\n"
    "                        keys above without \"--\"; options on the command line win\n"
    "  --check-config        check the settings, print them and exit (0: good, 2: bad)\n"
    "  --version             print \"vorlan-gateway VERSION\" and exit\n"
    "  --help                this text\n"
    "\n"
    "Modbus map: unit N (1..64) is station N-1.\n"
    "  coils 0-7               outputs O0-O7                       read/write\n"
    "  discrete inputs 0-7     inputs I0-I7                        read\n"
    "  holding register 0      the output byte                     read/write\n"
    "  holding registers 1-20  LCD text, 40 characters, two per\n"
    "                          register, high byte first           read/write\n"
    "  input register 0        the input byte (0-255)              read\n"
    "  input register 1        state: 0 not polled, 1 answering,\n"
    "                          2 no answer, 3 answer rejected      read\n"
    "  input registers 2-4     exchanges, answers accepted, answers\n"
    "                          rejected (modulo 65536)             read\n"
    "Exceptions: 01 unknown function; 02 address outside the map; 03 malformed\n"
    "request or quantity; 0A unit not polled; 0B station never answered.\n"
    "A write reaches the station at its next exchange.\n"
    "\n"
    "MQTT topics under BASE (station N is 0..63), retained:\n"
    "  BASE/status                  online | line down | offline (last will)\n"
    "  BASE/station/N/state         answering | no answer | rejected | not polled\n"
    "  BASE/station/N/inputs        the input byte, decimal\n"
    "  BASE/station/N/inputs/bits   {\"I0\":1,...,\"I7\":0}\n"
    "  BASE/station/N/outputs       the output byte, decimal\n"
    "  BASE/station/N/lcd           the 40 characters of LCD text\n"
    "Commands, each answered on BASE/station/N/reply (not retained) with\n"
    "{\"command\":...,\"result\":\"ok\"|\"pending\"|\"refused\",\"reason\":...}:\n"
    "  BASE/station/N/outputs/set   a byte (\"5\", \"0x05\") or {\"O3\":1,\"O0\":0}\n"
    "  BASE/station/N/lcd/set       the text (at most 1024 bytes; 40 are shown)\n"
    "While the line is down a command is kept and sent when it is back (\"pending\").\n"
    "\n"
    "Logs go to standard error (VORLAN_GATEWAY_DEBUG=1 in the environment adds\n"
    "each Modbus client's coming and going). SIGTERM or SIGINT: the stop\n"
    "requests go to the polled stations, then exit 0.\n";

namespace {

std::string Trim(const std::string& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

bool Number(const std::string& s, long lo, long hi, long* out)
{
    if (s.empty() || s.size() > 9)
        return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    *out = std::strtol(s.c_str(), nullptr, 10);
    return *out >= lo && *out <= hi;
}

bool ReadFile(const std::string& path, std::string* text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream s;
    s << in.rdbuf();
    *text = s.str();
    return true;
}

}  // namespace

bool ApplySetting(Options& o, const std::string& key, const std::string& value, std::string* error)
{
    long n = 0;
    if (key == "device") {
        o.device = value;
    } else if (key == "stations") {
        const auto list = protocol::ParseStationList(value);
        if (!list || list->empty()) {
            *error = "stations: \"" + value + "\" is not a list of stations 0..63 such as 0-7,12";
            return false;
        }
        // One spelling for the log, --check-config and the embedded simulator.
        o.mask = protocol::StationMask(*list);
        o.stations = protocol::StationListText(o.mask);
    } else if (key == "modbus") {
        const auto at = protocol::ParseEndpoint(value);
        if (!at) {
            *error = "modbus: \"" + value + "\" is not ADDR:PORT";
            return false;
        }
        o.modbus = *at;
    } else if (key == "mqtt") {
        const auto at = protocol::ParseEndpoint(value);
        if (!at || at->port == 0) {
            *error = "mqtt: \"" + value + "\" is not HOST:PORT";
            return false;
        }
        o.mqtt = *at;
        o.mqttOn = true;
    } else if (key == "topic") {
        if (value.empty() || value.find_first_of("#+") != std::string::npos || value.back() == '/') {
            *error = "topic: \"" + value + "\" is no topic base (no wildcards, no trailing '/')";
            return false;
        }
        o.topic = value;
    } else if (key == "mqtt-cafile") {
        o.mqttCafile = value;
    } else if (key == "mqtt-credentials") {
        o.mqttCredentials = value;
    } else if (key == "mqtt-keepalive") {
        if (!Number(value, 5, 3600, &n)) {
            *error = "mqtt-keepalive: seconds from 5 to 3600";
            return false;
        }
        o.mqttKeepalive = static_cast<int>(n);
    } else if (key == "reopen") {
        if (!Number(value, 1, 3600, &n)) {
            *error = "reopen: seconds from 1 to 3600";
            return false;
        }
        o.reopenSeconds = static_cast<int>(n);
    } else {
        *error = "unknown setting \"" + key + "\"";
        return false;
    }
    return true;
}

bool ApplyConfigText(Options& o, const std::string& text, std::string* error)
{
    std::stringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            *error = "line " + std::to_string(number) + ": not \"key = value\"";
            return false;
        }
        std::string why;
        if (!ApplySetting(o, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)), &why)) {
            *error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
    }
    return true;
}

bool ParseCommandLine(int argc, const char* const* argv, Options& o, std::string* error)
{
    // The config file first, wherever --config stands.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--config") {
            o.config = argv[i + 1];
            std::string text, why;
            if (!ReadFile(o.config, &text)) {
                *error = "cannot read the config file " + o.config;
                return false;
            }
            if (!ApplyConfigText(o, text, &why)) {
                *error = o.config + ": " + why;
                return false;
            }
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--check-config") {
            o.checkConfig = true;
        } else if (a.compare(0, 2, "--") == 0 && i + 1 < argc) {
            const std::string key = a.substr(2);
            if (key == "config") {
                ++i;
                continue;
            }
            if (!ApplySetting(o, key, argv[++i], error))
                return false;
        } else {
            *error = "unknown or incomplete option \"" + a + "\"";
            return false;
        }
    }
    return true;
}

std::string Describe(const Options& o)
{
    std::string s;
    s += "device = " + (o.device.empty() ? std::string("(embedded vorlan-sim)") : o.device) + "\n";
    s += "stations = " + o.stations + "\n";
    s += "modbus = " + o.modbus.host + ":" + std::to_string(o.modbus.port) + "\n";
    s += "mqtt = " + (o.mqttOn ? o.mqtt.host + ":" + std::to_string(o.mqtt.port) : std::string("(off)")) + "\n";
    s += "topic = " + o.topic + "\n";
    s += "mqtt-cafile = " + (o.mqttCafile.empty() ? std::string("(no TLS)") : o.mqttCafile) + "\n";
    s += "mqtt-credentials = " +
         (o.mqttCredentials.empty() ? std::string("(environment, if set)") : o.mqttCredentials) + "\n";
    s += "mqtt-keepalive = " + std::to_string(o.mqttKeepalive) + "\n";
    s += "reopen = " + std::to_string(o.reopenSeconds) + "\n";
    return s;
}

bool LoadCredentials(const Options& o, Credentials* c, std::string* error)
{
    if (o.mqttCredentials.empty()) {
        const char* u = std::getenv("VORLAN_MQTT_USERNAME");
        const char* p = std::getenv("VORLAN_MQTT_PASSWORD");
        c->username = u ? u : "";
        c->password = p ? p : "";
        return true;
    }
    std::string text;
    if (!ReadFile(o.mqttCredentials, &text)) {
        *error = "cannot read the credentials file " + o.mqttCredentials;
        return false;
    }
    std::stringstream in(text);
    std::string line;
    bool settings = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, 9, "username=") == 0)
            c->username = line.substr(9);
        else if (line.compare(0, 9, "password=") == 0)
            c->password = line.substr(9);
        const std::string t = Trim(line);
        if (!t.empty() && t[0] != '#')
            settings = true;
    }
    // A service instance always has a credentials file (systemd refuses to
    // start on a missing one): one of comments alone means no login.
    if (!settings)
        return true;
    if (c->username.empty()) {
        *error = "the credentials file " + o.mqttCredentials + " has no username= line";
        return false;
    }
    return true;
}

}  // namespace vorlan::gateway
