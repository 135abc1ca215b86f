#pragma once

// The prescriptions of one profile: listed page by page, newest first, read one at a time, added,
// changed and removed. One store per profile, made on first use and kept in a cache until the page
// deletes that profile's store. Every operation is one read or write block on the profile's database.

#include "storage/StoreTypes.h"
#include "storage/sqlite/DatabaseQueue.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tavelmoor {

class PrescriptionsStore {
public:
    // The profile's store, opening the profile's database on first use. Throws Failure.
    static PrescriptionsStore& forProfile(ProfileId profileId);

    // Forgets the profile's store and then its database (see PrescriptionsDb::deleteStore), and deletes
    // the database's file. The store goes first, so that the database's queue has no other holder when it
    // closes, and no store is left over a closed queue. Throws Failure as PrescriptionsDb::deleteStore.
    static void deleteStore(ProfileId profileId);

    // Drops every cached store. Tests only.
    static void resetForTesting();

    explicit PrescriptionsStore(std::shared_ptr<sqlite::DatabaseQueue> dbQueue) : dbQueue_(std::move(dbQueue)) {}

    // Rows of "date", "id" and "patient_name", by date then id, both descending, after the offset's
    // position ("date" and "id" whole numbers; none for the first page). A negative limit sets no bound.
    std::vector<RowDictionary> query(const PageOffset& offset, std::int64_t limit);

    // The 28 columns other than "id" of the row; fails when there is none. Heights and weights come
    // back rounded to single precision.
    RowDictionary get(std::int64_t id);

    // The keys must be columns other than "id", at least one; the values strings, numbers, Booleans
    // (stored as 1 or 0) or null. Returns the new row's id.
    std::int64_t add(const ColumnValues& values);

    // Writes the given columns of the row; an id that no row has changes nothing.
    void edit(std::int64_t id, const ColumnValues& values);

    // An id that no row has removes nothing.
    void remove(std::int64_t id);

private:
    std::shared_ptr<sqlite::DatabaseQueue> dbQueue_;
};

} // namespace tavelmoor
