#pragma once

// What the three store handlers share: reading the "offset" of a page query.

#include "bridge/BodyReader.h"
#include "storage/StoreTypes.h"

namespace tavelmoor {

// The body's "offset" (which must be present) after fromMessageValue: none for null (the first page),
// else the dictionary. Anything else fails ("Expected null or a dictionary: offset").
PageOffset readPageOffset(const BodyReader& reader);

// The same for a query that asks its first page with a dictionary too (profiles, whose first page has
// an "id" of null): anything but a dictionary fails ("Expected a dictionary: offset").
NamedValues readPageOffsetDictionary(const BodyReader& reader);

} // namespace tavelmoor
