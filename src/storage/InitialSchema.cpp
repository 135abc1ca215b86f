/*
 * Builds a queue on the file whose single migration runs the statements, then migrates it once
 * before returning it; the same migrator goes into the queue's renewal, so a file made anew gets
 * the same schema.
 */
#include "storage/InitialSchema.h"

#include "storage/sqlite/DatabaseMigrator.h"

#include <utility>

namespace tavelmoor {

std::shared_ptr<sqlite::DatabaseQueue> openWithInitialSchema(const std::string& path,
                                                             std::span<const char* const> statements,
                                                             std::function<void()> makeFolder,
                                                             sqlite::DatabaseQueue::WhileIdle whileIdle) {
    auto migrator = std::make_shared<sqlite::DatabaseMigrator>();
    // Only the span is copied into the lambda, not the statements: the array it views must outlive
    // the queue, as the static schema arrays passed in here do.
    migrator->registerMigration("Create initial schema", [statements](sqlite::Database& db) {
        for (const char* statement : statements) {
            db.execute(statement);
        }
    });
    auto queue = std::make_shared<sqlite::DatabaseQueue>(
        path, whileIdle,
        sqlite::DatabaseQueue::Renewal{std::move(makeFolder), [migrator](sqlite::Database& db) { migrator->migrate(db); }});
    // Migrating here, before returning, makes a failing migration throw from this call.
    migrator->migrate(*queue);
    return queue;
}

} // namespace tavelmoor
