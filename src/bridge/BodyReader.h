#pragma once

// Reads the keys of a message body. Every key read must be present and of the kind read; a failed
// read throws Failure with a short text that names the key ("Missing key: key", "Expected a string:
// value"), which ends the message there with that error reply.

#include "bridge/MessageValue.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tavelmoor {

class BodyReader {
public:
    // Throws Failure when the body is not a dictionary with string keys.
    explicit BodyReader(const MessageValue& body);
    // The reader refers to the body, so the body must outlive it.
    explicit BodyReader(MessageValue&&) = delete;

    const std::string& string(const std::string& key) const;
    // A number whose value is a whole number within the 64-bit range.
    std::int64_t int64(const std::string& key) const;
    const MessageValue::Dictionary& dictionary(const std::string& key) const;
    // A string, or none for null; anything else fails.
    std::optional<std::string> optionalString(const std::string& key) const;
    // The value as it is, of any kind.
    const MessageValue& value(const std::string& key) const;

    const MessageValue::Dictionary& body() const { return body_; }

private:
    const MessageValue::Dictionary& body_;
};

} // namespace tavelmoor
