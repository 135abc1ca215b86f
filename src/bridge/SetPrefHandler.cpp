#include "bridge/SetPrefHandler.h"

#include "bridge/BodyReader.h"
#include "storage/Prefs.h"

namespace tavelmoor {

MessageReply SetPrefHandler::handle(const MessageValue& body) {
    const BodyReader reader(body);
    const std::string& key = reader.string("key");
    const auto value = reader.optionalString("value");
    if (value) {
        Prefs::defaults().setObject(*value, key);
    } else {
        Prefs::defaults().removeObject(key);
    }
    return MessageReply::success(MessageValue::null());
}

} // namespace tavelmoor
