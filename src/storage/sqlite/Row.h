#pragma once

// One result row: either its values copied out of the statement with its column names, or a view of
// the statement's current row, read in place and valid until the statement steps again. A column is
// read by name in one of five forms. The optional forms give none for NULL and for a column that the
// row does not have; the required forms fail on both. A value that the form cannot hold without loss
// (a text read as an integer, a number with a fraction read as an integer, a number read as a text)
// fails in every form.

#include "storage/sqlite/DatabaseValue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;

namespace tavelmoor::sqlite {

class Row {
public:
    using ColumnNames = std::vector<std::string>;

    // A row of copied values.
    Row(std::shared_ptr<const ColumnNames> names, std::vector<DatabaseValue> values);
    // A view of the statement's current row; `names` are its column names, kept by the statement.
    Row(sqlite3_stmt* statement, const std::vector<std::string_view>* names) : statement_(statement), viewNames_(names) {}

    std::int64_t int64(std::string_view column) const;
    std::string text(std::string_view column) const;
    std::optional<std::int64_t> optionalInt64(std::string_view column) const;
    std::optional<std::string> optionalText(std::string_view column) const;
    // The stored number rounded to single precision: a stored 70.3 reads as 70.30000305175781f.
    std::optional<float> optionalFloat(std::string_view column) const;

    // The value of the column, or none when the row has no such column.
    std::optional<DatabaseValue> find(std::string_view column) const;

private:
    DatabaseValue required(std::string_view column) const;

    sqlite3_stmt* statement_ = nullptr;
    const std::vector<std::string_view>* viewNames_ = nullptr;
    std::shared_ptr<const ColumnNames> names_;
    std::vector<DatabaseValue> values_;
};

// The value of the column at `index` of the statement's current row.
DatabaseValue columnValue(sqlite3_stmt* statement, int index);

} // namespace tavelmoor::sqlite
