#include "bridge/GetPrefHandler.h"

#include "bridge/BodyReader.h"
#include "platform/Failure.h"
#include "storage/Prefs.h"

namespace tavelmoor {

MessageReply GetPrefHandler::handle(const MessageValue& body) {
    // The body is read as strings to strings: every value must be a string, not only the key's.
    const BodyReader reader(body);
    for (const auto& [key, value] : reader.body()) {
        if (!value.isString()) {
            throw Failure("Expected a string: " + key);
        }
    }
    const auto stored = Prefs::defaults().stringForKey(reader.string("key"));
    return MessageReply::success(stored ? MessageValue(*stored) : MessageValue::null());
}

} // namespace tavelmoor
