/*
 * Wraps one sqlite3 connection and its prepared statements in owning handles, so a benchmark can
 * run by hand the statements a store runs. The constructor opens the file, makes double-quoted
 * words identifiers only and turns foreign keys on. prepare hands out a Statement that finalizes
 * itself, and exec steps one to its end. read and write wrap a callable in a deferred or immediate
 * transaction and return what it returns; a failing open, prepare or step throws
 * sqlite::DatabaseError.
 */
#pragma once

// A connection opened as the access layer opens one, driven by hand through the sqlite3 API: the
// baseline against which the stores are measured.

#include "storage/sqlite/DatabaseError.h"

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

namespace tavelmoor::bench {

class RawDb {
public:
    explicit RawDb(const std::string& path) {
        sqlite3* opened = nullptr;
        // NOMUTEX drops SQLite's per-connection lock, so a connection must be used by one thread
        // at a time.
        const int code = sqlite3_open_v2(path.c_str(), &opened,
                                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        // The handle is owned before the code is checked, so when check throws, the member's
        // Closer still frees what a failed open left.
        db_.reset(opened);
        check(code);
        // With both settings off, a double-quoted word such as "pdf-layout-id" is always a column
        // name, and an unknown one fails instead of becoming a string literal.
        sqlite3_db_config(opened, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
        sqlite3_db_config(opened, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
        // SQLite enforces foreign keys per connection, so each connection turns them on itself.
        exec("PRAGMA foreign_keys = ON");
    }

    class Statement {
    public:
        Statement(sqlite3* db, const char* sql) : db_(db) {
            sqlite3_stmt* prepared = nullptr;
            const int code = sqlite3_prepare_v2(db, sql, -1, &prepared, nullptr);
            statement_.reset(prepared);
            if (code != SQLITE_OK) {
                throw sqlite::DatabaseError(code, sqlite3_errmsg(db), sql);
            }
        }
        sqlite3_stmt* get() const { return statement_.get(); }
        bool step() {
            const int code = sqlite3_step(statement_.get());
            if (code != SQLITE_ROW && code != SQLITE_DONE) {
                throw sqlite::DatabaseError(code, sqlite3_errmsg(db_));
            }
            return code == SQLITE_ROW;
        }
        void bindInt(int index, std::int64_t value) { sqlite3_bind_int64(get(), index, value); }
        void bindText(int index, const std::string& value) {
            // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may be gone before step
            // runs.
            sqlite3_bind_text64(get(), index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        std::int64_t columnInt(int index) const { return sqlite3_column_int64(get(), index); }
        std::string columnText(int index) const {
            return std::string(reinterpret_cast<const char*>(sqlite3_column_text(get(), index)),
                               static_cast<std::size_t>(sqlite3_column_bytes(get(), index)));
        }
        bool columnIsNull(int index) const { return sqlite3_column_type(get(), index) == SQLITE_NULL; }

    private:
        struct Finalizer {
            void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
        };
        sqlite3* db_;
        std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
    };

    Statement prepare(const char* sql) { return Statement(db_.get(), sql); }

    void exec(const char* sql) {
        Statement statement = prepare(sql);
        while (statement.step()) {
        }
    }

    template <typename Body>
    auto read(Body&& body) {
        // query_only goes on before BEGIN, so any write inside body fails, and goes off only after
        // COMMIT.
        exec("PRAGMA query_only = 1");
        exec("BEGIN DEFERRED TRANSACTION");
        auto result = body();
        exec("COMMIT TRANSACTION");
        exec("PRAGMA query_only = 0");
        return result;
    }

    template <typename Body>
    auto write(Body&& body) {
        // IMMEDIATE takes the write lock at BEGIN, so a busy database fails there rather than
        // partway through body.
        exec("BEGIN IMMEDIATE TRANSACTION");
        auto result = body();
        exec("COMMIT TRANSACTION");
        return result;
    }

    std::int64_t lastInsertedRowId() const { return sqlite3_last_insert_rowid(db_.get()); }

private:
    void check(int code) const {
        if (code != SQLITE_OK) {
            throw sqlite::DatabaseError(code, sqlite3_errmsg(db_.get()));
        }
    }
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    std::unique_ptr<sqlite3, Closer> db_;
};

} // namespace tavelmoor::bench
