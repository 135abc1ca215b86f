#include "storage/sqlite/DatabaseMigrator.h"

#include "storage/sqlite/DatabaseError.h"

#include <sqlite3.h>

#include <set>

namespace tavelmoor::sqlite {

void DatabaseMigrator::registerMigration(std::string identifier, Migration migration) {
    for (const auto& [registered, ignored] : migrations_) {
        if (registered == identifier) {
            throw Failure("The migration \"" + identifier + "\" is registered twice.");
        }
    }
    migrations_.emplace_back(std::move(identifier), std::move(migration));
}

void DatabaseMigrator::migrate(DatabaseQueue& queue) const {
    queue.inDatabase([&](Database& db) {
        db.execute("CREATE TABLE IF NOT EXISTS grdb_migrations (identifier TEXT NOT NULL PRIMARY KEY)");
        std::set<std::string> applied;
        for (const Row& row : db.fetchAll("SELECT identifier FROM grdb_migrations")) {
            applied.insert(row.text("identifier"));
        }
        for (const auto& [identifier, migration] : migrations_) {
            if (applied.contains(identifier)) {
                continue;
            }
            db.execute("PRAGMA foreign_keys = OFF");
            try {
                db.execute("BEGIN IMMEDIATE TRANSACTION");
                migration(db);
                db.execute("INSERT INTO grdb_migrations (identifier) VALUES (?)", {identifier});
                if (!db.fetchAll("PRAGMA foreign_key_check").empty()) {
                    throw DatabaseError(SQLITE_CONSTRAINT_FOREIGNKEY,
                                        "The migration \"" + identifier + "\" breaks a foreign key.");
                }
                db.execute("COMMIT TRANSACTION");
            } catch (...) {
                db.rollbackQuietly();
                try {
                    db.execute("PRAGMA foreign_keys = ON");
                } catch (...) {
                    // The migration's own error is the one to report.
                }
                throw;
            }
            db.execute("PRAGMA foreign_keys = ON");
        }
    });
}

} // namespace tavelmoor::sqlite
