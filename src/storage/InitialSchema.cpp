#include "storage/InitialSchema.h"

#include "storage/sqlite/DatabaseMigrator.h"

namespace tavelmoor {

std::shared_ptr<sqlite::DatabaseQueue> openWithInitialSchema(const std::string& path,
                                                             std::span<const char* const> statements,
                                                             sqlite::DatabaseQueue::WhileIdle whileIdle) {
    auto queue = std::make_shared<sqlite::DatabaseQueue>(path, whileIdle);
    sqlite::DatabaseMigrator migrator;
    migrator.registerMigration("Create initial schema", [statements](sqlite::Database& db) {
        for (const char* statement : statements) {
            db.execute(statement);
        }
    });
    migrator.migrate(*queue);
    return queue;
}

} // namespace tavelmoor
