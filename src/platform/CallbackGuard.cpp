/*
 * Logs the exception in flight as a GLib warning under the callback's name.
 */
#include "platform/CallbackGuard.h"

#include <glib.h>

#include <exception>

namespace tavelmoor::callbackGuard {

void logEscaped(const char* callback) noexcept {
    try {
        // Rethrows the active exception to learn its type, so it needs one in flight.
        throw;
    } catch (const std::exception& error) {
        g_warning("%s failed: %s", callback, error.what());
    } catch (...) {
        g_warning("%s failed with an exception that is not an error.", callback);
    }
}

} // namespace tavelmoor::callbackGuard
