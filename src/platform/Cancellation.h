#pragma once

// A request's "never mind": whoever waits for a piece of asynchronous work can give it up, for
// instance because the window that asked has closed. The work registers what stops it (aborting a
// network read, dropping a result); once cancelled, its completion is not called. Main thread only.

#include <functional>
#include <vector>

namespace tavelmoor {

class Cancellation {
public:
    Cancellation() = default;
    Cancellation(const Cancellation&) = delete;
    Cancellation& operator=(const Cancellation&) = delete;

    bool isCancelled() const { return cancelled_; }

    // Runs every registered action once, in the order registered; later calls do nothing.
    void cancel();

    // Registers `action` to run when this is cancelled; runs it at once when that has happened already.
    void onCancel(std::function<void()> action);

private:
    bool cancelled_ = false;
    std::vector<std::function<void()>> actions_;
};

} // namespace tavelmoor
