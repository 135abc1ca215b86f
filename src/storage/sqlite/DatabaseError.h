#pragma once

// A failure reported by SQLite: its result code and its own message, with the statement it was about.
// It is a Failure like every other failure of the program's operations, so the bridge turns it into the
// message's error reply without knowing about databases.

#include "platform/Failure.h"

#include <string>
#include <string_view>

namespace tavelmoor::sqlite {

class DatabaseError : public Failure {
public:
    // `code` is SQLite's extended result code; `message` its text (sqlite3_errmsg or our own).
    DatabaseError(int code, const std::string& message, std::string_view sql = {});

    int code() const { return code_; }

private:
    int code_;
};

} // namespace tavelmoor::sqlite
