/*
 * Turns a "SetPref" body into work for the preferences. The keys are read and checked when the
 * message arrives, and the returned work, run later with the store, sets or removes the key and
 * replies null.
 */
#include "bridge/SetPrefHandler.h"

#include "bridge/BodyReader.h"

namespace tavelmoor {

PreferenceHandler::StoreWork SetPrefHandler::prepare(const MessageValue& body) {
    const BodyReader reader(body);
    const std::string& key = reader.string("key");
    auto value = reader.optionalString("value");
    // The key is copied and the value moved into the work, so it does not depend on the body once
    // it runs.
    return [key, value = std::move(value)](UserDefaults& store) {
        if (value) {
            store.setObject(*value, key);
        } else {
            store.removeObject(key);
        }
        return MessageValue::null();
    };
}

} // namespace tavelmoor
