#pragma once

// The arguments of one statement: either positional, bound in order to its parameters, or named,
// bound to the parameters written ":" and the name (a name may stand several times in the text and is
// bound once).

#include "storage/sqlite/DatabaseValue.h"

#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tavelmoor::sqlite {

class StatementArguments {
public:
    using Positional = std::vector<DatabaseValue>;
    using Named = std::map<std::string, DatabaseValue, std::less<>>;

    StatementArguments() = default; // no arguments
    StatementArguments(Positional values) : storage_(std::move(values)) {}
    StatementArguments(std::initializer_list<DatabaseValue> values) : storage_(Positional(values)) {}
    StatementArguments(Named values) : storage_(std::move(values)) {}

    static StatementArguments named(std::initializer_list<Named::value_type> values) { return Named(values); }

    const std::variant<Positional, Named>& storage() const { return storage_; }

private:
    std::variant<Positional, Named> storage_;
};

} // namespace tavelmoor::sqlite
