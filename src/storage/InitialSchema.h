#pragma once

// Opening a database file of the program: a queue on the file, migrated with the one migration
// "Create initial schema", which executes the given statements in their order.

#include "storage/sqlite/DatabaseQueue.h"

#include <functional>
#include <memory>
#include <span>
#include <string>

namespace tavelmoor {

// Throws Failure when the file cannot be opened or the migration fails; the connection is closed then.
// When the file is deleted or moved while it is open, the queue makes it anew: `makeFolder` makes its
// folder again first, and the new file gets the same schema.
std::shared_ptr<sqlite::DatabaseQueue> openWithInitialSchema(
    const std::string& path, std::span<const char* const> statements, std::function<void()> makeFolder,
    sqlite::DatabaseQueue::WhileIdle whileIdle = sqlite::DatabaseQueue::WhileIdle::keepOpen);

} // namespace tavelmoor
