#include "storage/sqlite/DatabaseMigrator.h"

#include "storage/sqlite/DatabaseError.h"
#include "storage/sqlite/Transaction.h"

#include <sqlite3.h>

#include <algorithm>

namespace tavelmoor::sqlite {

namespace {

// The identifiers that the file records; none when it has no bookkeeping table yet.
std::vector<std::string> recordedMigrations(Database& db) {
    const bool hasTable = db.fetchOne("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'grdb_migrations'",
                                      {}, [](const Row&) { return true; })
                              .has_value();
    if (!hasTable) {
        return {};
    }
    return db.fetchAll("SELECT identifier FROM grdb_migrations", {}, [](const Row& row) { return row.text("identifier"); });
}

bool isRecorded(const std::vector<std::string>& recorded, const std::string& identifier) {
    return std::find(recorded.begin(), recorded.end(), identifier) != recorded.end();
}

// Whether the file records `identifier` now, read under the caller's write lock.
bool isRecordedNow(Database& db, const std::string& identifier) {
    return db.fetchOne("SELECT 1 FROM grdb_migrations WHERE identifier = ?", {identifier}, [](const Row&) { return true; })
        .has_value();
}

// Foreign keys are off while the migrations run, so that a migration may rebuild a table that others
// refer to; the check at the end of each one stands in for them. SQLite changes the setting only
// outside a transaction.
class ForeignKeysOff {
public:
    explicit ForeignKeysOff(Database& db) : db_(db) { db_.execute("PRAGMA foreign_keys = OFF"); }
    ~ForeignKeysOff() {
        try {
            db_.execute("PRAGMA foreign_keys = ON");
        } catch (...) {
            // A migration's own error, when there is one, is the one to report.
        }
    }
    ForeignKeysOff(const ForeignKeysOff&) = delete;
    ForeignKeysOff& operator=(const ForeignKeysOff&) = delete;

private:
    Database& db_;
};

} // namespace

void DatabaseMigrator::registerMigration(std::string identifier, Migration migration) {
    for (const auto& [registered, ignored] : migrations_) {
        if (registered == identifier) {
            throw Failure("The migration \"" + identifier + "\" is registered twice.");
        }
    }
    migrations_.emplace_back(std::move(identifier), std::move(migration));
}

void DatabaseMigrator::migrate(DatabaseQueue& queue) const {
    queue.inDatabase([&](Database& db) { migrate(db); });
}

void DatabaseMigrator::migrate(Database& db) const {
    // A record is never taken back: a file that holds them all needs no write lock, and so opens also
    // when it is read-only.
    const std::vector<std::string> recordedBefore = recordedMigrations(db);
    const bool allRecorded = std::all_of(migrations_.begin(), migrations_.end(), [&](const auto& migration) {
        return isRecorded(recordedBefore, migration.first);
    });
    if (allRecorded) {
        return;
    }
    {
        // Made apart from the migrations: a file whose first migration fails keeps it, empty. In a
        // transaction begun like theirs, so that a process waits for another's migration only there.
        Transaction transaction(db, Transaction::Kind::immediate);
        db.execute("CREATE TABLE IF NOT EXISTS grdb_migrations (identifier TEXT NOT NULL PRIMARY KEY)");
        transaction.commit();
    }
    const ForeignKeysOff foreignKeysOff(db);
    for (const auto& [identifier, migration] : migrations_) {
        if (isRecorded(recordedBefore, identifier)) {
            continue;
        }
        // Another process opening the same new file waits here for the write lock, and then finds the
        // record of what the first one applied.
        Transaction transaction(db, Transaction::Kind::immediate);
        if (!isRecordedNow(db, identifier)) {
            migration(db);
            db.execute("INSERT INTO grdb_migrations (identifier) VALUES (?)", {identifier});
            const bool brokenForeignKey =
                db.fetchOne("PRAGMA foreign_key_check", {}, [](const Row&) { return true; }).has_value();
            if (brokenForeignKey) {
                throw DatabaseError(SQLITE_CONSTRAINT_FOREIGNKEY,
                                    "The migration \"" + identifier + "\" breaks a foreign key.");
            }
        }
        transaction.commit();
    }
}

} // namespace tavelmoor::sqlite
