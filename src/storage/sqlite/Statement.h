#pragma once

// One prepared statement, finalized when the object goes away. It holds exactly one SQL statement:
// a text with a second statement after the first is refused, so no argument can smuggle one in.

#include "storage/sqlite/Row.h"
#include "storage/sqlite/SqlText.h"
#include "storage/sqlite/StatementArguments.h"

#include <memory>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tavelmoor::sqlite {

class Statement {
public:
    // Throws DatabaseError when the text does not compile.
    // The text must outlive the statement.
    Statement(sqlite3* connection, SqlText sql);

    // Binds every parameter. Positional arguments must match the parameters in number; named ones
    // must give a value for every name of the text. Throws DatabaseError otherwise.
    void bind(const StatementArguments& arguments);

    // Runs to the next result row: true when one is ready, false when the statement is done.
    bool step();

    // The current result row, read in place: valid until the next step.
    Row currentRow();

private:
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const;
    };

    [[noreturn]] void fail(int code) const;
    void bindValue(int index, const DatabaseValue& value);

    sqlite3* connection_;
    std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
    SqlText sql_;
    // SQLite's own texts, valid while the statement lives; looked up once, not at every read.
    std::vector<std::string_view> columnNames_;
};

} // namespace tavelmoor::sqlite
