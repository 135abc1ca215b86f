#pragma once

// The main database, "db-main.sqlite" in the application-support folder: doctor profiles and the two
// tables of drug-name suggestions. Opened and migrated on first use, then kept open for the life of
// the process; its one queue is shared by the profiles store and both suggestions stores. A file
// deleted or moved meanwhile (its folder removed, say) is made anew, empty, by the next write.

#include "storage/sqlite/DatabaseQueue.h"

#include <memory>

namespace tavelmoor {

class MainDb {
public:
    // The one instance, opened on first use. Throws Failure when the file cannot be opened or
    // migrated; nothing is kept then, and the next use tries again.
    static MainDb& shared();

    // Opens the file (creating it when missing) and applies the schema once.
    static std::unique_ptr<MainDb> open();

    const std::shared_ptr<sqlite::DatabaseQueue>& dbQueue() const { return dbQueue_; }

    // Drops the shared instance, so that the next use opens the file again. Tests only.
    static void resetForTesting();

    explicit MainDb(std::shared_ptr<sqlite::DatabaseQueue> dbQueue) : dbQueue_(std::move(dbQueue)) {}

private:
    std::shared_ptr<sqlite::DatabaseQueue> dbQueue_;
};

} // namespace tavelmoor
