#pragma once

// The edge where C code calls ours: GLib's main loop, GIO's and libsoup's completions, WebKit's and
// GTK's signals. An exception must never unwind into that code (it cannot pass through C frames, and
// would end the process), so every such callback runs its body through `guardedCallback`: a throw is
// logged once, here, and the callback then ends its own work in the one way it still can (answers its
// request with an error, fails its message), instead of leaving it open.

#include <utility>

namespace tavelmoor {

namespace callbackGuard {
// Logs the exception being handled, naming the callback it escaped from. Never throws.
void logEscaped(const char* callback) noexcept;
} // namespace callbackGuard

// Runs `body`; when it throws, logs it and runs `onThrow` (guarded the same way). Returns whether `body`
// ran to its end.
template <typename Body, typename OnThrow>
bool guardedCallback(const char* callback, Body&& body, OnThrow&& onThrow) noexcept {
    try {
        std::forward<Body>(body)();
        return true;
    } catch (...) {
        callbackGuard::logEscaped(callback);
    }
    try {
        std::forward<OnThrow>(onThrow)();
    } catch (...) {
        callbackGuard::logEscaped(callback);
    }
    return false;
}

template <typename Body>
bool guardedCallback(const char* callback, Body&& body) noexcept {
    return guardedCallback(callback, std::forward<Body>(body), [] {});
}

} // namespace tavelmoor
