/*
 * Tests the guarded wrappers for signal handlers, main-loop sources and async completions, each
 * given a body and a callable that runs when the body throws. A shared token moved into each
 * body's captures, watched through a weak pointer, shows when the box holding the body has been
 * freed. Each test drives GLib and checks how often the body ran, whether the throw path ran, and
 * whether the box is gone.
 */
#include "platform/CallbackBox.h"
#include "platform/GRef.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace tavelmoor::testing {
namespace {

// A value that the boxed callables hold: it is gone once the C side has freed their box.
struct Held {
    std::shared_ptr<int> token = std::make_shared<int>(0);
    // Declared after token, so it is initialized from the already made pointer and still tracks it
    // after the move.
    std::weak_ptr<int> watch = token;
};

TEST(CallbackBoxTest, ASignalHandlerThatThrowsEndsItsWorkAndStaysConnectedUntilTheObjectGoes) {
    auto cancellable = GObjectRef<GCancellable>::adopt(g_cancellable_new());
    Held held;
    int ran = 0;
    GCancellable* endedFor = nullptr;
    connectGuarded<void(GCancellable*)>(
        cancellable.get(), "cancelled", "A test's handler",
        [&ran, token = std::move(held.token)](GCancellable*) {
            // Only the first call throws, so the second cancellation checks that the handler
            // stayed connected and that onThrow stays silent.
            if (++ran == 1) {
                throw std::runtime_error("the first cancellation fails");
            }
        },
        [&endedFor](GCancellable* cancelled) { endedFor = cancelled; });

    g_cancellable_cancel(cancellable.get());
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(endedFor, cancellable.get());

    endedFor = nullptr;
    // Cancelling an already cancelled object emits nothing, so the reset is needed for a second
    // emission.
    g_cancellable_reset(cancellable.get());
    g_cancellable_cancel(cancellable.get());
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(endedFor, nullptr);

    EXPECT_FALSE(held.watch.expired());
    // Dropping the only reference finalizes the object, which frees the handler's box.
    cancellable.reset();
    EXPECT_TRUE(held.watch.expired());
}

// What the source does next is what onThrow says when the body throws: here, to run no more.
TEST(CallbackBoxTest, ASourceWhoseBodyThrowsTakesItsResultFromOnThrow) {
    GMainContext* context = g_main_context_new();
    GSource* source = g_idle_source_new();
    Held held;
    int ran = 0;
    setGuardedCallback(
        source, "A test's source",
        [&ran, token = std::move(held.token)]() -> gboolean {
            ++ran;
            throw std::runtime_error("the source fails");
        },
        []() -> gboolean { return G_SOURCE_REMOVE; });
    g_source_attach(source, context);
    // After attach the context holds its own reference, so the source lives until G_SOURCE_REMOVE
    // from onThrow destroys it.
    g_source_unref(source);

    while (g_main_context_iteration(context, FALSE)) {
    }
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(held.watch.expired());
    g_main_context_unref(context);
}

TEST(CallbackBoxTest, AnAsyncCompletionRunsOnceAndIsFreedAfterItsCallWhetherOrNotItThrows) {
    for (const bool throws : {false, true}) {
        Held held;
        int ran = 0;
        bool ended = false;
        GuardedAsyncReady ready(
            "A test's completion",
            [&ran, throws, token = std::move(held.token)](GObject*, GAsyncResult* result) {
                ++ran;
                EXPECT_TRUE(g_task_propagate_boolean(G_TASK(result), nullptr));
                if (throws) {
                    throw std::runtime_error("the completion fails");
                }
            },
            [&ended] { ended = true; });
        // The box goes to the task as user data and is freed after its one call.
        GTask* task = g_task_new(nullptr, nullptr, ready.callback(), ready.release());
        g_task_return_boolean(task, TRUE);
        g_object_unref(task);

        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        EXPECT_EQ(ran, 1) << throws;
        EXPECT_EQ(ended, throws);
        EXPECT_TRUE(held.watch.expired()) << throws;
    }
}

} // namespace
} // namespace tavelmoor::testing
