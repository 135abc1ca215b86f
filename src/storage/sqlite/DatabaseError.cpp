/*
 * Builds a DatabaseError's text from the code, message and any statement, keeping the code for
 * callers.
 */
#include "storage/sqlite/DatabaseError.h"

namespace tavelmoor::sqlite {

namespace {

std::string describe(int code, const std::string& message, std::string_view sql) {
    std::string text = message + " (SQLite error " + std::to_string(code) + ")";
    // Code 19, message "x", no statement: "x (SQLite error 19)".
    if (!sql.empty()) {
        text += " in: ";
        text += sql;
    }
    return text;
}

} // namespace

DatabaseError::DatabaseError(int code, const std::string& message, std::string_view sql)
    : Failure(describe(code, message, sql)), code_(code) {}

} // namespace tavelmoor::sqlite
