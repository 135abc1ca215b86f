#include "platform/MainQueue.h"

#include "platform/CallbackGuard.h"

#include <glib.h>

#include <memory>

namespace tavelmoor::mainQueue {

namespace {

gboolean runOnce(gpointer data) {
    auto* work = static_cast<std::function<void()>*>(data);
    guardedCallback("Work of the main queue", *work);
    return G_SOURCE_REMOVE;
}

void destroyWork(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

} // namespace

void post(std::function<void()> work) {
    // An idle source on the default context: unlike g_main_context_invoke, it never runs at once,
    // even when called from the main thread.
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    g_idle_add_full(G_PRIORITY_DEFAULT, runOnce, owned.release(), destroyWork);
}

void drain() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

} // namespace tavelmoor::mainQueue
