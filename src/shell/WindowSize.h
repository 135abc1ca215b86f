#pragma once

// The size a new window opens at: large enough to work in, and never larger than the part of the
// monitor that windows may use (panels and docks left out).

#include <gtk/gtk.h>

#include <optional>

namespace tavelmoor {

struct WindowSize {
    int width = 0;
    int height = 0;

    bool operator==(const WindowSize&) const = default;
};

// The size we ask for when the monitor has room for it.
inline constexpr WindowSize preferredWindowSize{1200, 800};

// The preferred size, cut down to `workArea` on each side that does not fit; the preferred size
// itself when the work area is unknown.
WindowSize windowSizeFor(std::optional<WindowSize> workArea);

// The work area of the monitor that a new window of `display` appears on, when there is one.
std::optional<WindowSize> workAreaOf(GdkDisplay* display);

} // namespace tavelmoor
