#pragma once
// The station selection dialog's OK rule, without windows.
#include <cstdint>
#include <optional>
#include <vector>

namespace vorlan::engine {

namespace selection {

// boxStates[n]: the check state of the dialog's child control n, or none when
// that control is not a check box (or there is no control n). Bit n of the
// result follows a check box's state; without one it keeps oldMask's bit n.
// Entries past 63 are ignored.
std::uint64_t PollMaskFromBoxes(std::uint64_t oldMask, const std::vector<std::optional<bool>>& boxStates);

}  // namespace selection

} // namespace vorlan::engine
