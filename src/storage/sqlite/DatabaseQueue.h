#pragma once

// The serial queue of one database file: it owns the file's one connection and runs blocks on it, one
// at a time, synchronously for the caller. A read block runs in a deferred transaction with the
// connection read-only; a write block in an immediate transaction. An error inside a block rolls its
// transaction back and reaches the caller. A block started inside another block of the same queue is
// refused. A connection that cannot be made writable again after a read block is closed, and the next
// block opens the file again.
//
// A file deleted or moved under the open connection (its folder removed, say) takes no more writes:
// SQLite refuses the first change of a transaction on it (SQLITE_READONLY_DBMOVED). The queue then
// makes the file anew at its path, as it first opened it (see Renewal), and runs the write block once
// more on it: nothing of the block had been written, since SQLite refuses before the first change. A
// write block must therefore be safe to run twice; the stores' blocks are plain statements.
//
// Callers are on the main thread, so running the block on the calling thread keeps the queue serial
// without a lock of our own.
//
// A queue made with `WhileIdle::mayClose` counts against a bound on the connections that the process
// keeps open at once: when a block starts on one of them and more than `mostOpenIdle` such queues are
// open, the least recently used ones are closed between their blocks, and each reopens its file (which
// must still be there; it is never created again, nor migrated again) when its next block starts. So
// a process that uses thousands of files never runs out of file descriptors, and its callers see no
// difference.

#include "storage/sqlite/Database.h"

#include <functional>
#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>

namespace tavelmoor::sqlite {

class DatabaseQueue {
public:
    enum class WhileIdle { keepOpen, mayClose };

    // The most queues made with `WhileIdle::mayClose` that stay open at once.
    static constexpr std::size_t mostOpenIdle = 64;

    // What makes a file anew after it was deleted or moved: `beforeCreating` runs first (it makes the
    // file's folder again), then the file is created and opened, then `onCreated` runs on the new
    // connection (it applies the schema). Either may throw: the block fails with it, and the next
    // block tries again.
    struct Renewal {
        std::function<void()> beforeCreating;
        std::function<void(Database&)> onCreated;
    };

    // Opens (and creates when missing) the file. Throws DatabaseError.
    explicit DatabaseQueue(const std::string& path, WhileIdle whileIdle = WhileIdle::keepOpen, Renewal renewal = {});
    ~DatabaseQueue();

    DatabaseQueue(const DatabaseQueue&) = delete;
    DatabaseQueue& operator=(const DatabaseQueue&) = delete;

    template <typename Block>
    auto read(Block&& block) {
        return run(Kind::read, std::forward<Block>(block));
    }

    template <typename Block>
    auto write(Block&& block) {
        return run(Kind::write, std::forward<Block>(block));
    }

    // The queue to itself, outside any transaction: for the migrator.
    template <typename Block>
    auto inDatabase(Block&& block) {
        return run(Kind::none, std::forward<Block>(block));
    }

    // Closes the connection; the queue is not used again. Throws DatabaseError when it cannot close.
    void close();

    const std::string& path() const { return path_; }

    // True while the queue holds its connection open.
    bool isOpen() const { return database_.has_value(); }

private:
    friend class IdleConnections;
    class ReadOnlyMode;
    enum class Kind { none, read, write };

    template <typename Block>
    auto run(Kind kind, Block&& block) {
        using Result = std::invoke_result_t<Block&, Database&>;
        if constexpr (std::is_void_v<Result>) {
            runBlock(kind, [&](Database& database) { block(database); });
        } else {
            std::optional<Result> result;
            runBlock(kind, [&](Database& database) { result.emplace(block(database)); });
            return std::move(*result);
        }
    }

    void runBlock(Kind kind, const std::function<void(Database&)>& body);
    void runInTransaction(Kind kind, const std::function<void(Database&)>& body);
    // The open connection, reopening the file when it was closed while idle, or making it anew when it
    // was deleted or moved.
    Database& database();
    // Closes the connection between blocks, to be reopened by the next one; false when SQLite refuses.
    bool closeWhileIdle() noexcept;
    // Lets the connection go at once, to be reopened by the next block.
    void dropConnection() noexcept;

    std::string path_;
    bool mayCloseWhileIdle_;
    Renewal renewal_;
    bool closedForGood_ = false;
    // SQLite said the file was deleted or moved; the connection has been let go.
    bool fileGone_ = false;
    std::optional<Database> database_;
    bool inBlock_ = false;
};

} // namespace tavelmoor::sqlite
