#include "storage/sqlite/DatabaseQueue.h"

#include "storage/sqlite/DatabaseError.h"

#include <sqlite3.h>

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

DatabaseQueue::DatabaseQueue(const std::string& path) : database_(path) {}

void DatabaseQueue::close() {
    const BlockEntry entry(inBlock_);
    database_.close();
}

void DatabaseQueue::runBlock(Kind kind, const std::function<void(Database&)>& body) {
    const BlockEntry entry(inBlock_);
    if (kind == Kind::none) {
        body(database_);
        return;
    }
    const bool readOnly = kind == Kind::read;
    if (readOnly) {
        database_.execute("PRAGMA query_only = 1");
    }
    try {
        database_.execute(readOnly ? "BEGIN DEFERRED TRANSACTION" : "BEGIN IMMEDIATE TRANSACTION");
        body(database_);
        database_.execute("COMMIT TRANSACTION");
    } catch (...) {
        database_.rollbackQuietly();
        if (readOnly) {
            try {
                database_.execute("PRAGMA query_only = 0");
            } catch (...) {
                // The block's own error is the one to report.
            }
        }
        throw;
    }
    if (readOnly) {
        database_.execute("PRAGMA query_only = 0");
    }
}

} // namespace tavelmoor::sqlite
