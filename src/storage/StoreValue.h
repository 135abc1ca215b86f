#pragma once

// A value that a store takes or gives: null, a Boolean, a 64-bit integer, a floating-point number or a
// text. A value made of other values (an array or a dictionary) is kept only as the kind it is: no
// column holds one, and a store only names that kind when it refuses it.
// Integers and floating-point numbers are kept apart, and so are Booleans and numbers.

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace tavelmoor {

class StoreValue {
public:
    struct Null {
        bool operator==(const Null&) const = default;
    };
    enum class Compound { array, dictionary };
    using Storage = std::variant<Null, bool, std::int64_t, double, std::string, Compound>;

    StoreValue() = default; // null
    StoreValue(Null) {}
    StoreValue(bool value) : storage_(value) {}
    StoreValue(std::int64_t value) : storage_(value) {}
    StoreValue(int value) : storage_(static_cast<std::int64_t>(value)) {}
    StoreValue(double value) : storage_(value) {}
    StoreValue(std::string value) : storage_(std::move(value)) {}
    StoreValue(const char* value) : storage_(std::string(value)) {}
    StoreValue(Compound kind) : storage_(kind) {}

    static StoreValue null() { return StoreValue(); }

    bool isNull() const { return std::holds_alternative<Null>(storage_); }
    bool isBool() const { return std::holds_alternative<bool>(storage_); }
    bool isInt() const { return std::holds_alternative<std::int64_t>(storage_); }
    bool isDouble() const { return std::holds_alternative<double>(storage_); }
    bool isString() const { return std::holds_alternative<std::string>(storage_); }
    bool isCompound() const { return std::holds_alternative<Compound>(storage_); }

    bool asBool() const { return std::get<bool>(storage_); }
    std::int64_t asInt() const { return std::get<std::int64_t>(storage_); }
    double asDouble() const { return std::get<double>(storage_); }
    const std::string& asString() const { return std::get<std::string>(storage_); }
    Compound asCompound() const { return std::get<Compound>(storage_); }

    const Storage& storage() const { return storage_; }

    bool operator==(const StoreValue&) const = default;

private:
    Storage storage_;
};

// Names (of columns, or of a cursor's keys) to values.
using NamedValues = std::map<std::string, StoreValue>;

} // namespace tavelmoor
