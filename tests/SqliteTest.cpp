// The SQLite access layer against real files: connection options, blocks and their transactions,
// arguments, reading columns by name, and the migrator.

#include "TestEnvironment.h"

#include "storage/sqlite/DatabaseError.h"
#include "storage/sqlite/DatabaseMigrator.h"
#include "storage/sqlite/DatabaseQueue.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string_view>
#include <thread>

extern char** environ;

namespace tavelmoor::testing {
namespace {

using namespace sqlite;

// Two processes opening one new file at once, as two windows' programs started together would: the test
// below starts this binary twice with the variable set, and each process migrates the file and ends
// before any test runs.
constexpr const char* migrationRacerVariable = "TAVELMOOR_TEST_MIGRATION_RACER";
// The racer's ends of two pipes: it writes a byte to the first when it is ready, and goes once the
// second reaches its end, so both go at the same moment.
constexpr int racerReadyDescriptor = 100;
constexpr int racerGoDescriptor = 101;

// Marks, in the folder, that this process has come to take the write lock for a migration: a trace of
// each statement that a connection runs, set on every connection the process opens.
class MarksItsTurnForTheWriteLock {
public:
    explicit MarksItsTurnForTheWriteLock(std::filesystem::path folder) {
        marks() = std::move(folder);
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(install));
    }

private:
    static std::filesystem::path& marks() {
        static std::filesystem::path folder;
        return folder;
    }
    static int trace(unsigned, void*, void*, void* sql) {
        if (std::string_view(static_cast<const char*>(sql)).starts_with("BEGIN IMMEDIATE")) {
            std::ofstream(marks() / std::to_string(getpid()));
        }
        return 0;
    }
    static int install(sqlite3* connection, char**, const sqlite3_api_routines*) {
        return sqlite3_trace_v2(connection, SQLITE_TRACE_STMT, trace, nullptr);
    }
};

std::size_t markCount(const std::filesystem::path& folder) {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

int raceToMigrate(const std::string& spec) {
    // "<database file>\n<folder of marks>"
    const std::string path = spec.substr(0, spec.find('\n'));
    const std::filesystem::path marks = spec.substr(spec.find('\n') + 1);
    const MarksItsTurnForTheWriteLock marking(marks);
    char byte = 'r';
    if (write(racerReadyDescriptor, &byte, 1) != 1) {
        return 2;
    }
    close(racerReadyDescriptor);
    while (read(racerGoDescriptor, &byte, 1) > 0) {
    }
    try {
        DatabaseQueue queue(path);
        DatabaseMigrator migrator;
        migrator.registerMigration("first", [&](Database& db) {
            // Holding the write lock, the first process waits until the other one has read what the file
            // records and comes for the lock itself.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (markCount(marks) < 2) {
                if (std::chrono::steady_clock::now() > deadline) {
                    throw Failure("The other process never came for the write lock.");
                }
                std::this_thread::yield();
            }
            db.execute("CREATE TABLE runs (process INTEGER)");
            db.execute("INSERT INTO runs (process) VALUES (?)", {static_cast<std::int64_t>(getpid())});
        });
        migrator.migrate(queue);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}

[[maybe_unused]] const bool startedAsMigrationRacer = [] {
    if (const char* spec = std::getenv(migrationRacerVariable)) {
        std::exit(raceToMigrate(spec));
    }
    return false;
}();

// The one integer of the statement's first row, as "PRAGMA foreign_keys" or "SELECT count(*) AS n" give it.
std::int64_t valueOf(Database& db, const char* sql, const char* column) {
    return db.fetchOne(sql, {}, [&](const Row& row) { return row.int64(column); }).value();
}

// A row is read while its statement is on it, never kept past it.
static_assert(!std::is_copy_constructible_v<Row> && !std::is_move_constructible_v<Row>);
static_assert(!std::is_copy_assignable_v<Row> && !std::is_move_assignable_v<Row>);

class SqliteTest : public TestEnvironment {
protected:
    void SetUp() override {
        TestEnvironment::SetUp();
        queue = std::make_unique<DatabaseQueue>(path());
        queue->inDatabase([](Database& db) { db.execute("CREATE TABLE t (a INTEGER, b TEXT, c REAL)"); });
    }

    std::string path() const { return (root() / "test.sqlite").string(); }

    std::int64_t count() {
        return queue->read([](Database& db) { return valueOf(db, "SELECT count(*) AS n FROM t", "n"); });
    }

    std::unique_ptr<DatabaseQueue> queue;
};

TEST_F(SqliteTest, ADoubleQuotedWordIsAlwaysAnIdentifierAndForeignKeysAreOn) {
    queue->read([](Database& db) {
        EXPECT_THROW(db.execute(R"(SELECT "no_such_column" FROM t)"), DatabaseError);
        EXPECT_EQ(valueOf(db, "PRAGMA foreign_keys", "foreign_keys"), 1);
    });
    EXPECT_THROW(queue->write([](Database& db) { db.execute(R"(INSERT INTO t (b) VALUES ("text"))"); }), DatabaseError);
    EXPECT_THROW(queue->inDatabase([](Database& db) { db.execute(R"(CREATE TABLE u (x TEXT CHECK (x <> "text")))"); }),
                 DatabaseError);
}

TEST_F(SqliteTest, AReadBlockCannotWriteAndLeavesTheConnectionWritable) {
    try {
        queue->read([](Database& db) { db.execute("INSERT INTO t (a) VALUES (1)"); });
        ADD_FAILURE() << "a read block wrote";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code() & 0xff, SQLITE_READONLY) << error.what();
    }
    queue->write([](Database& db) { db.execute("INSERT INTO t (a) VALUES (1)"); });
    EXPECT_EQ(count(), 1);
    queue->read([](Database& db) { EXPECT_EQ(valueOf(db, "PRAGMA query_only", "query_only"), 1); });
    queue->inDatabase([](Database& db) { EXPECT_EQ(valueOf(db, "PRAGMA query_only", "query_only"), 0); });
}

TEST_F(SqliteTest, AnErrorInsideAWriteBlockKeepsNothingOfWhatItWrote) {
    queue->write([](Database& db) { db.execute("INSERT INTO t (a) VALUES (1)"); });
    EXPECT_THROW(queue->write([](Database& db) {
        db.execute("INSERT INTO t (a) VALUES (2)");
        db.execute("INSERT INTO t (a) VALUES (3)");
        throw Failure("stop");
    }),
                 Failure);
    EXPECT_EQ(count(), 1);
    queue->inDatabase([](Database& db) { EXPECT_FALSE(db.inTransaction()); });
    // The queue goes on working.
    queue->write([](Database& db) { db.execute("INSERT INTO t (a) VALUES (4)"); });
    EXPECT_EQ(count(), 2);
}

TEST_F(SqliteTest, ABlockInsideABlockOfTheSameQueueIsRefused) {
    queue->write([&](Database&) {
        EXPECT_THROW(queue->read([](Database&) {}), DatabaseError);
        EXPECT_THROW(queue->write([](Database&) {}), DatabaseError);
        EXPECT_THROW(queue->inDatabase([](Database&) {}), DatabaseError);
    });
    queue->read([&](Database&) { EXPECT_THROW(queue->write([](Database&) {}), DatabaseError); });
    // A second queue on another file is another connection, and may be used inside.
    DatabaseQueue other((root() / "other.sqlite").string());
    queue->read([&](Database&) { EXPECT_NO_THROW(other.write([](Database&) {})); });
}

TEST_F(SqliteTest, PositionalAndNamedArguments) {
    queue->write([](Database& db) {
        db.execute("INSERT INTO t (a, b, c) VALUES (?, ?, ?)", {std::int64_t{1}, "one", 1.5});
        db.execute("INSERT INTO t (a, b, c) VALUES (:n, :s, :n)", StatementArguments::named({{"n", 2}, {"s", "two"}}));
        db.execute("INSERT INTO t (a, b) VALUES (?, ?)", {3, "x'); --"});
        db.execute("INSERT INTO t (a, b, c) VALUES (?, ?, ?)", {4, nullptr, nullptr});
    });
    queue->read([](Database& db) {
        const auto rows = db.fetchAll("SELECT a, b, c FROM t ORDER BY a", {}, [](const Row& row) {
            return std::pair(row.optionalText("b"), row.optionalFloat("c"));
        });
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[0].first, "one");
        EXPECT_EQ(rows[1].second, 2.0f);     // the named value bound twice
        EXPECT_EQ(rows[2].first, "x'); --"); // a value is bound, never part of the text
        EXPECT_EQ(rows[3].first, std::nullopt);

        EXPECT_THROW(db.execute("SELECT * FROM t WHERE a = ?", {1, 2}), DatabaseError);
        EXPECT_THROW(db.execute("SELECT * FROM t WHERE a = ? AND b = ?", {1}), DatabaseError);
        EXPECT_THROW(db.execute("SELECT * FROM t WHERE a = :a", StatementArguments::named({{"b", 1}})), DatabaseError);
        EXPECT_THROW(db.execute("SELECT * FROM t; DELETE FROM t"), DatabaseError);
        const auto found = [](const Row&) { return true; };
        EXPECT_EQ(db.fetchOne("SELECT * FROM t WHERE a = ?", {99}, found), std::nullopt);
        EXPECT_TRUE(db.fetchAll("SELECT * FROM t WHERE a > ?", {99}, found).empty());
    });
}

TEST_F(SqliteTest, ColumnsByNameInTheFiveForms) {
    queue->write([](Database& db) {
        db.execute("INSERT INTO t (a, b, c) VALUES (?, ?, ?)", {7, "seven", 70.3});
        db.execute("INSERT INTO t (a, b, c) VALUES (NULL, NULL, NULL)");
        db.execute("INSERT INTO t (a, b, c) VALUES ('text', 5, 2.5)");
    });
    // Runs `check` on the row while its statement is on it.
    const auto withRow = [&](std::int64_t rowid, const std::function<void(const Row&)>& check) {
        const auto found = queue->read([&](Database& db) {
            return db.fetchOne("SELECT a, b, c FROM t WHERE rowid = ?", {rowid}, [&](const Row& row) {
                check(row);
                return true;
            });
        });
        EXPECT_TRUE(found) << rowid;
    };
    withRow(1, [](const Row& full) {
        EXPECT_EQ(full.int64("a"), 7);
        EXPECT_EQ(full.text("b"), "seven");
        EXPECT_EQ(full.optionalInt64("a"), 7);
        EXPECT_EQ(full.optionalText("b"), std::optional<std::string>("seven"));
        // 70.3 rounded to single precision and widened back.
        EXPECT_EQ(static_cast<double>(*full.optionalFloat("c")), 70.30000305175781);
        EXPECT_EQ(full.optionalFloat("a"), 7.0f);
        EXPECT_EQ(full.find("b"), DatabaseValue("seven"));

        // A column the row does not have: absent in the optional forms, a failure in the required ones.
        EXPECT_EQ(full.optionalText("missing"), std::nullopt);
        EXPECT_EQ(full.find("missing"), std::nullopt);
        EXPECT_THROW(full.int64("missing"), DatabaseError);
        EXPECT_THROW(full.int64("A"), DatabaseError); // names are matched exactly
    });
    withRow(2, [](const Row& nulls) {
        EXPECT_EQ(nulls.optionalInt64("a"), std::nullopt);
        EXPECT_EQ(nulls.optionalText("b"), std::nullopt);
        EXPECT_EQ(nulls.optionalFloat("c"), std::nullopt);
        EXPECT_THROW(nulls.int64("a"), DatabaseError);
        EXPECT_THROW(nulls.text("b"), DatabaseError);
    });
    // Values that the form cannot hold.
    withRow(3, [](const Row& odd) {
        EXPECT_THROW(odd.int64("a"), DatabaseError);
        EXPECT_THROW(odd.optionalFloat("a"), DatabaseError);
        EXPECT_EQ(odd.text("b"), "5"); // the column's TEXT affinity stored the number as text
        EXPECT_THROW(odd.int64("c"), DatabaseError);
    });
}

TEST_F(SqliteTest, LastInsertedRowIdIsTheNewRows) {
    const auto ids = queue->write([](Database& db) {
        db.execute("INSERT INTO t (a) VALUES (1)");
        const std::int64_t first = db.lastInsertedRowId();
        db.execute("INSERT INTO t (a) VALUES (2)");
        return std::pair(first, db.lastInsertedRowId());
    });
    EXPECT_EQ(ids, (std::pair<std::int64_t, std::int64_t>(1, 2)));
}

TEST_F(SqliteTest, AClosedQueueRefusesEveryUse) {
    queue->close();
    EXPECT_THROW(queue->read([](Database&) {}), DatabaseError);
    EXPECT_THROW(queue->close(), DatabaseError);
}

// A commit that SQLite refuses leaves the transaction open; the block's transaction is still rolled back.
TEST_F(SqliteTest, AWriteWhoseCommitFailsKeepsNothingAndEndsItsTransaction) {
    queue->inDatabase([](Database& db) {
        db.execute("CREATE TABLE parent (id INTEGER PRIMARY KEY)");
        db.execute("CREATE TABLE child (parent_id INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
    });
    try {
        queue->write([](Database& db) {
            db.execute("INSERT INTO t (a) VALUES (1)");
            db.execute("INSERT INTO child (parent_id) VALUES (5)"); // checked only at the commit
        });
        ADD_FAILURE() << "the commit succeeded";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), SQLITE_CONSTRAINT_FOREIGNKEY) << error.what();
    }
    queue->inDatabase([](Database& db) { EXPECT_FALSE(db.inTransaction()); });
    EXPECT_EQ(count(), 0);
    queue->write([](Database& db) { db.execute("INSERT INTO t (a) VALUES (2)"); });
    EXPECT_EQ(count(), 1);
}

// Another connection, as in a second process of the program, is in the midst of a read: a write block
// waits at its commit for the read to end instead of failing at once with "database is locked".
TEST_F(SqliteTest, AWriteWaitsForALockThatAnotherConnectionHolds) {
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &reader), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM t", nullptr, nullptr, nullptr), SQLITE_OK);
    // A connection that never waits: it is turned away while a writer holds the lock that says it is
    // waiting for the readers to finish.
    sqlite3* probe = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &probe), SQLITE_OK);
    const auto aWriterIsWaiting = [&] {
        return sqlite3_exec(probe, "SELECT count(*) FROM t", nullptr, nullptr, nullptr) == SQLITE_BUSY;
    };
    ASSERT_FALSE(aWriterIsWaiting());

    std::atomic<bool> writerDone{false};
    std::string writerError;
    std::thread writer([&] {
        try {
            queue->write([](Database& db) { db.execute("INSERT INTO t (a) VALUES (2)"); });
        } catch (const std::exception& error) {
            writerError = error.what();
        }
        writerDone = true;
    });
    // Only a writer that met the reader's lock and waits for it keeps the probe out.
    bool waited = false;
    while (!writerDone && !(waited = aWriterIsWaiting())) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(waited) << "the write ended without waiting: " << writerError;
    EXPECT_EQ(sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    writer.join();
    sqlite3_close(reader);
    sqlite3_close(probe);

    EXPECT_EQ(writerError, "");
    EXPECT_EQ(count(), 1);
}

// While it lives, every connection opened refuses "PRAGMA query_only = 0" whenever `refusing` is set,
// as SQLite refuses a statement that the connection's authorizer denies.
class LeavingReadOnlyModeRefused {
public:
    static inline std::atomic<bool> refusing{false};

    LeavingReadOnlyModeRefused() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(install)); }
    ~LeavingReadOnlyModeRefused() {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(install));
        refusing = false;
    }
    LeavingReadOnlyModeRefused(const LeavingReadOnlyModeRefused&) = delete;
    LeavingReadOnlyModeRefused& operator=(const LeavingReadOnlyModeRefused&) = delete;

private:
    static int authorize(void*, int action, const char* name, const char* argument, const char*, const char*) {
        const bool leavesReadOnly = action == SQLITE_PRAGMA && name != nullptr && argument != nullptr &&
                                    sqlite3_stricmp(name, "query_only") == 0 && std::string_view(argument) == "0";
        return refusing && leavesReadOnly ? SQLITE_DENY : SQLITE_OK;
    }
    static int install(sqlite3* connection, char**, const sqlite3_api_routines*) {
        return sqlite3_set_authorizer(connection, authorize, nullptr);
    }
};

// A connection that cannot be made writable again after a read is closed, not kept read-only: the read
// keeps its own outcome, and the next write opens the file again and succeeds.
TEST_F(SqliteTest, AConnectionLeftReadOnlyIsClosedAndTheNextWriteOpensItAgain) {
    const LeavingReadOnlyModeRefused refused;
    DatabaseQueue guarded(path());
    guarded.write([](Database& db) { db.execute("INSERT INTO t (a) VALUES (1)"); });

    LeavingReadOnlyModeRefused::refusing = true;
    EXPECT_EQ(guarded.read([](Database& db) { return valueOf(db, "SELECT count(*) AS n FROM t", "n"); }), 1);
    EXPECT_FALSE(guarded.isOpen());
    EXPECT_NO_THROW(guarded.write([](Database& db) { db.execute("INSERT INTO t (a) VALUES (2)"); }));
    EXPECT_TRUE(guarded.isOpen());

    // Also after a read that failed: its own error reaches the caller.
    EXPECT_THROW(guarded.read([](Database&) { throw Failure("stop"); }), Failure);
    EXPECT_FALSE(guarded.isOpen());
    LeavingReadOnlyModeRefused::refusing = false;
    EXPECT_NO_THROW(guarded.write([](Database& db) { db.execute("INSERT INTO t (a) VALUES (3)"); }));
    EXPECT_EQ(count(), 3);
}

class MigratorTest : public SqliteTest {
protected:
    std::vector<std::string> recorded() {
        return queue->read([](Database& db) {
            return db.fetchAll("SELECT identifier FROM grdb_migrations ORDER BY rowid", {},
                               [](const Row& row) { return row.text("identifier"); });
        });
    }
};

TEST_F(MigratorTest, AppliesEachMigrationOnceInOrder) {
    int runs = 0;
    DatabaseMigrator migrator;
    migrator.registerMigration("first", [&](Database& db) {
        ++runs;
        db.execute("CREATE TABLE first (x)");
    });
    migrator.registerMigration("second", [&](Database& db) {
        ++runs;
        db.execute("INSERT INTO first (x) VALUES (1)");
    });
    EXPECT_THROW(migrator.registerMigration("first", [](Database&) {}), Failure);

    migrator.migrate(*queue);
    migrator.migrate(*queue);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(recorded(), (std::vector<std::string>{"first", "second"}));
    queue->inDatabase([](Database& db) {
        EXPECT_EQ(valueOf(db, "PRAGMA foreign_keys", "foreign_keys"), 1);
        EXPECT_FALSE(db.inTransaction());
    });
}

TEST_F(MigratorTest, AFailedMigrationKeepsNothingAndStopsTheRun) {
    bool laterRan = false;
    DatabaseMigrator migrator;
    migrator.registerMigration("good", [](Database& db) { db.execute("CREATE TABLE good (x)"); });
    migrator.registerMigration("bad", [](Database& db) {
        db.execute("CREATE TABLE half (x)");
        db.execute("CREATE TABLE t (x)"); // exists already
    });
    migrator.registerMigration("later", [&](Database&) { laterRan = true; });

    EXPECT_THROW(migrator.migrate(*queue), DatabaseError);
    EXPECT_FALSE(laterRan);
    EXPECT_EQ(recorded(), (std::vector<std::string>{"good"}));
    queue->read([](Database& db) {
        EXPECT_EQ(valueOf(db, "SELECT count(*) AS n FROM sqlite_master WHERE name = 'half'", "n"), 0);
        EXPECT_EQ(valueOf(db, "PRAGMA foreign_keys", "foreign_keys"), 1);
    });
}

TEST_F(MigratorTest, AMigrationThatBreaksAForeignKeyIsRolledBack) {
    DatabaseMigrator migrator;
    migrator.registerMigration("orphan", [](Database& db) {
        db.execute("CREATE TABLE parent (id INTEGER PRIMARY KEY)");
        db.execute("CREATE TABLE child (parent_id INTEGER REFERENCES parent(id))");
        db.execute("INSERT INTO child (parent_id) VALUES (5)"); // allowed while foreign keys are off
    });
    EXPECT_THROW(migrator.migrate(*queue), DatabaseError);
    EXPECT_TRUE(recorded().empty());
}


// Both processes succeed, and the migration runs once: the second waits for the first one's write lock,
// and then finds its record.
TEST_F(MigratorTest, TwoProcessesOpeningOneNewFileAtOnceBothSucceedAndMigrateItOnce) {
    const std::string path = (root() / "raced.sqlite").string();
    const std::filesystem::path marks = root() / "marks";
    std::filesystem::create_directory(marks);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    environment.push_back(std::string(migrationRacerVariable) + "=" + path + "\n" + marks.string());
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    char* argv[] = {program.data(), nullptr};

    int ready[2];
    int go[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], racerReadyDescriptor);
    posix_spawn_file_actions_adddup2(&actions, go[0], racerGoDescriptor);
    pid_t racers[2] = {0, 0};
    for (pid_t& racer : racers) {
        EXPECT_EQ(posix_spawn(&racer, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    close(go[0]);
    // Both are started and waiting: they go together.
    char bytes[2];
    std::size_t readyCount = 0;
    for (ssize_t got = 0; readyCount < 2 && (got = read(ready[0], bytes, 2 - readyCount)) > 0;) {
        readyCount += static_cast<std::size_t>(got);
    }
    EXPECT_EQ(readyCount, 2u);
    close(go[1]);
    close(ready[0]);
    for (const pid_t racer : racers) {
        int status = 0;
        ASSERT_EQ(waitpid(racer, &status, 0), racer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }

    DatabaseQueue raced(path);
    raced.read([](Database& db) {
        EXPECT_EQ(valueOf(db, "SELECT count(*) AS n FROM runs", "n"), 1);
        EXPECT_EQ(db.fetchAll("SELECT identifier FROM grdb_migrations", {}, [](const Row& row) { return row.text("identifier"); }),
                  std::vector<std::string>{"first"});
    });
    // Both came for the write lock, the second while the first held it.
    EXPECT_EQ(markCount(marks), 2u);
}

} // namespace
} // namespace tavelmoor::testing
