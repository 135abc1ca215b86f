#include "shell/WindowSize.h"

#include "platform/GRef.h"

#include <algorithm>

#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

namespace tavelmoor {

WindowSize windowSizeFor(std::optional<WindowSize> workArea) {
    if (!workArea || workArea->width <= 0 || workArea->height <= 0) {
        return preferredWindowSize;
    }
    return WindowSize{std::min(preferredWindowSize.width, workArea->width),
                      std::min(preferredWindowSize.height, workArea->height)};
}

std::optional<WindowSize> workAreaOf(GdkDisplay* display) {
    if (display == nullptr) {
        return std::nullopt;
    }
    GdkRectangle area{};
#ifdef GDK_WINDOWING_X11
    // On X11 the window manager places a new window on the primary monitor and publishes the area
    // that its panels leave free.
    if (GDK_IS_X11_DISPLAY(display)) {
        if (GdkMonitor* primary = gdk_x11_display_get_primary_monitor(display)) {
            gdk_x11_monitor_get_workarea(primary, &area);
            return WindowSize{area.width, area.height};
        }
    }
#endif
    // Elsewhere the compositor places windows and keeps its panels out of their way: the first
    // monitor's size is the bound.
    GListModel* monitors = gdk_display_get_monitors(display);
    if (g_list_model_get_n_items(monitors) == 0) {
        return std::nullopt;
    }
    const auto monitor = GObjectRef<GdkMonitor>::adopt(GDK_MONITOR(g_list_model_get_item(monitors, 0)));
    gdk_monitor_get_geometry(monitor.get(), &area);
    return WindowSize{area.width, area.height};
}

} // namespace tavelmoor
