#pragma once

// What the three store handlers share: reading the "offset" of a page query, and the rows of a page
// as the array of a reply.

#include "bridge/BodyReader.h"
#include "bridge/MessageValue.h"
#include "storage/StoreTypes.h"

#include <vector>

namespace tavelmoor {

// The body's "offset" (which must be present) after fromMessageValue: none for null (the first page),
// else the dictionary. Anything else fails.
PageOffset readPageOffset(const BodyReader& reader);

MessageValue::Array asArray(std::vector<RowDictionary> rows);

} // namespace tavelmoor
