#include "storage/sqlite/Transaction.h"

namespace tavelmoor::sqlite {

Transaction::Transaction(Database& database, Kind kind) : database_(database) {
    database_.execute(kind == Kind::immediate ? "BEGIN IMMEDIATE TRANSACTION" : "BEGIN DEFERRED TRANSACTION");
}

Transaction::~Transaction() {
    if (committed_) {
        return;
    }
    try {
        // SQLite may have ended the transaction itself already (some errors roll it back at once).
        if (database_.inTransaction()) {
            database_.execute("ROLLBACK TRANSACTION");
        }
    } catch (...) {
    }
}

void Transaction::commit() {
    database_.execute("COMMIT TRANSACTION");
    committed_ = true;
}

} // namespace tavelmoor::sqlite
