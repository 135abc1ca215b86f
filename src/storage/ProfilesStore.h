#pragma once

// The doctor profiles of the main database: listed page by page by id, read and written one text
// column at a time, added and removed. A profile's five text columns hold the web application's own
// values, which the store never looks into. Removing a profile leaves its prescriptions database.

#include "storage/StoreTypes.h"
#include "storage/sqlite/DatabaseQueue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavelmoor {

class ProfilesStore {
public:
    // The one instance, over the main database's queue, made on first use (opening the main database
    // when it is not open yet). Throws Failure when that fails; the next use tries again.
    static ProfilesStore& shared();

    // Drops the shared instance. Tests only.
    static void resetForTesting();

    explicit ProfilesStore(std::shared_ptr<sqlite::DatabaseQueue> dbQueue) : dbQueue_(std::move(dbQueue)) {}

    // Rows of "id" and "doctor" (text or null), by id ascending, after the offset's "id", which must be
    // present: null for the first page, else a whole number. A negative limit sets no bound.
    std::vector<RowDictionary> query(const NamedValues& offset, std::int64_t limit);

    // The text of one of the five text columns, or none for NULL. Fails for any other key and for an
    // id that no profile has.
    std::optional<std::string> getItem(ProfileId id, const std::string& key);

    // Writes one of the five text columns (none writes NULL). An id that no profile has changes nothing.
    void setItem(ProfileId id, const std::string& key, const std::optional<std::string>& value);

    // A new profile with the five text columns taken from `values` (a missing or null one is NULL,
    // other keys are ignored). Returns its id.
    ProfileId add(const ColumnValues& values);

    // An id that no profile has removes nothing.
    void remove(ProfileId id);

private:
    std::shared_ptr<sqlite::DatabaseQueue> dbQueue_;
};

} // namespace tavelmoor
