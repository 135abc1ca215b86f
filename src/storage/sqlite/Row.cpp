/*
 * Reads the statement's current row by column name. find locates the column among the statement's
 * names and reads it through columnValue. required turns a missing column or a NULL into a
 * failure, while the optional readers turn both into none. The as-helpers convert the value to the
 * form asked for, or throw SQLITE_MISMATCH through failRead.
 */
#include "storage/sqlite/Row.h"

#include "platform/WholeNumber.h"
#include "storage/sqlite/DatabaseError.h"

#include <sqlite3.h>

namespace tavelmoor::sqlite {

namespace {

[[noreturn]] void failRead(std::string_view column, const char* form) {
    throw DatabaseError(SQLITE_MISMATCH, "The column " + std::string(column) + " cannot be read as " + form + ".");
}

std::int64_t asInt64(const DatabaseValue& value, std::string_view column) {
    if (const auto* integer = std::get_if<std::int64_t>(&value.storage())) {
        return *integer;
    }
    if (const auto* real = std::get_if<double>(&value.storage())) {
        // A real is taken only when exactInt64 yields a value for it; otherwise the read fails as
        // a text would.
        if (const auto whole = exactInt64(*real)) {
            return *whole;
        }
    }
    failRead(column, "a 64-bit integer");
}

// Taken by value so the string is moved out, not copied. Numbers are not turned into text: an
// integer 5 fails here.
std::string asText(DatabaseValue value, std::string_view column) {
    if (auto* text = std::get_if<std::string>(&value.storage())) {
        return std::move(*text);
    }
    failRead(column, "a text");
}

float asFloat(const DatabaseValue& value, std::string_view column) {
    if (const auto* real = std::get_if<double>(&value.storage())) {
        return static_cast<float>(*real);
    }
    // Integers are accepted too, going through double to float with no check for lost precision.
    if (const auto* integer = std::get_if<std::int64_t>(&value.storage())) {
        return static_cast<float>(static_cast<double>(*integer));
    }
    failRead(column, "a number");
}

// The value of the column at `index` of the statement's current row.
DatabaseValue columnValue(sqlite3_stmt* statement, int index) {
    // The stored type picks the accessor, so each value is read in its own form with no conversion
    // by SQLite.
    switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER:
        return static_cast<std::int64_t>(sqlite3_column_int64(statement, index));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, index);
    case SQLITE_NULL:
        return nullptr;
    default: {
        // Text, and a blob read as the bytes of a text.
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, index));
        const int size = sqlite3_column_bytes(statement, index);
        return bytes == nullptr ? std::string() : std::string(bytes, static_cast<std::size_t>(size));
    }
    }
}

} // namespace

std::optional<DatabaseValue> Row::find(std::string_view column) const {
    // A linear scan with exact, case-sensitive comparison; of two columns with the same name, the
    // first wins.
    for (std::size_t index = 0; index < names_.size(); ++index) {
        if (names_[index] == column) {
            return columnValue(statement_, static_cast<int>(index));
        }
    }
    return std::nullopt;
}

DatabaseValue Row::required(std::string_view column) const {
    std::optional<DatabaseValue> value = find(column);
    // A missing column fails with SQLITE_ERROR and a NULL with SQLITE_MISMATCH, so the two cases
    // carry different codes.
    if (!value) {
        throw DatabaseError(SQLITE_ERROR, "The row has no column " + std::string(column) + ".");
    }
    if (value->isNull()) {
        throw DatabaseError(SQLITE_MISMATCH, "The column " + std::string(column) + " is NULL.");
    }
    return std::move(*value);
}

std::int64_t Row::int64(std::string_view column) const {
    return asInt64(required(column), column);
}

std::string Row::text(std::string_view column) const {
    return asText(required(column), column);
}

std::optional<std::int64_t> Row::optionalInt64(std::string_view column) const {
    const std::optional<DatabaseValue> value = find(column);
    // Only absence and NULL give none; a present value of the wrong form still throws.
    if (!value || value->isNull()) {
        return std::nullopt;
    }
    return asInt64(*value, column);
}

std::optional<std::string> Row::optionalText(std::string_view column) const {
    std::optional<DatabaseValue> value = find(column);
    if (!value || value->isNull()) {
        return std::nullopt;
    }
    return asText(std::move(*value), column);
}

std::optional<float> Row::optionalFloat(std::string_view column) const {
    const std::optional<DatabaseValue> value = find(column);
    if (!value || value->isNull()) {
        return std::nullopt;
    }
    return asFloat(*value, column);
}

} // namespace tavelmoor::sqlite
