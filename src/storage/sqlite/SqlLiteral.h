#pragma once

// A statement written as literal pieces with values between them. Each value becomes one "?"
// parameter, bound in order, so a value is never part of the text.
//
//     SqlLiteral("DELETE FROM prescriptions WHERE id = ", SqlLiteral::value(id))

#include "storage/sqlite/DatabaseValue.h"
#include "storage/sqlite/StatementArguments.h"

#include <string>
#include <string_view>

namespace tavelmoor::sqlite {

class SqlLiteral {
public:
    // A value to bind, as opposed to a literal piece of text.
    struct Value {
        DatabaseValue value;
    };
    static Value value(DatabaseValue value) { return Value{std::move(value)}; }

    template <typename... Pieces>
    explicit SqlLiteral(Pieces&&... pieces) {
        (append(std::forward<Pieces>(pieces)), ...);
    }

    const std::string& sql() const { return sql_; }
    StatementArguments arguments() const { return StatementArguments(values_); }

private:
    void append(std::string_view literal) { sql_ += literal; }
    void append(Value value) {
        sql_ += '?';
        values_.push_back(std::move(value.value));
    }

    std::string sql_;
    StatementArguments::Positional values_;
};

} // namespace tavelmoor::sqlite
