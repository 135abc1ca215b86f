#pragma once

// The values that the stores take from and give to the message handlers.

#include "bridge/MessageValue.h"

#include <cstdint>
#include <optional>

namespace tavelmoor {

// The id of a row of `profiles`; it also names that profile's prescriptions database.
using ProfileId = std::int64_t;

// One row as a store hands it on: column name to value (an integer, a text, a single-precision number
// widened exactly to a double, or null for a NULL column, whose key is then present).
using RowDictionary = MessageValue::Dictionary;

// The keyset cursor of a page query: the last row of the previous page, whose key columns name the
// position after which the page starts; none for the first page. Keys besides the key columns are
// ignored.
using PageOffset = std::optional<MessageValue::Dictionary>;

// Column name to the value to write, as the page sent them.
using ColumnValues = MessageValue::Dictionary;

} // namespace tavelmoor
