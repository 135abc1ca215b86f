/*
 * Wraps one prepared statement of a connection. The constructor refuses text with no statement or
 * with more than one. bind fills the parameters, step advances, and currentRow gives a Row over
 * the result, valid only after step returned true. Every SQLite failure goes through fail, which
 * throws a DatabaseError with the extended code, the connection's message and the statement's
 * text.
 */
#include "storage/sqlite/Statement.h"

#include "storage/sqlite/DatabaseError.h"

#include <sqlite3.h>

#include <cctype>

namespace tavelmoor::sqlite {

void Statement::Finalizer::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

Statement::Statement(sqlite3* connection, SqlText sql) : connection_(connection), sql_(sql) {
    sqlite3_stmt* prepared = nullptr;
    const char* tail = nullptr;
    // The length counts the closing NUL, so SQLite prepares the text in place.
    const int code = sqlite3_prepare_v2(connection_, sql_.data(), static_cast<int>(sql_.size() + 1), &prepared, &tail);
    // Owned before any check, so the throws below still finalize it.
    statement_.reset(prepared);
    if (code != SQLITE_OK) {
        fail(code);
    }
    // SQLite returns OK and no statement for text holding only spaces or comments, such as " ; ".
    if (statement_ == nullptr) {
        throw DatabaseError(SQLITE_MISUSE, "The text holds no statement.", sql_.view());
    }
    // tail points past the first statement; anything left but spaces and semicolons is a second
    // one: "SELECT 1;  " passes, "SELECT 1; SELECT 2" fails.
    for (const char* rest = tail; rest != nullptr && rest < sql_.data() + sql_.size(); ++rest) {
        if (!std::isspace(static_cast<unsigned char>(*rest)) && *rest != ';') {
            throw DatabaseError(SQLITE_MISUSE, "The text holds more than one statement.", sql_.view());
        }
    }
}

void Statement::fail(int code) const {
    // The connection's message belongs to the last call that failed on it, which is ours.
    const int extended = sqlite3_extended_errcode(connection_);
    // The extended code lets callers match cases such as SQLITE_READONLY_DBMOVED; the returned
    // code is used when the connection reports none.
    throw DatabaseError(extended != SQLITE_OK ? extended : code, sqlite3_errmsg(connection_), sql_.view());
}

void Statement::bindValue(int index, const DatabaseValue& value) {
    sqlite3_stmt* statement = statement_.get();
    int code = SQLITE_OK;
    if (const auto* integer = std::get_if<std::int64_t>(&value.storage())) {
        code = sqlite3_bind_int64(statement, index, *integer);
    } else if (const auto* real = std::get_if<double>(&value.storage())) {
        code = sqlite3_bind_double(statement, index, *real);
    } else if (const auto* text = std::get_if<std::string>(&value.storage())) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the value need not outlive the binding.
        code = sqlite3_bind_text64(statement, index, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else {
        code = sqlite3_bind_null(statement, index);
    }
    if (code != SQLITE_OK) {
        fail(code);
    }
}

void Statement::bind(const StatementArguments& arguments) {
    const int count = sqlite3_bind_parameter_count(statement_.get());
    if (const auto* positional = std::get_if<StatementArguments::Positional>(&arguments.storage())) {
        // The count must match exactly: one "?" with two values throws "The statement takes 1
        // arguments, not 2."
        if (positional->size() != static_cast<std::size_t>(count)) {
            throw DatabaseError(SQLITE_RANGE,
                                "The statement takes " + std::to_string(count) + " arguments, not " +
                                    std::to_string(positional->size()) + ".",
                                sql_.view());
        }
        for (int index = 1; index <= count; ++index) {
            bindValue(index, (*positional)[static_cast<std::size_t>(index - 1)]);
        }
        return;
    }
    const auto& named = std::get<StatementArguments::Named>(arguments.storage());
    // Only the statement's parameters are looked up, so extra named values are ignored.
    for (int index = 1; index <= count; ++index) {
        const char* parameter = sqlite3_bind_parameter_name(statement_.get(), index);
        // Only ":name" parameters can be given by name; "?" ones have no name.
        if (parameter == nullptr || parameter[0] != ':') {
            throw DatabaseError(SQLITE_RANGE, "Named arguments for a statement with unnamed parameters.", sql_.view());
        }
        // Names are looked up without the colon: ":id" looks up "id".
        const auto found = named.find(std::string_view(parameter + 1));
        if (found == named.end()) {
            throw DatabaseError(SQLITE_RANGE, std::string("No value for the parameter ") + parameter + ".", sql_.view());
        }
        bindValue(index, found->second);
    }
}

bool Statement::step() {
    // SQLITE_ROW means a row is ready for currentRow and SQLITE_DONE means the end; any other code
    // throws.
    const int code = sqlite3_step(statement_.get());
    if (code == SQLITE_ROW) {
        return true;
    }
    if (code == SQLITE_DONE) {
        return false;
    }
    fail(code);
}

Row Statement::currentRow() {
    // The names are read once and kept; the Row refers to this vector, so it must not outlive the
    // statement.
    if (columnNames_.empty()) {
        const int count = sqlite3_column_count(statement_.get());
        columnNames_.reserve(static_cast<std::size_t>(count));
        for (int index = 0; index < count; ++index) {
            columnNames_.emplace_back(sqlite3_column_name(statement_.get(), index));
        }
    }
    return Row(statement_.get(), columnNames_);
}

} // namespace tavelmoor::sqlite
