#pragma once

// The key columns of a page query's offset, read before any statement runs: each must be there and of
// the kind that its column holds, or the query fails naming the key.

#include "storage/StoreValue.h"

#include <cstdint>
#include <string>

namespace tavelmoor {

// Throws Failure ("The offset needs a whole number under "key".") for anything but a whole number
// within the 64-bit range.
std::int64_t offsetWholeNumber(const NamedValues& offset, const std::string& key);

// Throws Failure ("The offset needs a text under "key".") for anything but a text.
const std::string& offsetText(const NamedValues& offset, const std::string& key);

} // namespace tavelmoor
