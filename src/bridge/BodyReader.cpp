/*
 * Gives checked access to the keys of a dictionary message body. The constructor refuses any other
 * kind of body. value() finds a key and refuses one that is missing or absent. Each typed reader
 * starts from value() and then checks the kind, so every failed read throws a Failure that names
 * the key.
 */
#include "bridge/BodyReader.h"

#include "platform/Failure.h"
#include "platform/WholeNumber.h"

namespace tavelmoor {

namespace {

const MessageValue::Dictionary& asBody(const MessageValue& body) {
    if (!body.isDictionary()) {
        throw Failure("Expected a dictionary as the message body.");
    }
    return body.asDictionary();
}

} // namespace

BodyReader::BodyReader(const MessageValue& body) : body_(asBody(body)) {}

const MessageValue& BodyReader::value(const std::string& key) const {
    const auto found = body_.find(key);
    // A key stored with an absent value counts as missing, the same as a key that is not there.
    if (found == body_.end() || found->second.isAbsent()) {
        throw Failure("Missing key: " + key);
    }
    return found->second;
}

const std::string& BodyReader::string(const std::string& key) const {
    const MessageValue& found = value(key);
    if (!found.isString()) {
        throw Failure("Expected a string: " + key);
    }
    return found.asString();
}

std::int64_t BodyReader::int64(const std::string& key) const {
    // Whether the number is whole and in range is left to wholeNumber; its empty result becomes
    // the error below.
    const auto number = wholeNumber(value(key));
    if (!number) {
        throw Failure("Expected an integer: " + key);
    }
    return *number;
}

const MessageValue::Dictionary& BodyReader::dictionary(const std::string& key) const {
    const MessageValue& found = value(key);
    if (!found.isDictionary()) {
        throw Failure("Expected a dictionary: " + key);
    }
    return found.asDictionary();
}

std::optional<std::string> BodyReader::optionalString(const std::string& key) const {
    const MessageValue& found = value(key);
    // Null is tested before the kind, so a null that is present gives none, while a missing key
    // still throws inside value().
    if (found.isNull()) {
        return std::nullopt;
    }
    if (!found.isString()) {
        throw Failure("Expected a string or null: " + key);
    }
    return found.asString();
}

} // namespace tavelmoor
