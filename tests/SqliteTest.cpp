// The SQLite access layer against real files: connection options, blocks and their transactions,
// arguments, reading columns by name, and the migrator.

#include "TestEnvironment.h"

#include "storage/sqlite/DatabaseError.h"
#include "storage/sqlite/DatabaseMigrator.h"
#include "storage/sqlite/DatabaseQueue.h"

#include <sqlite3.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace tavelmoor::testing {
namespace {

using namespace sqlite;

class SqliteTest : public TestEnvironment {
protected:
    void SetUp() override {
        TestEnvironment::SetUp();
        queue = std::make_unique<DatabaseQueue>((root() / "test.sqlite").string());
        queue->inDatabase([](Database& db) { db.execute("CREATE TABLE t (a INTEGER, b TEXT, c REAL)"); });
    }

    std::int64_t count() {
        return queue->read([](Database& db) { return db.fetchOne("SELECT count(*) AS n FROM t")->int64("n"); });
    }

    std::unique_ptr<DatabaseQueue> queue;
};

TEST_F(SqliteTest, ADoubleQuotedWordIsAlwaysAnIdentifierAndForeignKeysAreOn) {
    queue->read([](Database& db) {
        EXPECT_THROW(db.fetchAll(R"(SELECT "no_such_column" FROM t)"), DatabaseError);
        EXPECT_EQ(db.fetchOne("PRAGMA foreign_keys")->int64("foreign_keys"), 1);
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
    queue->read([](Database& db) { EXPECT_EQ(db.fetchOne("PRAGMA query_only")->int64("query_only"), 1); });
    queue->inDatabase([](Database& db) { EXPECT_EQ(db.fetchOne("PRAGMA query_only")->int64("query_only"), 0); });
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

TEST_F(SqliteTest, PositionalNamedAndInlineArguments) {
    queue->write([](Database& db) {
        db.execute("INSERT INTO t (a, b, c) VALUES (?, ?, ?)", {std::int64_t{1}, "one", 1.5});
        db.execute("INSERT INTO t (a, b, c) VALUES (:n, :s, :n)", StatementArguments::named({{"n", 2}, {"s", "two"}}));
        db.execute(SqlLiteral("INSERT INTO t (a, b) VALUES (", SqlLiteral::value(3), ", ", SqlLiteral::value("x'); --"),
                              ")"));
        db.execute("INSERT INTO t (a, b, c) VALUES (?, ?, ?)", {4, nullptr, nullptr});
    });
    queue->read([](Database& db) {
        const auto rows = db.fetchAll("SELECT a, b, c FROM t ORDER BY a");
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[0].text("b"), "one");
        EXPECT_EQ(rows[1].optionalFloat("c"), 2.0f); // the named value bound twice
        EXPECT_EQ(rows[2].text("b"), "x'); --");     // an inline value is bound, never part of the text
        EXPECT_EQ(rows[3].optionalText("b"), std::nullopt);

        EXPECT_THROW(db.fetchAll("SELECT * FROM t WHERE a = ?", {1, 2}), DatabaseError);
        EXPECT_THROW(db.fetchAll("SELECT * FROM t WHERE a = ? AND b = ?", {1}), DatabaseError);
        EXPECT_THROW(db.fetchAll("SELECT * FROM t WHERE a = :a", StatementArguments::named({{"b", 1}})), DatabaseError);
        EXPECT_THROW(db.fetchAll("SELECT * FROM t; DELETE FROM t"), DatabaseError);
        EXPECT_EQ(db.fetchOne("SELECT * FROM t WHERE a = ?", {99}), std::nullopt);
        EXPECT_TRUE(db.fetchAll("SELECT * FROM t WHERE a > ?", {99}).empty());
    });
}

TEST_F(SqliteTest, ColumnsByNameInTheFiveForms) {
    queue->write([](Database& db) {
        db.execute("INSERT INTO t (a, b, c) VALUES (?, ?, ?)", {7, "seven", 70.3});
        db.execute("INSERT INTO t (a, b, c) VALUES (NULL, NULL, NULL)");
        db.execute("INSERT INTO t (a, b, c) VALUES ('text', 5, 2.5)");
    });
    const auto rows = queue->read([](Database& db) { return db.fetchAll("SELECT a, b, c FROM t ORDER BY rowid"); });
    ASSERT_EQ(rows.size(), 3u);
    const Row& full = rows[0];
    EXPECT_EQ(full.int64("a"), 7);
    EXPECT_EQ(full.text("b"), "seven");
    EXPECT_EQ(full.optionalInt64("a"), 7);
    EXPECT_EQ(full.optionalText("b"), std::optional<std::string>("seven"));
    // 70.3 rounded to single precision and widened back.
    EXPECT_EQ(static_cast<double>(*full.optionalFloat("c")), 70.30000305175781);
    EXPECT_EQ(full.optionalFloat("a"), 7.0f);

    const Row& nulls = rows[1];
    EXPECT_EQ(nulls.optionalInt64("a"), std::nullopt);
    EXPECT_EQ(nulls.optionalText("b"), std::nullopt);
    EXPECT_EQ(nulls.optionalFloat("c"), std::nullopt);
    EXPECT_THROW(nulls.int64("a"), DatabaseError);
    EXPECT_THROW(nulls.text("b"), DatabaseError);

    // A column the row does not have: absent in the optional forms, a failure in the required ones.
    EXPECT_EQ(full.optionalText("missing"), std::nullopt);
    EXPECT_THROW(full.int64("missing"), DatabaseError);
    EXPECT_THROW(full.int64("A"), DatabaseError); // names are matched exactly

    // Values that the form cannot hold.
    const Row& odd = rows[2];
    EXPECT_THROW(odd.int64("a"), DatabaseError);
    EXPECT_THROW(odd.optionalFloat("a"), DatabaseError);
    EXPECT_EQ(odd.text("b"), "5"); // the column's TEXT affinity stored the number as text
    EXPECT_THROW(odd.int64("c"), DatabaseError);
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

// Whether the thread is asleep (its state in /proc), as a writer waiting for a lock is between tries.
bool isAsleep(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto nameEnd = line.rfind(')');
    return nameEnd != std::string::npos && line.size() > nameEnd + 2 && line[nameEnd + 2] == 'S';
}

// Another connection, as in a second process of the program, holds the write lock for a moment: a write
// block waits for it instead of failing at once with "database is locked".
TEST_F(SqliteTest, AWriteWaitsForALockThatAnotherConnectionHolds) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((root() / "test.sqlite").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO t (a) VALUES (1)", nullptr, nullptr, nullptr), SQLITE_OK);

    std::atomic<pid_t> writerThread{0};
    std::atomic<bool> writerDone{false};
    std::string writerError;
    std::thread writer([&] {
        writerThread = static_cast<pid_t>(syscall(SYS_gettid));
        try {
            queue->write([](Database& db) { db.execute("INSERT INTO t (a) VALUES (2)"); });
        } catch (const std::exception& error) {
            writerError = error.what();
        }
        writerDone = true;
    });
    // The lock goes once the writer has met it and sleeps between its tries.
    while (!writerDone && (writerThread == 0 || !isAsleep(writerThread))) {
        std::this_thread::yield();
    }
    EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    writer.join();
    sqlite3_close(other);

    EXPECT_EQ(writerError, "");
    EXPECT_EQ(count(), 2);
}

class MigratorTest : public SqliteTest {
protected:
    std::vector<std::string> recorded() {
        return queue->read([](Database& db) {
            std::vector<std::string> identifiers;
            for (const Row& row : db.fetchAll("SELECT identifier FROM grdb_migrations ORDER BY rowid")) {
                identifiers.push_back(row.text("identifier"));
            }
            return identifiers;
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
        EXPECT_EQ(db.fetchOne("PRAGMA foreign_keys")->int64("foreign_keys"), 1);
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
        EXPECT_EQ(db.fetchOne("SELECT count(*) AS n FROM sqlite_master WHERE name = 'half'")->int64("n"), 0);
        EXPECT_EQ(db.fetchOne("PRAGMA foreign_keys")->int64("foreign_keys"), 1);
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

} // namespace
} // namespace tavelmoor::testing
