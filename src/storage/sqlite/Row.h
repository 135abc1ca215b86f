#pragma once

// One fetched result row: its values, copied out of the statement, and its column names. A column is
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

namespace tavelmoor::sqlite {

class Row {
public:
    using ColumnNames = std::vector<std::string>;

    Row(std::shared_ptr<const ColumnNames> names, std::vector<DatabaseValue> values);

    std::int64_t int64(std::string_view column) const;
    std::string text(std::string_view column) const;
    std::optional<std::int64_t> optionalInt64(std::string_view column) const;
    std::optional<std::string> optionalText(std::string_view column) const;
    // The stored number rounded to single precision: a stored 70.3 reads as 70.30000305175781f.
    std::optional<float> optionalFloat(std::string_view column) const;

    // The value of the column, or null when the row has no such column.
    const DatabaseValue* find(std::string_view column) const;
    std::size_t size() const { return values_.size(); }

private:
    const DatabaseValue& required(std::string_view column) const;

    std::shared_ptr<const ColumnNames> names_;
    std::vector<DatabaseValue> values_;
};

} // namespace tavelmoor::sqlite
