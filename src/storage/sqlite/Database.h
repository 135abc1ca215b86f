#pragma once

// One connection to a database file, closed when the object goes away. It is opened for reading and
// writing (the file is created when missing, readable by its owner alone), reads a double-quoted word
// only as an identifier, enforces foreign keys, and waits a few seconds for a lock that another process
// holds before it reports the database busy. It is reached only through its DatabaseQueue, which hands
// it to the blocks.

#include "storage/sqlite/Row.h"
#include "storage/sqlite/SqlText.h"
#include "storage/sqlite/StatementArguments.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

struct sqlite3;

namespace tavelmoor::sqlite {

class Database {
public:
    enum class OpenMode { createIfMissing, existingOnly };

    // How long a statement waits for another process's lock on the file before it fails as busy.
    static constexpr int busyTimeoutMilliseconds = 5000;

    // Throws DatabaseError when the file cannot be opened, or created when that is asked.
    explicit Database(const std::string& path, OpenMode mode = OpenMode::createIfMissing);

    // Runs the statement to its end; result rows are passed over.
    void execute(SqlText sql, const StatementArguments& arguments = {});

    // Every result row, each turned by `map` into a value of the caller's own while the statement is on
    // it. The row given to `map` is valid only during the call.
    template <typename Map>
    auto fetchAll(SqlText sql, const StatementArguments& arguments, Map&& map) {
        using Result = std::invoke_result_t<Map&, const Row&>;
        static_assert(holdsNoRow<Result>, "A row is valid only during the call: read its columns instead.");
        std::vector<Result> results;
        forEachRow(sql, arguments, [&](const Row& row) {
            results.push_back(map(row));
            return true;
        });
        return results;
    }
    // The first result row turned by `map` into a value, or none.
    template <typename Map>
    auto fetchOne(SqlText sql, const StatementArguments& arguments, Map&& map) {
        using Result = std::invoke_result_t<Map&, const Row&>;
        static_assert(holdsNoRow<Result>, "A row is valid only during the call: read its columns instead.");
        std::optional<Result> result;
        forEachRow(sql, arguments, [&](const Row& row) {
            result.emplace(map(row));
            return false;
        });
        return result;
    }

    // The connection's last inserted rowid; read it in the write block, right after the insert.
    std::int64_t lastInsertedRowId() const;
    // True while a transaction is open.
    bool inTransaction() const;

    // Closes the connection; a closed connection refuses every later use. Throws DatabaseError when
    // SQLite refuses to close, and then stays open.
    void close();

    const std::string& path() const { return path_; }

private:
    struct Closer {
        void operator()(sqlite3* connection) const;
    };

    sqlite3* connection() const;
    // Neither the row nor a pointer to it: what `map` gives outlives the row.
    template <typename Result>
    static constexpr bool holdsNoRow =
        !std::is_same_v<std::remove_cvref_t<std::remove_pointer_t<std::remove_cvref_t<Result>>>, Row>;
    // Steps through the result rows while `visit` returns true.
    void forEachRow(SqlText sql, const StatementArguments& arguments, const std::function<bool(const Row&)>& visit);

    std::string path_;
    std::unique_ptr<sqlite3, Closer> handle_;
};

} // namespace tavelmoor::sqlite
