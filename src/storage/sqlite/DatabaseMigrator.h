#pragma once

// Applies named schema migrations once per database file, in the order of registration, and records
// each applied one in the file's bookkeeping table "grdb_migrations", so that a file that holds a
// migration's record never runs it again.

#include "storage/sqlite/Database.h"
#include "storage/sqlite/DatabaseQueue.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tavelmoor::sqlite {

class DatabaseMigrator {
public:
    using Migration = std::function<void(Database&)>;

    // Throws Failure when the identifier is registered already.
    void registerMigration(std::string identifier, Migration migration);

    // Applies, each in its own immediate transaction, every migration that the file has not recorded.
    // Whether it is recorded is read inside that transaction, so that two processes opening one new file
    // at once apply each migration once, and both succeed (the second waits for the first, up to the
    // connection's busy timeout). A failed migration is rolled back and stops the run with its error.
    void migrate(DatabaseQueue& queue) const;
    // The same on a connection that the caller holds to itself, outside any transaction.
    void migrate(Database& db) const;

private:
    std::vector<std::pair<std::string, Migration>> migrations_;
};

} // namespace tavelmoor::sqlite
