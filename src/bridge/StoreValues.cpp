/*
 * Converts between message values and store values by visiting the variant each one holds.
 * Incoming dictionaries become NamedValues entry by entry through toStoreValue. Outgoing rows
 * become dictionaries through messageValueOf, and a page becomes an array of those. Arrays and
 * dictionaries cross into a store only as their kind (StoreValue::Compound) and come back as empty
 * ones of that kind.
 */
#include "bridge/StoreValues.h"

#include <type_traits>

namespace tavelmoor {

namespace {

MessageValue messageValueOf(const StoreValue& value) {
    return std::visit(
        [](const auto& held) -> MessageValue {
            using Held = std::decay_t<decltype(held)>;
            // Store null maps back to message null, never to absent.
            if constexpr (std::is_same_v<Held, StoreValue::Null>) {
                return MessageValue::null();
            } else if constexpr (std::is_same_v<Held, StoreValue::Compound>) {
                // A store gives back only what a column holds; an empty one of the kind is all there is.
                return held == StoreValue::Compound::array ? MessageValue(MessageValue::Array{})
                                                           : MessageValue(MessageValue::Dictionary{});
            } else {
                // Every other alternative a store value holds is passed to the MessageValue
                // constructor as it stands.
                return MessageValue(held);
            }
        },
        value.storage());
}

} // namespace

StoreValue toStoreValue(const MessageValue& value) {
    return std::visit(
        [](const auto& held) -> StoreValue {
            using Held = std::decay_t<decltype(held)>;
            // Absent and null both become null, so a missing entry and an explicit null look the
            // same to a store.
            if constexpr (std::is_same_v<Held, MessageValue::Absent> || std::is_same_v<Held, MessageValue::Null>) {
                return StoreValue::null();
            } else if constexpr (std::is_same_v<Held, MessageValue::Array>) {
                // Only the kind survives: [1, 2] becomes Compound::array, and reading it back
                // gives [].
                return StoreValue::Compound::array;
            } else if constexpr (std::is_same_v<Held, MessageValue::Dictionary>) {
                return StoreValue::Compound::dictionary;
            } else {
                // Each remaining alternative is passed to the StoreValue constructor as it stands.
                return StoreValue(held);
            }
        },
        value.storage());
}

NamedValues toStoreValues(const MessageValue::Dictionary& values) {
    NamedValues converted;
    for (const auto& [name, value] : values) {
        // The end hint only helps when the source's order matches NamedValues' own; a wrong hint
        // still inserts correctly.
        converted.emplace_hint(converted.end(), name, toStoreValue(value));
    }
    return converted;
}

MessageValue::Dictionary toMessageDictionary(const RowDictionary& row) {
    MessageValue::Dictionary converted;
    for (const auto& [name, value] : row) {
        converted.emplace_hint(converted.end(), name, messageValueOf(value));
    }
    return converted;
}

MessageValue::Array toMessageArray(const std::vector<RowDictionary>& rows) {
    MessageValue::Array array;
    // Reserved once, so appending each row never reallocates.
    array.reserve(rows.size());
    for (const auto& row : rows) {
        array.emplace_back(toMessageDictionary(row));
    }
    return array;
}

} // namespace tavelmoor
