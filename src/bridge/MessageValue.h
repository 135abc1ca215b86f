#pragma once

// A value that crosses between the page and the native side, and the two conversions at the edge.
//
// Inside the native side a value may also be absent (a NULL column, an unset preference). The page
// never sees an absent value: toMessageValue turns every absent into null before a reply leaves.
// Integers and floating-point numbers are kept apart, and so are Booleans and numbers.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace tavelmoor {

class MessageValue {
public:
    struct Absent {
        bool operator==(const Absent&) const = default;
    };
    struct Null {
        bool operator==(const Null&) const = default;
    };
    using Array = std::vector<MessageValue>;
    using Dictionary = std::map<std::string, MessageValue>;
    using Storage = std::variant<Absent, Null, bool, std::int64_t, double, std::string, Array, Dictionary>;

    MessageValue() = default; // absent
    MessageValue(Absent) {}
    MessageValue(Null) : storage_(Null{}) {}
    MessageValue(bool value) : storage_(value) {}
    MessageValue(std::int64_t value) : storage_(value) {}
    MessageValue(int value) : storage_(static_cast<std::int64_t>(value)) {}
    MessageValue(double value) : storage_(value) {}
    MessageValue(std::string value) : storage_(std::move(value)) {}
    MessageValue(const char* value) : storage_(std::string(value)) {}
    MessageValue(Array value) : storage_(std::move(value)) {}
    MessageValue(Dictionary value) : storage_(std::move(value)) {}

    static MessageValue null() { return MessageValue(Null{}); }

    bool isAbsent() const { return std::holds_alternative<Absent>(storage_); }
    bool isNull() const { return std::holds_alternative<Null>(storage_); }
    bool isBool() const { return std::holds_alternative<bool>(storage_); }
    bool isInt() const { return std::holds_alternative<std::int64_t>(storage_); }
    bool isDouble() const { return std::holds_alternative<double>(storage_); }
    bool isString() const { return std::holds_alternative<std::string>(storage_); }
    bool isArray() const { return std::holds_alternative<Array>(storage_); }
    bool isDictionary() const { return std::holds_alternative<Dictionary>(storage_); }

    bool asBool() const { return std::get<bool>(storage_); }
    std::int64_t asInt() const { return std::get<std::int64_t>(storage_); }
    double asDouble() const { return std::get<double>(storage_); }
    const std::string& asString() const { return std::get<std::string>(storage_); }
    const Array& asArray() const { return std::get<Array>(storage_); }
    const Dictionary& asDictionary() const { return std::get<Dictionary>(storage_); }

    const Storage& storage() const { return storage_; }

    bool operator==(const MessageValue&) const = default;

private:
    Storage storage_;
};

// A message body: string keys to values.
using MessageBody = MessageValue::Dictionary;

// Every absent value, at any depth, becomes null; everything else is kept.
MessageValue toMessageValue(const MessageValue& value);

// Every null, at any depth, becomes absent; a dictionary keeps a key whose value was null.
MessageValue fromMessageValue(const MessageValue& value);

} // namespace tavelmoor
