/*
 * Both edge conversions are one recursive rebuild that swaps one leaf kind for another and copies
 * every other value as it is.
 */
#include "bridge/MessageValue.h"

namespace tavelmoor {

namespace {

// Rebuilds `value` with every leaf of kind `From` replaced by `To`, through arrays and dictionaries.
template <typename From, typename To>
MessageValue replaceLeaves(const MessageValue& value) {
    // The leaf test comes before any container test. For example, going from Absent to Null, [1,
    // absent] becomes [1, null].
    if (std::holds_alternative<From>(value.storage())) {
        return MessageValue(To{});
    }
    if (value.isArray()) {
        MessageValue::Array converted;
        converted.reserve(value.asArray().size());
        for (const auto& element : value.asArray()) {
            converted.push_back(replaceLeaves<From, To>(element));
        }
        return converted;
    }
    if (value.isDictionary()) {
        MessageValue::Dictionary converted;
        for (const auto& [key, element] : value.asDictionary()) {
            converted.emplace(key, replaceLeaves<From, To>(element));
        }
        return converted;
    }
    // Leaves of other kinds are returned as copies.
    return value;
}

} // namespace

MessageValue toMessageValue(const MessageValue& value) {
    return replaceLeaves<MessageValue::Absent, MessageValue::Null>(value);
}

MessageValue fromMessageValue(const MessageValue& value) {
    return replaceLeaves<MessageValue::Null, MessageValue::Absent>(value);
}

} // namespace tavelmoor
