/*
 * Turns a caller's StoreValue into the value to bind for a column, and reads a column back as a
 * StoreValue, both by the column's ColumnKind. storableValue accepts a value only in the forms its
 * kind lists. Otherwise it throws a Failure whose message, built by whatItIs and whatItTakes,
 * names the column, what the value was and what the kind takes. readStoredColumn picks the Row
 * reader for the kind and maps NULL to null only for nullable columns.
 */
#include "storage/StoreColumn.h"

#include "platform/Failure.h"
#include "platform/WholeNumber.h"

#include <cmath>
#include <limits>
#include <string>

namespace tavelmoor {

namespace {

// The phrase ends the refusal message; the text after the switch is reached only for a value
// outside the enum.
const char* whatItTakes(ColumnKind kind) {
    switch (kind) {
    case ColumnKind::int64:
        return "a whole number within the 64-bit range";
    case ColumnKind::flags:
        return "a whole number within the 64-bit range or a Boolean";
    case ColumnKind::text:
        return "a text";
    case ColumnKind::textOrNumber:
        return "a text or a number";
    case ColumnKind::float32:
        return "a number within the single-precision range";
    }
    return "nothing";
}

// Called only for a value already refused, so a whole double in a whole-number kind must have been
// out of range: 1e20 gives "a number out of range", 2.5 gives "a number with a fraction".
std::string whatItIs(const StoreValue& value, ColumnKind kind) {
    if (value.isString()) {
        return "a text";
    }
    if (value.isBool()) {
        return "a Boolean";
    }
    if (value.isCompound()) {
        return value.asCompound() == StoreValue::Compound::array ? "an array" : "a dictionary";
    }
    const bool wholeNumbersOnly = kind == ColumnKind::int64 || kind == ColumnKind::flags;
    if (value.isDouble() && wholeNumbersOnly) {
        const double number = value.asDouble();
        if (std::trunc(number) != number) {
            return "a number with a fraction";
        }
        return "a number out of range";
    }
    if (value.isDouble() && kind == ColumnKind::float32) {
        return "a number out of range";
    }
    return "a number";
}

// A Boolean for doctor gives "The column doctor cannot store a Boolean: it takes a text."
[[noreturn]] void refuse(const StoreColumn& column, const StoreValue& value) {
    throw Failure("The column " + std::string(column.name) + " cannot store " + whatItIs(value, column.kind) + ": it takes " +
                  whatItTakes(column.kind) + ".");
}

// A whole number as the integer itself, so the column keeps exactly what it gives back.
sqlite::DatabaseValue wholeNumberOf(const StoreColumn& column, const StoreValue& value) {
    // wholeNumber gives the integer for a value it accepts as whole; anything else is refused.
    if (const auto whole = wholeNumber(value)) {
        return *whole;
    }
    refuse(column, value);
}

} // namespace

sqlite::DatabaseValue storableValue(const StoreColumn& column, const StoreValue& value) {
    // Null is taken for every kind; a NOT NULL column then refuses it when the statement runs.
    if (value.isNull()) {
        return nullptr;
    }
    switch (column.kind) {
    case ColumnKind::flags:
        if (value.isBool()) {
            // true binds 1 and false binds 0, so a flags column reads back an integer.
            return std::int64_t{value.asBool() ? 1 : 0};
        }
        return wholeNumberOf(column, value);
    case ColumnKind::int64:
        return wholeNumberOf(column, value);
    case ColumnKind::text:
        if (value.isString()) {
            return value.asString();
        }
        break;
    case ColumnKind::textOrNumber:
        // The column's text affinity keeps a number as its text, which reads back as a text.
        if (value.isString()) {
            return value.asString();
        }
        if (value.isInt()) {
            return value.asInt();
        }
        if (value.isDouble()) {
            return value.asDouble();
        }
        break;
    case ColumnKind::float32:
        // An integer is taken whatever its size; only doubles are checked against the
        // single-precision range.
        if (value.isInt()) {
            return value.asInt();
        }
        // A larger number has no single-precision value to be read back as.
        if (value.isDouble() && std::fabs(value.asDouble()) <= std::numeric_limits<float>::max()) {
            // 3.5e38 exceeds the largest float and is refused; 70.3 is taken and bound as a
            // double.
            return value.asDouble();
        }
        break;
    }
    // Reached by every break, that is, for a value that matched none of its kind's accepted forms.
    refuse(column, value);
}

StoreValue readStoredColumn(const sqlite::Row& row, const StoreColumn& column) {
    switch (column.kind) {
    case ColumnKind::int64:
    case ColumnKind::flags:
        // A non-nullable column is read with the plain reader, so a NULL there is never mapped to
        // null here.
        if (!column.nullable) {
            return row.int64(column.name);
        }
        if (const auto number = row.optionalInt64(column.name)) {
            return *number;
        }
        return StoreValue::null();
    case ColumnKind::text:
    case ColumnKind::textOrNumber:
        if (!column.nullable) {
            return row.text(column.name);
        }
        if (auto text = row.optionalText(column.name)) {
            return std::move(*text);
        }
        return StoreValue::null();
    case ColumnKind::float32:
        // The single-precision value, widened exactly: a stored 70.3 reads back as 70.30000305175781.
        if (const auto number = row.optionalFloat(column.name)) {
            return static_cast<double>(*number);
        }
        // A NULL in a float32 column gives no number; only a nullable column turns it into null,
        // and any other throws.
        if (!column.nullable) {
            throw Failure("The column " + std::string(column.name) + " is NULL.");
        }
        return StoreValue::null();
    }
    // Reached only for a kind outside the enum.
    return StoreValue::null();
}

} // namespace tavelmoor
