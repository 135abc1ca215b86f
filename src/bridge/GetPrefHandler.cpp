#include "bridge/GetPrefHandler.h"

#include "bridge/BodyReader.h"
#include "platform/Failure.h"

namespace tavelmoor {

PreferenceHandler::StoreWork GetPrefHandler::prepare(const MessageValue& body) {
    // The body is read as strings to strings: every value must be a string, not only the key's.
    const BodyReader reader(body);
    for (const auto& [key, value] : reader.body()) {
        if (!value.isString()) {
            throw Failure("Expected a string: " + key);
        }
    }
    return [key = reader.string("key")](UserDefaults& store) {
        const auto stored = store.stringForKey(key);
        return stored ? MessageValue(*stored) : MessageValue::null();
    };
}

} // namespace tavelmoor
