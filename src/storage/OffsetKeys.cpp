/*
 * Reads one key of a page offset, throwing a Failure that names the key when the key is missing or
 * its value is of the wrong kind.
 */
#include "storage/OffsetKeys.h"

#include "platform/Failure.h"
#include "platform/WholeNumber.h"

namespace tavelmoor {

std::int64_t offsetWholeNumber(const NamedValues& offset, const std::string& key) {
    const auto found = offset.find(key);
    // A missing key and a value that wholeNumber refuses both end as an empty optional, so both
    // give the same message.
    const auto number = found == offset.end() ? std::nullopt : wholeNumber(found->second);
    if (!number) {
        throw Failure("The offset needs a whole number under \"" + key + "\".");
    }
    return *number;
}

const std::string& offsetText(const NamedValues& offset, const std::string& key) {
    const auto found = offset.find(key);
    if (found == offset.end() || !found->second.isString()) {
        throw Failure("The offset needs a text under \"" + key + "\".");
    }
    return found->second.asString();
}

} // namespace tavelmoor
