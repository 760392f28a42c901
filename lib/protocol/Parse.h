#pragma once
// The values that the programs' command lines and configuration files share:
// numbers, station lists and network endpoints. One parser each, so that a
// list one program accepts, another it hands it to accepts too.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlan::protocol {

// Decimal or 0x.. hexadecimal, within [0, max].
std::optional<long> ParseNumber(const std::string& text, long max);

// "0-3,5,63" -> the stations in the order given; spaces around items and
// around the dash are allowed ("0-3, 7"). Empty text is the empty list.
// nullopt on a malformed item, a number outside 0..63 or a range that runs
// backwards.
std::optional<std::vector<int>> ParseStationList(const std::string& text);
// The stations as a 64-bit mask (bit n: station n), and back as a list
// that ParseStationList reads ("0-3,7").
std::uint64_t StationMask(const std::vector<int>& stations);
std::string StationListText(std::uint64_t mask);

struct Endpoint {
    std::string host;
    int port = 0;
};
// "HOST:PORT" or "[V6]:PORT", PORT decimal 0..65535.
std::optional<Endpoint> ParseEndpoint(const std::string& text);

}  // namespace vorlan::protocol
