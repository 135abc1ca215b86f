#pragma once

// The bridge's side of the stores: what a message sends becomes the values that a store takes, and
// what a store gives becomes message values. A store never sees a message value.

#include "bridge/MessageValue.h"
#include "storage/StoreTypes.h"

#include <vector>

namespace tavelmoor {

// Null and absent both become null; an array or a dictionary keeps only its kind, which no store
// takes as a value.
StoreValue toStoreValue(const MessageValue& value);
NamedValues toStoreValues(const MessageValue::Dictionary& values);

// A row as a reply's dictionary: null stays null.
MessageValue::Dictionary toMessageDictionary(const RowDictionary& row);

// The rows of a page as the array of a reply.
MessageValue::Array toMessageArray(const std::vector<RowDictionary>& rows);

} // namespace tavelmoor
