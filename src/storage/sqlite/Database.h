#pragma once

// One connection to a database file, closed when the object goes away. It is opened for reading and
// writing (the file is created when missing), reads a double-quoted word only as an identifier, and
// enforces foreign keys. It is reached only through its DatabaseQueue, which hands it to the blocks.

#include "storage/sqlite/Row.h"
#include "storage/sqlite/SqlLiteral.h"
#include "storage/sqlite/StatementArguments.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace tavelmoor::sqlite {

class Database {
public:
    // Throws DatabaseError when the file cannot be opened or created.
    explicit Database(const std::string& path);

    void execute(std::string_view sql, const StatementArguments& arguments = {});
    void execute(const SqlLiteral& literal);
    std::vector<Row> fetchAll(std::string_view sql, const StatementArguments& arguments = {});
    // The first result row, or none.
    std::optional<Row> fetchOne(std::string_view sql, const StatementArguments& arguments = {});

    // The connection's last inserted rowid; read it in the write block, right after the insert.
    std::int64_t lastInsertedRowId() const;
    // True while a transaction is open.
    bool inTransaction() const;
    // Ends an open transaction with "ROLLBACK TRANSACTION", swallowing any error of its own: it runs
    // while another error is on its way to the caller, and that one is what the caller needs to see.
    void rollbackQuietly() noexcept;

    // Closes the connection; a closed connection refuses every later use. Throws DatabaseError when
    // SQLite refuses to close, and then stays open.
    void close();
    bool isClosed() const { return handle_ == nullptr; }

    const std::string& path() const { return path_; }

private:
    struct Closer {
        void operator()(sqlite3* connection) const;
    };

    sqlite3* connection() const;

    std::string path_;
    std::unique_ptr<sqlite3, Closer> handle_;
};

} // namespace tavelmoor::sqlite
