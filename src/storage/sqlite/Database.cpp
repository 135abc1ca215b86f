#include "storage/sqlite/Database.h"

#include "storage/sqlite/DatabaseError.h"
#include "storage/sqlite/Statement.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavelmoor::sqlite {

namespace {

// SQLite would create a missing file readable by everyone that the umask lets in; patient records are
// the user's alone. An empty file is an empty database, and SQLite gives its journals the mode of the
// database file. An existing file (or link) is left as it is; when the file cannot be made here, SQLite
// cannot make it either and reports why.
void createPrivately(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor >= 0) {
        ::close(descriptor);
    }
}

} // namespace

void Database::Closer::operator()(sqlite3* connection) const {
    // The statements are finalized by their own owners before this runs; _v2 still never leaks.
    sqlite3_close_v2(connection);
}

Database::Database(const std::string& path, OpenMode mode) : path_(path) {
    const bool create = mode == OpenMode::createIfMissing;
    if (create && path != ":memory:" && !path.empty()) {
        createPrivately(path);
    }
    sqlite3* opened = nullptr;
    // One thread at a time uses a connection (its queue sees to it), so SQLite's own mutex is not needed.
    const int code = sqlite3_open_v2(path.c_str(), &opened,
                                     SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX,
                                     nullptr);
    handle_.reset(opened);
    if (code != SQLITE_OK) {
        const std::string message = opened != nullptr ? sqlite3_errmsg(opened) : sqlite3_errstr(code);
        throw DatabaseError(code, "Cannot open the database " + path + ": " + message);
    }
    sqlite3_extended_result_codes(opened, 1);
    // A double-quoted word is always an identifier, never a text value, in every kind of statement.
    for (const int option : {SQLITE_DBCONFIG_DQS_DDL, SQLITE_DBCONFIG_DQS_DML}) {
        if (sqlite3_db_config(opened, option, 0, nullptr) != SQLITE_OK) {
            throw DatabaseError(sqlite3_extended_errcode(opened), "Cannot configure the database " + path + ".");
        }
    }
    // A second process on the same files (one started without a session bus, say) holds its locks only
    // for the length of a transaction: waiting for them beats failing at once.
    sqlite3_busy_timeout(opened, busyTimeoutMilliseconds);
    execute("PRAGMA foreign_keys = ON");
}

sqlite3* Database::connection() const {
    if (handle_ == nullptr) {
        throw DatabaseError(SQLITE_MISUSE, "The database " + path_ + " is closed.");
    }
    return handle_.get();
}

void Database::execute(SqlText sql, const StatementArguments& arguments) {
    Statement statement(connection(), sql);
    statement.bind(arguments);
    while (statement.step()) {
    }
}

void Database::forEachRow(SqlText sql, const StatementArguments& arguments,
                          const std::function<bool(const Row&)>& visit) {
    Statement statement(connection(), sql);
    statement.bind(arguments);
    while (statement.step()) {
        if (!visit(statement.currentRow())) {
            return;
        }
    }
}

std::int64_t Database::lastInsertedRowId() const {
    return sqlite3_last_insert_rowid(connection());
}

bool Database::inTransaction() const {
    return sqlite3_get_autocommit(connection()) == 0;
}

void Database::close() {
    const int code = sqlite3_close(connection());
    if (code != SQLITE_OK) {
        throw DatabaseError(code, "Cannot close the database " + path_ + ": " + sqlite3_errmsg(handle_.get()));
    }
    // sqlite3_close has already ended the connection: the owner lets go without closing it again.
    (void)handle_.release();
}

} // namespace tavelmoor::sqlite
