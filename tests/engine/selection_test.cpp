#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "engine/Selection.h"

using namespace vorlan::engine;

using selection::PollMaskFromBoxes;

namespace {

std::uint64_t Bit(int n) { return std::uint64_t{1} << n; }

// Sixty-four check boxes with the given stations checked.
std::vector<std::optional<bool>> Boxes(std::initializer_list<int> checked)
{
    std::vector<std::optional<bool>> boxes(64, false);
    for (int n : checked)
        boxes[n] = true;
    return boxes;
}

TEST(SelectionRule, EveryBitFollowsItsBoxWhateverTheOldMask)
{
    const struct {
        std::uint64_t oldMask;
        std::initializer_list<int> checked;
        std::uint64_t expected;
    } cases[] = {
        {0, {}, 0},
        {~std::uint64_t{0}, {}, 0},  // unchecking clears: the rule never starts from zero
        {0, {0, 31, 32, 63}, Bit(0) | Bit(31) | Bit(32) | Bit(63)},
        {Bit(3) | Bit(7) | Bit(40), {3, 7}, Bit(3) | Bit(7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "old " << c.oldMask << " expected " << c.expected);
        EXPECT_EQ(PollMaskFromBoxes(c.oldMask, Boxes(c.checked)), c.expected);
    }
    EXPECT_EQ(PollMaskFromBoxes(Bit(5), std::vector<std::optional<bool>>(64, true)), ~std::uint64_t{0});
}

TEST(SelectionRule, ControlsThatAreNoCheckBoxesKeepTheirBits)
{
    auto boxes = Boxes({2});
    boxes[9] = std::nullopt;   // not a check box: bit 9 as it was (set)
    boxes[10] = std::nullopt;  // not a check box: bit 10 as it was (clear)
    boxes[63] = std::nullopt;
    const std::uint64_t old = Bit(9) | Bit(11) | Bit(63);
    EXPECT_EQ(PollMaskFromBoxes(old, boxes), Bit(2) | Bit(9) | Bit(63));

    // Fewer than 64 controls: the missing ones count as no check box.
    EXPECT_EQ(PollMaskFromBoxes(Bit(1) | Bit(40), {true, false}), Bit(0) | Bit(40));
    // More than 64: the extra ones are not stations.
    std::vector<std::optional<bool>> extra(70, true);
    EXPECT_EQ(PollMaskFromBoxes(0, extra), ~std::uint64_t{0});
}

}  // namespace
