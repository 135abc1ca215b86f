#pragma once

// One profile's prescriptions database, "db-prescriptions-<profile id>.sqlite" in the
// application-support folder. The process keeps at most one open per profile, in a cache; a profile's
// database stays open until the page deletes that profile's store (PrescriptionsStore::deleteStore),
// which closes it and deletes its file. While it is idle its file may be closed, when many profiles'
// files are open, and reopened by its next use (see DatabaseQueue). A file deleted or moved while it
// is open is made anew, empty, by the next write.

#include "storage/StoreTypes.h"
#include "storage/sqlite/DatabaseQueue.h"

#include <memory>
#include <string>

namespace tavelmoor {

class PrescriptionsDb {
public:
    // The profile's open database, opening (creating and migrating) it on first use. Throws Failure
    // when that fails; nothing is cached then.
    static PrescriptionsDb& forProfile(ProfileId profileId);

    static std::unique_ptr<PrescriptionsDb> open(ProfileId profileId);

    // The profile's file: the id in decimal, "-" before a negative one.
    static std::string dbPath(ProfileId profileId);

    const std::shared_ptr<sqlite::DatabaseQueue>& dbQueue() const { return dbQueue_; }

    // Drops every cached database. Tests only.
    static void resetForTesting();

    explicit PrescriptionsDb(std::shared_ptr<sqlite::DatabaseQueue> dbQueue) : dbQueue_(std::move(dbQueue)) {}

private:
    // Only with the profile's store: PrescriptionsStore::deleteStore forgets the store first.
    friend class PrescriptionsStore;

    // Closes the profile's database when it is open and drops it from the cache, then deletes its
    // file and a rollback journal left beside it. Throws Failure when the database cannot be closed
    // (it then stays open and its file stays), or when the file cannot be deleted or is not there.
    static void deleteStore(ProfileId profileId);

    std::shared_ptr<sqlite::DatabaseQueue> dbQueue_;
};

} // namespace tavelmoor
