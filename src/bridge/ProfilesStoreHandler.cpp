/*
 * Answers the doctor-profile messages on the one shared profiles store. The action is checked
 * against the known names before shared() is called, so an unknown action touches no store. Each
 * branch then reads only its own keys and replies with null or the converted result. Unlike the
 * per-profile stores, a page query here always needs a dictionary offset.
 */
#include "bridge/ProfilesStoreHandler.h"

#include "bridge/BodyReader.h"
#include "bridge/StoreMessages.h"
#include "bridge/StoreValues.h"
#include "platform/Failure.h"
#include "storage/ProfilesStore.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tavelmoor {

MessageReply ProfilesStoreHandler::handle(const MessageValue& body) {
    const BodyReader reader(body);
    const std::string& action = reader.string("action");
    // Must match the branches below. "remove" has no test of its own and is reached by falling
    // through, so a name added here without its own branch would run as a removal.
    constexpr std::array<std::string_view, 5> actions = {"query", "get-item", "set-item", "add", "remove"};
    if (std::find(actions.begin(), actions.end(), action) == actions.end()) {
        return MessageReply::failure("Invalid action.");
    }

    // Made before the action's keys are read, also when one of them then fails.
    ProfilesStore& store = ProfilesStore::shared();
    if (action == "query") {
        // A null offset fails here, since this store's first page is asked with a dictionary whose
        // "id" is null.
        const NamedValues offset = readPageOffsetDictionary(reader);
        const std::int64_t limit = reader.int64("limit");
        return MessageReply::success(toMessageArray(store.query(offset, limit)));
    }
    if (action == "get-item") {
        const std::int64_t id = reader.int64("id");
        const auto text = store.getItem(id, reader.string("key"));
        // An item that getItem does not find replies null rather than failing.
        return MessageReply::success(text ? MessageValue(*text) : MessageValue::null());
    }
    if (action == "set-item") {
        const std::int64_t id = reader.int64("id");
        const std::string& key = reader.string("key");
        // A null "v" reaches setItem as none.
        store.setItem(id, key, reader.optionalString("v"));
        return MessageReply::success(MessageValue::null());
    }
    if (action == "add") {
        // Read as a plain value so that the kind of the whole and of each entry is checked here,
        // with the offending key named in the error.
        const MessageValue values = fromMessageValue(reader.value("v"));
        if (!values.isDictionary()) {
            throw Failure("Expected a dictionary: v");
        }
        // Every value, also under keys that the store ignores, is a string or null.
        for (const auto& [key, value] : values.asDictionary()) {
            // Null and absent both pass, and toStoreValue later turns both into a store null. An
            // array or dictionary entry fails, e.g. {"x": []} gives "Expected a string or null:
            // v.x".
            if (!value.isString() && !value.isAbsent()) {
                throw Failure("Expected a string or null: v." + key);
            }
        }
        return MessageReply::success(store.add(toStoreValues(values.asDictionary())));
    }
    // Only "remove" can reach here, given the check against the known names at the top.
    store.remove(reader.int64("id"));
    return MessageReply::success(MessageValue::null());
}

} // namespace tavelmoor
