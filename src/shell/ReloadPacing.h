#pragma once

// When a window loads the app's page again after the page's process ended: at once after an ending
// that came long after the last load, later and later while endings keep coming soon after each load,
// so that a page that ends its process on every load never keeps the program busy reloading it.

#include <algorithm>
#include <chrono>

namespace tavelmoor {

class ReloadPacing {
public:
    using Clock = std::chrono::steady_clock;

    // An ending this soon after a load counts as the page ending its process again.
    static constexpr std::chrono::seconds soon{10};
    static constexpr std::chrono::seconds longestWait{60};

    explicit ReloadPacing(Clock::time_point loaded) : lastLoad_(loaded) {}

    // The page's process ended at `now`: how long to wait before loading the page again.
    std::chrono::milliseconds delayAfterEnding(Clock::time_point now) {
        quickEndings_ = now - lastLoad_ < soon ? quickEndings_ + 1 : 0;
        if (quickEndings_ == 0) {
            return std::chrono::milliseconds(0);
        }
        const auto doubled = std::chrono::milliseconds(1000) * (1 << std::min(quickEndings_ - 1, 6));
        return std::min<std::chrono::milliseconds>(doubled, longestWait);
    }

    // The page was loaded again at `now`.
    void reloaded(Clock::time_point now) { lastLoad_ = now; }

private:
    Clock::time_point lastLoad_;
    int quickEndings_ = 0;
};

} // namespace tavelmoor
