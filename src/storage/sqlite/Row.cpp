#include "storage/sqlite/Row.h"

#include "storage/sqlite/DatabaseError.h"

#include <sqlite3.h>

#include <cmath>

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
        // A whole number that fits converts exactly; 2^63 itself is out of range.
        constexpr double limit = 9223372036854775808.0;
        if (std::isfinite(*real) && std::trunc(*real) == *real && *real >= -limit && *real < limit) {
            return static_cast<std::int64_t>(*real);
        }
    }
    failRead(column, "a 64-bit integer");
}

std::string asText(const DatabaseValue& value, std::string_view column) {
    if (const auto* text = std::get_if<std::string>(&value.storage())) {
        return *text;
    }
    failRead(column, "a text");
}

float asFloat(const DatabaseValue& value, std::string_view column) {
    if (const auto* real = std::get_if<double>(&value.storage())) {
        return static_cast<float>(*real);
    }
    if (const auto* integer = std::get_if<std::int64_t>(&value.storage())) {
        return static_cast<float>(static_cast<double>(*integer));
    }
    failRead(column, "a number");
}

} // namespace

Row::Row(std::shared_ptr<const ColumnNames> names, std::vector<DatabaseValue> values)
    : names_(std::move(names)), values_(std::move(values)) {}

const DatabaseValue* Row::find(std::string_view column) const {
    for (std::size_t index = 0; index < names_->size(); ++index) {
        if ((*names_)[index] == column) {
            return &values_[index];
        }
    }
    return nullptr;
}

const DatabaseValue& Row::required(std::string_view column) const {
    const DatabaseValue* value = find(column);
    if (value == nullptr) {
        throw DatabaseError(SQLITE_ERROR, "The row has no column " + std::string(column) + ".");
    }
    if (value->isNull()) {
        throw DatabaseError(SQLITE_MISMATCH, "The column " + std::string(column) + " is NULL.");
    }
    return *value;
}

std::int64_t Row::int64(std::string_view column) const {
    return asInt64(required(column), column);
}

std::string Row::text(std::string_view column) const {
    return asText(required(column), column);
}

std::optional<std::int64_t> Row::optionalInt64(std::string_view column) const {
    const DatabaseValue* value = find(column);
    if (value == nullptr || value->isNull()) {
        return std::nullopt;
    }
    return asInt64(*value, column);
}

std::optional<std::string> Row::optionalText(std::string_view column) const {
    const DatabaseValue* value = find(column);
    if (value == nullptr || value->isNull()) {
        return std::nullopt;
    }
    return asText(*value, column);
}

std::optional<float> Row::optionalFloat(std::string_view column) const {
    const DatabaseValue* value = find(column);
    if (value == nullptr || value->isNull()) {
        return std::nullopt;
    }
    return asFloat(*value, column);
}

} // namespace tavelmoor::sqlite
