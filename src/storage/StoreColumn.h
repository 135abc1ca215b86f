#pragma once

// What a column of a store holds, and the one rule for a value that is to be written to it: the
// value is taken only when the column gives it back in the kind that the store reads, so that no value
// that a caller sends can leave a row, or a whole page of rows, that can no longer be read. Each store's
// table of columns is the one place that says what each of its columns holds.

#include "storage/StoreValue.h"
#include "storage/sqlite/DatabaseValue.h"
#include "storage/sqlite/Row.h"

#include <string_view>

namespace tavelmoor {

enum class ColumnKind {
    int64,        // read as a 64-bit integer; takes a whole number within that range
    flags,        // the same, and takes a Boolean too, stored as 1 or 0
    text,         // read as a text; takes a text
    textOrNumber, // read as a text; takes a text, or a number, which the column keeps as its text
    float32,      // read as a number rounded to single precision; takes a number within that range
};

struct StoreColumn {
    std::string_view name;
    ColumnKind kind;
    bool nullable;
};

// The value to bind for `value` in `column`: null gives NULL, which a NOT NULL column then
// refuses in SQLite's own words. Throws Failure, naming the column, for a value that the column could
// not give back as its kind; nothing has run then.
sqlite::DatabaseValue storableValue(const StoreColumn& column, const StoreValue& value);

// The column read from `row` in its kind: null for a NULL in a nullable column. Throws DatabaseError
// when the stored value cannot be read so.
StoreValue readStoredColumn(const sqlite::Row& row, const StoreColumn& column);

} // namespace tavelmoor
