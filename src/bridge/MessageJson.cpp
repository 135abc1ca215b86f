/*
 * Converts between JSON text and MessageValue using nlohmann::json. Parsing runs without
 * exceptions, and the parsed tree is walked recursively into a MessageValue. A depth count along
 * the way refuses bodies that are nested too deeply. Writing walks the variant back into JSON,
 * with absent and null both becoming JSON null, and then dumps it compactly.
 */
#include "bridge/MessageJson.h"

#include "platform/Failure.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace tavelmoor {

namespace {

// Deeper than any body that the page really sends, and shallow enough that following it down the
// stack (here, and in every copy and conversion of the value) can never overflow it.
constexpr int deepestNesting = 1000;

// Depth is 1 for the top value and grows by one for each array or object level. A value reached at
// the 1001st level throws, while 1000 levels pass.
MessageValue fromJson(const nlohmann::json& json, int depth = 1) {
    if (depth > deepestNesting) {
        throw Failure("The message body is nested too deeply.");
    }
    switch (json.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
        return MessageValue::null();
    case nlohmann::json::value_t::boolean:
        return json.get<bool>();
    case nlohmann::json::value_t::number_integer:
        return json.get<std::int64_t>();
    case nlohmann::json::value_t::number_unsigned: {
        const auto number = json.get<std::uint64_t>();
        // Unsigned values up to the int64 maximum become integers. Larger ones, such as 2^64 - 1,
        // can only be kept as doubles and lose precision.
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(number);
        }
        return static_cast<double>(number);
    }
    case nlohmann::json::value_t::number_float:
        return json.get<double>();
    case nlohmann::json::value_t::string:
        return json.get<std::string>();
    case nlohmann::json::value_t::array: {
        MessageValue::Array array;
        array.reserve(json.size());
        for (const auto& element : json) {
            array.push_back(fromJson(element, depth + 1));
        }
        return array;
    }
    case nlohmann::json::value_t::object: {
        MessageValue::Dictionary dictionary;
        for (const auto& [key, element] : json.items()) {
            dictionary.emplace(key, fromJson(element, depth + 1));
        }
        return dictionary;
    }
    // JSON text never parses into a binary value, so this case falls through to the throw below.
    case nlohmann::json::value_t::binary:
        break;
    }
    throw Failure("Unsupported value in the message.");
}

nlohmann::json toJson(const MessageValue& value) {
    return std::visit(
        [](const auto& held) -> nlohmann::json {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, MessageValue::Absent> || std::is_same_v<Held, MessageValue::Null>) {
                return nullptr;
            } else if constexpr (std::is_same_v<Held, MessageValue::Array>) {
                auto array = nlohmann::json::array();
                for (const auto& element : held) {
                    array.push_back(toJson(element));
                }
                return array;
            } else if constexpr (std::is_same_v<Held, MessageValue::Dictionary>) {
                auto object = nlohmann::json::object();
                for (const auto& [key, element] : held) {
                    object[key] = toJson(element);
                }
                return object;
            } else {
                return held;
            }
        },
        value.storage());
}

} // namespace

MessageValue messageValueFromJson(std::string_view json) {
    // With allow_exceptions set to false, bad text yields a discarded value instead of throwing,
    // and that value is turned into the Failure here.
    const auto parsed = nlohmann::json::parse(json, nullptr, false);
    if (parsed.is_discarded()) {
        throw Failure("The message body is not valid JSON.");
    }
    return fromJson(parsed);
}

std::string messageValueToJson(const MessageValue& value) {
    // An indent of -1 gives compact output. Invalid UTF-8 in strings is replaced instead of making
    // the dump throw.
    return toJson(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace tavelmoor
