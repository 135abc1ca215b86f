#include "bridge/StoreMessages.h"

#include "platform/Failure.h"

namespace tavelmoor {

PageOffset readPageOffset(const BodyReader& reader) {
    const MessageValue offset = fromMessageValue(reader.value("offset"));
    if (offset.isAbsent()) {
        return std::nullopt;
    }
    if (!offset.isDictionary()) {
        throw Failure("Expected null or a dictionary: offset");
    }
    return offset.asDictionary();
}

MessageValue::Array asArray(std::vector<RowDictionary> rows) {
    MessageValue::Array array;
    array.reserve(rows.size());
    for (auto& row : rows) {
        array.emplace_back(std::move(row));
    }
    return array;
}

} // namespace tavelmoor
