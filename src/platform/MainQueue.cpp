#include "platform/MainQueue.h"

#include "platform/CallbackBox.h"
#include "platform/GRef.h"

#include <glib.h>

#include <utility>

namespace tavelmoor::mainQueue {

namespace {

void postAt(gint priority, std::function<void()> work) {
    // An idle source on the default context: unlike g_main_context_invoke, it never runs at once,
    // even when called from the main thread.
    const auto source = GRef<GSource, g_source_ref, g_source_unref>::adopt(g_idle_source_new());
    g_source_set_priority(source.get(), priority);
    setGuardedCallback(
        source.get(), "Work of the main queue",
        [work = std::move(work)]() -> gboolean {
            work();
            return G_SOURCE_REMOVE;
        },
        []() -> gboolean { return G_SOURCE_REMOVE; });
    // Attached, the context holds the source until it has run; our reference goes with `source`.
    g_source_attach(source.get(), nullptr);
}

} // namespace

void post(std::function<void()> work) {
    postAt(G_PRIORITY_DEFAULT, std::move(work));
}

void postAhead(std::function<void()> work) {
    // A ready source of a higher priority than any other keeps the loop from preparing, polling or
    // checking the others in that turn: the X server's events, for one, cost a system call to look at.
    postAt(G_PRIORITY_HIGH, std::move(work));
}

void drain() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

} // namespace tavelmoor::mainQueue
