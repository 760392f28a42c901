#include "engine/Selection.h"

#include "engine/BusState.h"

namespace vorlan::engine {

namespace selection {

std::uint64_t PollMaskFromBoxes(std::uint64_t oldMask, const std::vector<std::optional<bool>>& boxStates)
{
    std::uint64_t mask = oldMask;
    for (int n = 0; n < kStationCount && n < static_cast<int>(boxStates.size()); ++n) {
        const auto& state = boxStates[n];
        if (!state)
            continue;
        const std::uint64_t bit = std::uint64_t{1} << n;
        mask = *state ? (mask | bit) : (mask & ~bit);
    }
    return mask;
}

}  // namespace selection

} // namespace vorlan::engine
