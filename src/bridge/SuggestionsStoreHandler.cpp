/*
 * Answers the drug-suggestion messages. "store" picks one of two shared suggestion stores and is
 * checked before "action" is read. The action then queries a page, records a value with its last
 * usage, or removes a value. Replies are null except for a query, which gives its rows as an
 * array.
 */
#include "bridge/SuggestionsStoreHandler.h"

#include "bridge/BodyReader.h"
#include "bridge/StoreMessages.h"
#include "bridge/StoreValues.h"
#include "storage/SuggestionsStore.h"

namespace tavelmoor {

MessageReply SuggestionsStoreHandler::handle(const MessageValue& body) {
    const BodyReader reader(body);
    const std::string& storeName = reader.string("store");
    // The name only picks an instance; it never becomes part of a statement.
    SuggestionsStore* store = nullptr;
    if (storeName == "default-drug") {
        store = &SuggestionsStore::defaultDrugs();
    } else if (storeName == "custom-drug") {
        store = &SuggestionsStore::customDrugs();
    } else {
        return MessageReply::failure("Invalid store.");
    }

    const std::string& action = reader.string("action");
    if (action == "query") {
        // A null offset asks for the first page.
        const PageOffset pageOffset = readPageOffset(reader);
        const std::int64_t limit = reader.int64("limit");
        return MessageReply::success(toMessageArray(store->query(pageOffset, limit)));
    }
    if (action == "put") {
        // Both keys are read before put is called, so the store is touched only after both have
        // been read.
        const std::string& value = reader.string("value");
        store->put(value, reader.int64("lastUsage"));
        return MessageReply::success(MessageValue::null());
    }
    if (action == "remove") {
        store->remove(reader.string("value"));
        return MessageReply::success(MessageValue::null());
    }
    // The store name was valid; only the action was not.
    return MessageReply::failure("Invalid action.");
}

} // namespace tavelmoor
