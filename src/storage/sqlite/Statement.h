#pragma once

// One prepared statement, finalized when the object goes away. It holds exactly one SQL statement:
// a text with a second statement after the first is refused, so no argument can smuggle one in.

#include "storage/sqlite/Row.h"
#include "storage/sqlite/StatementArguments.h"

#include <memory>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace tavelmoor::sqlite {

class Statement {
public:
    // Throws DatabaseError when the text does not compile.
    Statement(sqlite3* connection, std::string_view sql);

    // Binds every parameter. Positional arguments must match the parameters in number; named ones
    // must give a value for every name of the text. Throws DatabaseError otherwise.
    void bind(const StatementArguments& arguments);

    // Runs to the next result row: true when one is ready, false when the statement is done.
    bool step();

    // The current result row, its values copied out.
    Row row();

private:
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const;
    };

    [[noreturn]] void fail(int code) const;
    void bindValue(int index, const DatabaseValue& value);

    sqlite3* connection_;
    std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
    std::string sql_;
    std::shared_ptr<const Row::ColumnNames> columnNames_;
};

} // namespace tavelmoor::sqlite
