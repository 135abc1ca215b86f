#pragma once

// One transaction on a connection, held for the life of the object: it begins when made, is kept by
// `commit()`, and is rolled back when the object goes away uncommitted (an error on its way out of the
// block, or a commit that failed). The rollback swallows its own error: the error already on its way is
// the one the caller needs to see.

#include "storage/sqlite/Database.h"

namespace tavelmoor::sqlite {

class Transaction {
public:
    // Deferred takes the file's locks as the statements need them; immediate takes the write lock at
    // once, so that what the transaction reads cannot change before it writes.
    enum class Kind { deferred, immediate };

    // Throws DatabaseError when the transaction cannot begin (another process holding the write lock
    // past the connection's busy timeout, say).
    Transaction(Database& database, Kind kind);
    ~Transaction();

    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Throws DatabaseError when SQLite refuses; the transaction is then rolled back when the object goes.
    void commit();

private:
    Database& database_;
    bool committed_ = false;
};

} // namespace tavelmoor::sqlite
