#pragma once
// The one station map the gateway's fronts serve: the station image as
// Modbus tables and as MQTT topics, and the writes that come back. The
// conversions are plain functions; StationMap holds the image between the
// line (which refreshes it after each exchange) and the fronts (which read it
// and write through it from their own threads).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/BusState.h"

namespace vorlan::gateway {

constexpr std::size_t kLcdChars = 40;

// Input register 1.
enum class StationState : std::uint16_t { NotPolled = 0, Answering = 1, NoAnswer = 2, Rejected = 3 };
const char* StateName(StationState s);

struct StationImage {
    bool polled = false;
    bool everAnswered = false;
    StationState state = StationState::NotPolled;
    std::uint8_t input = 0;
    std::uint8_t output = 0;
    std::string lcd = std::string(kLcdChars, ' ');
    std::uint32_t exchanges = 0;
    std::uint32_t accepted = 0;
    std::uint32_t rejected = 0;
};

// Modbus tables of one unit.
constexpr int kCoils = 8;
constexpr int kDiscreteInputs = 8;
constexpr int kHoldingRegisters = 1 + kLcdChars / 2;
constexpr int kInputRegisters = 5;

namespace mb {
constexpr std::uint8_t kIllegalFunction = 0x01;
constexpr std::uint8_t kIllegalDataAddress = 0x02;
constexpr std::uint8_t kIllegalDataValue = 0x03;
constexpr std::uint8_t kGatewayPathUnavailable = 0x0A;
constexpr std::uint8_t kGatewayTargetFailed = 0x0B;
}  // namespace mb

// Unit identifier N (1..64) is station N-1; anything else is no station.
inline int StationOfUnit(int unit) { return unit >= 1 && unit <= engine::kStationCount ? unit - 1 : -1; }

// What a request changes in the station image.
struct Writes {
    std::optional<std::uint8_t> output;
    std::optional<std::string> lcd;
};

// Answers one Modbus request PDU (function code and data) for a station
// whose image is `image` (null: the unit is no polled station). Returns the
// reply PDU, an exception reply, or an empty vector when the request is not
// even a function code (the connection should close). Writes are returned in
// *writes, applied to nothing.
std::vector<std::uint8_t> ServeModbus(const StationImage* image, const std::uint8_t* pdu, std::size_t size,
                                      Writes* writes);

// MQTT: topics under the line's base ("vorlan/a").
std::string StationTopic(const std::string& base, int station, const std::string& leaf);
// The retained state of a station: (leaf, payload) pairs.
std::vector<std::pair<std::string, std::string>> StationPayloads(const StationImage& image);

enum class CommandKind { None, OutputsSet, LcdSet };
struct CommandTopic {
    CommandKind command = CommandKind::None;
    int station = -1;
};
// "<base>/station/<n>/outputs/set" or ".../lcd/set"; anything else is None.
CommandTopic ParseCommandTopic(const std::string& base, const std::string& topic);

// Longest command payload taken.
constexpr std::size_t kCommandPayloadLimit = 1024;
// outputs/set: a byte in decimal (or 0x..), or {"O3":1,"O0":0} changing those
// bits of `current`. Returns the new byte, or nothing with *why set.
std::optional<std::uint8_t> ParseOutputsCommand(const std::string& payload, std::uint8_t current, std::string* why);
// lcd/set: the text as sent, at most kCommandPayloadLimit bytes.
std::optional<std::string> ParseLcdCommand(const std::string& payload, std::string* why);

// The image, shared by the line and the fronts.
class StationMap {
public:
    // Writes go to the engine's station image as automation calls make them.
    StationMap(engine::BusState& state, std::uint64_t polledMask);

    // Line side (the engine's window thread): takes the tallies, inputs and
    // outputs into the image; returns the mask of stations whose image changed.
    std::uint64_t Refresh();
    // Line side: the line went up or down.
    void SetLineUp(bool up);
    bool LineUp() const;

    StationImage Get(int station) const;
    std::uint64_t PolledMask() const { return polled_; }

    // Fronts: one Modbus request for `unit`; the reply PDU (empty: close).
    std::vector<std::uint8_t> ServeModbus(int unit, const std::uint8_t* pdu, std::size_t size);
    // Fronts: an outputs/set or lcd/set payload for the station, parsed
    // against its image as it is (no other front's write comes between).
    // False, with *why, when it is refused.
    bool OutputsCommand(int station, const std::string& payload, std::string* why);
    bool LcdCommand(int station, const std::string& payload, std::string* why);

    // Called (on the thread that made the change) with each station whose
    // image changed; set before the fronts start.
    std::function<void(int station)> OnChange;

private:
    void Apply(int station, const Writes& w);
    // Parses a command against the station's image under the lock and applies it.
    bool RunCommand(int station, std::string* why, const std::function<bool(const StationImage&, Writes&)>& parse);

    engine::BusState& state_;
    const std::uint64_t polled_;
    mutable std::mutex m_;
    StationImage images_[engine::kStationCount];
    bool lineUp_ = false;
};

}  // namespace vorlan::gateway
