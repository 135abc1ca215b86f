#include "storage/sqlite/DatabaseQueue.h"

#include "storage/sqlite/DatabaseError.h"

#include <sqlite3.h>

#include <algorithm>
#include <list>

namespace tavelmoor::sqlite {

namespace {

// Marks the queue busy for the length of one block, so that a block inside it is refused.
class BlockEntry {
public:
    explicit BlockEntry(bool& inBlock) : inBlock_(inBlock) {
        if (inBlock_) {
            throw DatabaseError(SQLITE_MISUSE, "A database block was started inside another block of the same queue.");
        }
        inBlock_ = true;
    }
    ~BlockEntry() { inBlock_ = false; }
    BlockEntry(const BlockEntry&) = delete;
    BlockEntry& operator=(const BlockEntry&) = delete;

private:
    bool& inBlock_;
};

} // namespace

// The open queues that may be closed while idle, most recently used first. Main thread only, like
// every queue.
class IdleConnections {
public:
    static void used(DatabaseQueue& queue) {
        auto& open = queues();
        open.remove(&queue);
        open.push_front(&queue);
        // The least recently used go first; one inside a block (none but `queue` can be) stays.
        for (auto oldest = open.end(); open.size() > DatabaseQueue::mostOpenIdle && oldest != open.begin();) {
            --oldest;
            if (!(*oldest)->inBlock_ && (*oldest)->closeWhileIdle()) {
                oldest = open.erase(oldest);
            }
        }
    }

    static void closed(DatabaseQueue& queue) { queues().remove(&queue); }

private:
    // Never destroyed: queues held by the process-lifetime caches go after it at the program's end.
    static std::list<DatabaseQueue*>& queues() {
        static auto* const open = new std::list<DatabaseQueue*>();
        return *open;
    }
};

DatabaseQueue::DatabaseQueue(const std::string& path, WhileIdle whileIdle)
    : path_(path), mayCloseWhileIdle_(whileIdle == WhileIdle::mayClose) {
    database_.emplace(path);
    if (mayCloseWhileIdle_) {
        IdleConnections::used(*this);
    }
}

DatabaseQueue::~DatabaseQueue() {
    IdleConnections::closed(*this);
}

void DatabaseQueue::close() {
    const BlockEntry entry(inBlock_);
    if (closedForGood_) {
        throw DatabaseError(SQLITE_MISUSE, "The database " + path_ + " is closed.");
    }
    if (database_) {
        database_->close();
        database_.reset();
    }
    closedForGood_ = true;
    IdleConnections::closed(*this);
}

bool DatabaseQueue::closeWhileIdle() noexcept {
    try {
        database_->close();
    } catch (const DatabaseError&) {
        return false;
    }
    database_.reset();
    return true;
}

Database& DatabaseQueue::database() {
    if (!database_) {
        if (closedForGood_) {
            throw DatabaseError(SQLITE_MISUSE, "The database " + path_ + " is closed.");
        }
        // Opened and migrated before: a file that has gone since is not made again, empty.
        database_.emplace(path_, Database::OpenMode::existingOnly);
    }
    if (mayCloseWhileIdle_) {
        IdleConnections::used(*this);
    }
    return *database_;
}

void DatabaseQueue::runBlock(Kind kind, const std::function<void(Database&)>& body) {
    const BlockEntry entry(inBlock_);
    Database& database = this->database();
    if (kind == Kind::none) {
        body(database);
        return;
    }
    const bool readOnly = kind == Kind::read;
    if (readOnly) {
        database.execute("PRAGMA query_only = 1");
    }
    try {
        database.execute(readOnly ? "BEGIN DEFERRED TRANSACTION" : "BEGIN IMMEDIATE TRANSACTION");
        body(database);
        database.execute("COMMIT TRANSACTION");
    } catch (...) {
        database.rollbackQuietly();
        if (readOnly) {
            try {
                database.execute("PRAGMA query_only = 0");
            } catch (...) {
                // The block's own error is the one to report.
            }
        }
        throw;
    }
    if (readOnly) {
        database.execute("PRAGMA query_only = 0");
    }
}

} // namespace tavelmoor::sqlite
