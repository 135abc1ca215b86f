#include "storage/sqlite/DatabaseError.h"

namespace tavelmoor::sqlite {

namespace {

std::string describe(int code, const std::string& message, const std::string& sql) {
    std::string text = message + " (SQLite error " + std::to_string(code) + ")";
    if (!sql.empty()) {
        text += " in: " + sql;
    }
    return text;
}

} // namespace

DatabaseError::DatabaseError(int code, const std::string& message, const std::string& sql)
    : Failure(describe(code, message, sql)), code_(code) {}

} // namespace tavelmoor::sqlite
