#include "shell/WindowSize.h"

#include <gtest/gtest.h>

namespace tavelmoor {
namespace {

TEST(WindowSizeTest, ThePreferredSizeIsCutToTheWorkArea) {
    struct Case {
        std::optional<WindowSize> workArea;
        WindowSize expected;
    };
    const Case cases[] = {
        {std::nullopt, {1200, 800}},      // no monitor known
        {WindowSize{0, 0}, {1200, 800}},  // a monitor that reports no area
        {WindowSize{2560, 1400}, {1200, 800}},
        {WindowSize{1200, 800}, {1200, 800}},
        {WindowSize{1024, 740}, {1024, 740}},
        {WindowSize{1366, 700}, {1200, 700}}, // a laptop screen less its panel
        {WindowSize{800, 1280}, {800, 800}},  // a monitor turned upright
    };
    for (const Case& c : cases) {
        const WindowSize size = windowSizeFor(c.workArea);
        EXPECT_EQ(size, c.expected) << (c.workArea ? c.workArea->width : -1) << "x"
                                    << (c.workArea ? c.workArea->height : -1);
    }
}

} // namespace
} // namespace tavelmoor
