#pragma once

// Waiting on the main loop in tests that have no window: the loop turns until a condition holds.

#include <glib.h>

#include <chrono>
#include <functional>

namespace tavelmoor::testing {

// Runs the main loop until `done` holds; false when a deadline that only a stuck run reaches passed first.
inline bool loopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Wakes the loop now and then, so that the deadline is looked at even when nothing else happens.
    const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(tick);
    return done();
}

} // namespace tavelmoor::testing
