/*
 * Answers the page's prescription messages for one profile. It reads "profileId" and "action",
 * reaches that profile's store, and replies with the action's result converted to message values,
 * or with null when there is none. "delete-store" returns before forProfile is called. Every other
 * action, including an unknown one, reaches forProfile first.
 */
#include "bridge/PrescriptionsStoreHandler.h"

#include "bridge/BodyReader.h"
#include "bridge/StoreMessages.h"
#include "bridge/StoreValues.h"
#include "storage/PrescriptionsStore.h"

namespace tavelmoor {

MessageReply PrescriptionsStoreHandler::handle(const MessageValue& body) {
    const BodyReader reader(body);
    const ProfileId profileId = reader.int64("profileId");
    const std::string& action = reader.string("action");

    if (action == "delete-store") {
        // Nothing is opened.
        PrescriptionsStore::deleteStore(profileId);
        return MessageReply::success(MessageValue::null());
    }

    // Made before the action is known, as the page expects of any action but "delete-store".
    PrescriptionsStore& store = PrescriptionsStore::forProfile(profileId);
    if (action == "query") {
        const PageOffset pageOffset = readPageOffset(reader);
        const std::int64_t limit = reader.int64("limit");
        // readPageOffset gives none for a null offset (the first page) and fails for anything but
        // null or a dictionary. The offset is read before "limit", so a bad offset is the error
        // reported.
        return MessageReply::success(toMessageArray(store.query(pageOffset, limit)));
    }
    if (action == "get") {
        return MessageReply::success(toMessageDictionary(store.get(reader.int64("id"))));
    }
    if (action == "add") {
        // The reply is whatever the store's add gives back, passed on as it is.
        return MessageReply::success(store.add(toStoreValues(reader.dictionary("v"))));
    }
    if (action == "edit") {
        const std::int64_t id = reader.int64("id");
        store.edit(id, toStoreValues(reader.dictionary("v")));
        return MessageReply::success(MessageValue::null());
    }
    if (action == "remove") {
        store.remove(reader.int64("id"));
        return MessageReply::success(MessageValue::null());
    }
    // Reached only after forProfile has run for this profile.
    return MessageReply::failure("Invalid action.");
}

} // namespace tavelmoor
