#pragma once

// The end of an operation that may fail and reports it later or elsewhere (from a callback, from
// another thread): its value, or the Failure that took its place.

#include "platform/Failure.h"

#include <utility>
#include <variant>

namespace tavelmoor {

template <typename T>
class Outcome {
public:
    Outcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Outcome(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    // The value of `work`, or the Failure it threw; any other exception goes on to the caller.
    template <typename Work>
    static Outcome of(Work&& work) {
        try {
            return Outcome(std::forward<Work>(work)());
        } catch (const Failure& failure) {
            return Outcome(failure);
        }
    }

    bool succeeded() const { return state_.index() == 0; }
    T& value() { return std::get<0>(state_); }
    const Failure& failure() const { return std::get<1>(state_); }

private:
    std::variant<T, Failure> state_;
};

} // namespace tavelmoor
