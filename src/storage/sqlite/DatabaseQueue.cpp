#include "storage/sqlite/DatabaseQueue.h"

#include "storage/sqlite/DatabaseError.h"
#include "storage/sqlite/Transaction.h"

#include <sqlite3.h>

#include <algorithm>
#include <list>
#include <utility>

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

DatabaseQueue::DatabaseQueue(const std::string& path, WhileIdle whileIdle, Renewal renewal)
    : path_(path), mayCloseWhileIdle_(whileIdle == WhileIdle::mayClose), renewal_(std::move(renewal)) {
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
        if (fileGone_) {
            if (renewal_.beforeCreating) {
                renewal_.beforeCreating();
            }
            database_.emplace(path_, Database::OpenMode::createIfMissing);
            if (renewal_.onCreated) {
                try {
                    renewal_.onCreated(*database_);
                } catch (...) {
                    database_.reset();
                    throw;
                }
            }
            fileGone_ = false;
        } else {
            // Opened and migrated before: a file that has gone since is not made again, empty.
            database_.emplace(path_, Database::OpenMode::existingOnly);
        }
    }
    if (mayCloseWhileIdle_) {
        IdleConnections::used(*this);
    }
    return *database_;
}

void DatabaseQueue::dropConnection() noexcept {
    // The connection's owner closes it with sqlite3_close_v2, which never refuses.
    database_.reset();
    IdleConnections::closed(*this);
}

// Keeps the connection read-only for the length of a read block. A connection that cannot be made
// writable again is dropped rather than kept: a later write block would fail on it as on a read-only
// file. The next block opens the file again, as after closing it while idle.
class DatabaseQueue::ReadOnlyMode {
public:
    ReadOnlyMode(DatabaseQueue& queue, Database& database) : queue_(queue), database_(database) {
        database_.execute("PRAGMA query_only = 1");
    }
    ~ReadOnlyMode() {
        try {
            database_.execute("PRAGMA query_only = 0");
        } catch (...) {
            // The read itself went as it went: its result, or its own error, is what the caller gets.
            queue_.dropConnection();
        }
    }
    ReadOnlyMode(const ReadOnlyMode&) = delete;
    ReadOnlyMode& operator=(const ReadOnlyMode&) = delete;

private:
    DatabaseQueue& queue_;
    Database& database_;
};

void DatabaseQueue::runBlock(Kind kind, const std::function<void(Database&)>& body) {
    const BlockEntry entry(inBlock_);
    for (int attempt = 1;; ++attempt) {
        try {
            runInTransaction(kind, body);
            return;
        } catch (const DatabaseError& error) {
            if (error.code() != SQLITE_READONLY_DBMOVED) {
                throw;
            }
            // The file was deleted or moved under the connection. The transaction has been rolled back,
            // having changed nothing: the file is made anew, and the block runs once more on it.
            fileGone_ = true;
            dropConnection();
            if (attempt == 2) {
                throw;
            }
        }
    }
}

void DatabaseQueue::runInTransaction(Kind kind, const std::function<void(Database&)>& body) {
    Database& database = this->database();
    switch (kind) {
    case Kind::none:
        body(database);
        return;
    case Kind::read: {
        const ReadOnlyMode readOnly(*this, database);
        Transaction transaction(database, Transaction::Kind::deferred);
        body(database);
        transaction.commit();
        return;
    }
    case Kind::write: {
        Transaction transaction(database, Transaction::Kind::immediate);
        body(database);
        transaction.commit();
        return;
    }
    }
}

} // namespace tavelmoor::sqlite
