#pragma once

// The 64-bit integer that a number stands for exactly, if it does: a whole number within the range of
// a signed 64-bit integer.

#include <cmath>
#include <cstdint>
#include <optional>

namespace tavelmoor {

inline std::optional<std::int64_t> exactInt64(double number) {
    // 2^63 itself is out of range; every whole double below it converts exactly.
    constexpr double limit = 9223372036854775808.0;
    if (std::isfinite(number) && std::trunc(number) == number && number >= -limit && number < limit) {
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

// The same for a value that keeps integers and floating-point numbers apart (isInt/asInt,
// isDouble/asDouble): its integer, or its floating-point number read as above; none for any other kind.
template <typename Value>
std::optional<std::int64_t> wholeNumber(const Value& value) {
    if (value.isInt()) {
        return value.asInt();
    }
    if (value.isDouble()) {
        return exactInt64(value.asDouble());
    }
    return std::nullopt;
}

} // namespace tavelmoor
