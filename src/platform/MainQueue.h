#pragma once

// Work for a later turn of the main loop. The asynchronous message handlers run their bodies here,
// so a body never runs inside the call that scheduled it.

#include <functional>

namespace tavelmoor::mainQueue {

// Schedules `work` to run once on the main loop's thread, in a later turn than the current one.
void post(std::function<void()> work);

// The same, for work that a page is waiting on, such as a message's reply: it runs ahead of the loop's
// other sources (input, drawing, the view's own traffic), and the turn that runs it looks at none of
// them, so it costs the least that a later turn can. Work posted so keeps its order.
void postAhead(std::function<void()> work);

// Runs main-loop turns until nothing is pending. For programs without a running loop (tests,
// benchmarks), which call it from the main thread.
void drain();

} // namespace tavelmoor::mainQueue
