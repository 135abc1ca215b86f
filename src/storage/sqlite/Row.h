#pragma once

// The current result row of a statement, read in place while the statement is on it. A column is read
// by name in one of five forms. The optional forms give none for NULL and for a column that the row does
// not have; the required forms fail on both. A value that the form cannot hold without loss (a text read
// as an integer, a number with a fraction read as an integer, a number read as a text) fails in every
// form.
//
// A row is handed to a caller's function for the length of one call and can be neither copied nor
// moved out of it: the statement steps on once the call returns, so the caller reads the columns it
// wants into values of its own.

#include "storage/sqlite/DatabaseValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;

namespace tavelmoor::sqlite {

class Row {
public:
    Row(const Row&) = delete;
    Row(Row&&) = delete;
    Row& operator=(const Row&) = delete;
    Row& operator=(Row&&) = delete;

    std::int64_t int64(std::string_view column) const;
    std::string text(std::string_view column) const;
    std::optional<std::int64_t> optionalInt64(std::string_view column) const;
    std::optional<std::string> optionalText(std::string_view column) const;
    // The stored number rounded to single precision: a stored 70.3 reads as 70.30000305175781f.
    std::optional<float> optionalFloat(std::string_view column) const;

    // The value of the column, or none when the row has no such column.
    std::optional<DatabaseValue> find(std::string_view column) const;

private:
    friend class Statement;
    // `names` are the statement's column names, kept by the statement.
    Row(sqlite3_stmt* statement, const std::vector<std::string_view>& names) : statement_(statement), names_(names) {}

    DatabaseValue required(std::string_view column) const;

    sqlite3_stmt* statement_;
    const std::vector<std::string_view>& names_;
};

} // namespace tavelmoor::sqlite
