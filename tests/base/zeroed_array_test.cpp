#include "base/zeroed_array.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <utility>

namespace lc {
namespace {

struct Slot {
    std::int64_t id;
    std::uint32_t pos;
};

// Every element starts as zero bytes; copies are independent, moves and clears leave an empty
// array behind.
TEST(ZeroedArray, StartsZeroAndCopiesAreIndependent) {
    ZeroedArray<Slot> a(1000);
    ASSERT_EQ(a.size(), 1000u);
    for (const Slot& s : a)
        ASSERT_TRUE(s.id == 0 && s.pos == 0);
    a[999] = {-5, 7};
    ZeroedArray<Slot> copy(a);
    copy[999].pos = 8;
    EXPECT_EQ(a[999].pos, 7u);
    EXPECT_EQ(copy[999].id, -5);

    ZeroedArray<Slot> moved(std::move(a));
    EXPECT_EQ(moved[999].pos, 7u);
    EXPECT_EQ(a.size(), 0u); // NOLINT(bugprone-use-after-move): a moved-from array is empty
    moved.clear();
    EXPECT_EQ(moved.size(), 0u);
    EXPECT_EQ(moved.begin(), moved.end());
    EXPECT_EQ(ZeroedArray<Slot>(0).size(), 0u);
}

} // namespace
} // namespace lc
