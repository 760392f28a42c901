#pragma once
// The gateway's settings: command-line options and the config file, which
// takes the same keys without the leading "--".
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/Parse.h"

namespace vorlan::gateway {

struct Options {
    std::string device;                 // empty: the embedded simulator
    std::string stations = "0-7";       // as protocol::StationListText writes the mask
    std::uint64_t mask = 0xFF;
    protocol::Endpoint modbus{"127.0.0.1", 1502};
    bool mqttOn = false;
    protocol::Endpoint mqtt;
    std::string topic = "vorlan/line";
    std::string mqttCafile;
    std::string mqttCredentials;        // file of "username=" and "password=" lines
    int mqttKeepalive = 30;             // seconds
    int reopenSeconds = 3;
    std::string config;
    bool checkConfig = false;
    bool help = false;
    bool version = false;
};

// One setting by its key ("device", "modbus" ...); false with *error.
bool ApplySetting(Options& o, const std::string& key, const std::string& value, std::string* error);
// The config file's text: "key = value" lines, '#' comments, blank lines.
bool ApplyConfigText(Options& o, const std::string& text, std::string* error);
// The command line; a --config file is read first, so options given on the
// command line win over its keys.
bool ParseCommandLine(int argc, const char* const* argv, Options& o, std::string* error);

// The effective settings, one "key = value" line each (what --check-config prints).
std::string Describe(const Options& o);

// Credentials for the broker: the file (if set), else VORLAN_MQTT_USERNAME and
// VORLAN_MQTT_PASSWORD from the environment. A file of blank lines and '#'
// comments alone means no login. False with *error on an unreadable file or
// one with other lines but no username=.
struct Credentials {
    std::string username;
    std::string password;
    bool Any() const { return !username.empty(); }
};
bool LoadCredentials(const Options& o, Credentials* c, std::string* error);

extern const char kUsage[];

}  // namespace vorlan::gateway
