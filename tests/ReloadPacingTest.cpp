#include "shell/ReloadPacing.h"

#include <gtest/gtest.h>

namespace tavelmoor {
namespace {

using namespace std::chrono_literals;

// A page whose process ends at once after every load is loaded again later and later, never in a
// tight loop; one that ends long after its load is loaded again at once.
TEST(ReloadPacingTest, EndingsSoonAfterEachLoadWaitLongerAndLongerUpToAMinute) {
    const auto start = ReloadPacing::Clock::now();
    ReloadPacing pacing(start);
    auto now = start + 1h;
    EXPECT_EQ(pacing.delayAfterEnding(now), 0ms);
    for (const auto expected : {1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s}) {
        pacing.reloaded(now);
        now += 2s;
        EXPECT_EQ(pacing.delayAfterEnding(now), expected);
    }
    pacing.reloaded(now);
    EXPECT_EQ(pacing.delayAfterEnding(now + ReloadPacing::soon), 0ms);
}

} // namespace
} // namespace tavelmoor
