#pragma once
// Test side of the bus simulator: its COM port and its TCP control channel
// (VORLAN_SIM_CONTROL, set by scripts/with-sim).
#include <string>
#include <vector>

namespace simctl {

// The simulator's control port, or 0 when the test runs without one.
int ControlPort();

// Sends one command; returns the reply lines before the final "ok".
// A reply of "error: ..." or a broken channel fails the calling test.
std::vector<std::string> Command(const std::string& command);

// The value of key=value in a "state N" reply line ("" when absent).
std::string Field(const std::string& stateLine, const std::string& key);

}  // namespace simctl
