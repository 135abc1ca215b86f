#pragma once

// The values that the stores take and give.

#include "storage/StoreValue.h"

#include <cstdint>
#include <optional>

namespace tavelmoor {

// The id of a row of `profiles`; it also names that profile's prescriptions database.
using ProfileId = std::int64_t;

// One row as a store hands it on: column name to value (an integer, a text, a single-precision number
// widened exactly to a double, or null for a NULL column, whose key is then present).
using RowDictionary = NamedValues;

// The keyset cursor of a page query: the last row of the previous page, whose key columns name the
// position after which the page starts; none for the first page. Keys besides the key columns are
// ignored.
using PageOffset = std::optional<NamedValues>;

// Column name to the value to write.
using ColumnValues = NamedValues;

} // namespace tavelmoor
