/*
 * Reads the "offset" of a page query for the store handlers through one helper. The two public
 * readers differ only in whether null stands for the first page.
 */
#include "bridge/StoreMessages.h"

#include "bridge/StoreValues.h"
#include "platform/Failure.h"

namespace tavelmoor {

namespace {

// The offset as a store's values, or none for null when `nullIsFirstPage`.
PageOffset readOffset(const BodyReader& reader, bool nullIsFirstPage) {
    const MessageValue offset = fromMessageValue(reader.value("offset"));
    if (offset.isAbsent() && nullIsFirstPage) {
        return std::nullopt;
    }
    if (!offset.isDictionary()) {
        throw Failure(nullIsFirstPage ? "Expected null or a dictionary: offset" : "Expected a dictionary: offset");
    }
    return toStoreValues(offset.asDictionary());
}

} // namespace

PageOffset readPageOffset(const BodyReader& reader) {
    return readOffset(reader, true);
}

NamedValues readPageOffsetDictionary(const BodyReader& reader) {
    // The dereference cannot meet none: with nullIsFirstPage false, readOffset either throws or
    // returns a dictionary's values.
    return *readOffset(reader, false);
}

} // namespace tavelmoor
