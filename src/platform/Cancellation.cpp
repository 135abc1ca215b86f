#include "platform/Cancellation.h"

#include <utility>

namespace tavelmoor {

void Cancellation::cancel() {
    if (cancelled_) {
        return;
    }
    cancelled_ = true;
    // An action may register another one: that one runs at once, since this is cancelled by then.
    auto actions = std::exchange(actions_, {});
    for (auto& action : actions) {
        action();
    }
}

void Cancellation::onCancel(std::function<void()> action) {
    if (cancelled_) {
        action();
        return;
    }
    actions_.push_back(std::move(action));
}

} // namespace tavelmoor
