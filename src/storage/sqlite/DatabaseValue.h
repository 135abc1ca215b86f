#pragma once

// A value bound to a statement parameter or read from a result column: NULL, a 64-bit integer, a
// 64-bit floating-point number or a text. Blobs are neither written nor read by the program.

#include <cstdint>
#include <string>
#include <variant>

namespace tavelmoor::sqlite {

class DatabaseValue {
public:
    using Storage = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

    DatabaseValue() : storage_(nullptr) {} // NULL
    DatabaseValue(std::nullptr_t) : storage_(nullptr) {}
    DatabaseValue(std::int64_t value) : storage_(value) {}
    DatabaseValue(int value) : storage_(static_cast<std::int64_t>(value)) {}
    DatabaseValue(double value) : storage_(value) {}
    DatabaseValue(std::string value) : storage_(std::move(value)) {}
    DatabaseValue(const char* value) : storage_(std::string(value)) {}

    bool isNull() const { return std::holds_alternative<std::nullptr_t>(storage_); }
    const Storage& storage() const { return storage_; }

    bool operator==(const DatabaseValue&) const = default;

private:
    Storage storage_;
};

} // namespace tavelmoor::sqlite
