// The main database and the prescriptions databases: their files, schemas and migration, the
// per-profile cache, deleting a profile's store, and files that are not what they should be.

#include "TestEnvironment.h"

#include "platform/Failure.h"
#include "storage/sqlite/DatabaseQueue.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <functional>

namespace tavelmoor::testing {
namespace {

namespace fs = std::filesystem;
using sqlite::Database;
using sqlite::DatabaseQueue;
using sqlite::Row;

// The number of rows that the statement, "SELECT count(*) AS n ...", counts.
std::int64_t counted(Database& db, const char* sql) {
    return db.fetchOne(sql, {}, [](const Row& row) { return row.int64("n"); }).value();
}

// The schema statements as SQLite keeps them, in the order of creation, with the bookkeeping rows.
struct FileContents {
    std::vector<std::string> schema;
    std::vector<std::string> migrations;
};

FileContents contents(const std::string& path) {
    DatabaseQueue queue(path);
    return queue.read([](Database& db) {
        FileContents found;
        found.schema = db.fetchAll("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid", {},
                                   [](const Row& row) { return row.text("sql"); });
        found.migrations = db.fetchAll("SELECT identifier FROM grdb_migrations", {},
                                       [](const Row& row) { return row.text("identifier"); });
        return found;
    });
}

const std::vector<std::string> mainSchema = {
    "CREATE TABLE grdb_migrations (identifier TEXT NOT NULL PRIMARY KEY)",
    R"(CREATE TABLE "profiles" ("id" INTEGER PRIMARY KEY AUTOINCREMENT, "doctor" TEXT, "pdf-customizations" TEXT, "pdf-layout-id" TEXT, "pdf-watermarks-metadata" TEXT, "locale-code" TEXT))",
    "CREATE TABLE sqlite_sequence(name,seq)",
    R"(CREATE TABLE "default_drug_suggestions" ("value" TEXT PRIMARY KEY, "last_usage" INTEGER NOT NULL))",
    R"(CREATE INDEX "index_default_drug_suggestions_last_usage_value" ON "default_drug_suggestions"("last_usage", "value"))",
    R"(CREATE TABLE "custom_drug_suggestions" ("value" TEXT PRIMARY KEY, "last_usage" INTEGER NOT NULL))",
    R"(CREATE INDEX "index_custom_drug_suggestions_last_usage_value" ON "custom_drug_suggestions"("last_usage", "value"))",
};

const std::vector<std::string> prescriptionsSchema = {
    "CREATE TABLE grdb_migrations (identifier TEXT NOT NULL PRIMARY KEY)",
    R"(CREATE TABLE "prescriptions" ("id" INTEGER PRIMARY KEY AUTOINCREMENT, "date" INTEGER NOT NULL, "doctor_name" TEXT NOT NULL, "doctor_qualification" TEXT NOT NULL, "doctor_address" TEXT NOT NULL, "doctor_registration_no" TEXT NOT NULL, "doctor_mobile_no" TEXT NOT NULL, "doctor_hospital_name" TEXT NOT NULL, "doctor_other_details" TEXT NOT NULL, "patient_name" TEXT NOT NULL, "patient_dob" INTEGER, "patient_age" TEXT NOT NULL, "patient_gender" TEXT, "patient_address" TEXT NOT NULL, "patient_mobile_no" TEXT NOT NULL, "patient_height_value" REAL, "patient_height_unit" TEXT, "patient_weight_value" REAL, "patient_weight_unit" TEXT, "patient_diagnosis" TEXT NOT NULL, "chief_complaints" TEXT NOT NULL, "clinical_features" TEXT NOT NULL, "examination" TEXT NOT NULL, "investigations" TEXT NOT NULL, "advice" TEXT NOT NULL, "notes" TEXT NOT NULL, "anything_else" TEXT NOT NULL, "drugs" TEXT NOT NULL, "flags" INTEGER NOT NULL))",
    "CREATE TABLE sqlite_sequence(name,seq)",
    R"(CREATE INDEX "index_prescriptions_date_id_patient_name" ON "prescriptions"("date", "id", "patient_name"))",
};

class DatabasesTest : public TestEnvironment {
protected:
    std::string mainPath() { return Paths::appSupport() + "/db-main.sqlite"; }

    void insertProfile(const char* doctor) {
        MainDb::shared().dbQueue()->write(
            [&](Database& db) { db.execute("INSERT INTO profiles (doctor) VALUES (?)", {doctor}); });
    }

    std::int64_t profileCount() {
        return MainDb::shared().dbQueue()->read(
            [](Database& db) { return counted(db, "SELECT count(*) AS n FROM profiles"); });
    }
};

TEST_F(DatabasesTest, TheMainDatabaseIsCreatedOnFirstUseWithItsSchemaCharacterForCharacter) {
    EXPECT_FALSE(fs::exists(root() / "data" / "tavelmoor" / "db-main.sqlite"));
    MainDb& first = MainDb::shared();
    EXPECT_EQ(&MainDb::shared(), &first);
    EXPECT_TRUE(fs::exists(root() / "data" / "tavelmoor" / "db-main.sqlite"));
    const FileContents found = contents(mainPath());
    EXPECT_EQ(found.schema, mainSchema);
    EXPECT_EQ(found.migrations, std::vector<std::string>{"Create initial schema"});
}

TEST_F(DatabasesTest, ALaterStartRunsNoSchemaStatementAndKeepsEveryRow) {
    insertProfile("Dr. A");
    forgetKeptState(); // a new process
    EXPECT_EQ(profileCount(), 1);
    EXPECT_EQ(contents(mainPath()).schema, mainSchema);
}

TEST_F(DatabasesTest, AFileWrittenBeforeOpensWithoutMigratingAgain) {
    // As the earlier program left it: the tables, one profile, and its bookkeeping under its old name.
    {
        DatabaseQueue queue(mainPath());
        queue.write([](Database& db) {
            db.execute("CREATE TABLE grdb_migrations (identifier TEXT NOT NULL PRIMARY KEY)");
            db.execute("INSERT INTO grdb_migrations (identifier) VALUES ('Create initial schema')");
            for (std::size_t index = 1; index < mainSchema.size(); ++index) {
                if (mainSchema[index].find("sqlite_sequence") == std::string::npos) {
                    db.execute(mainSchema[index]);
                }
            }
            db.execute("INSERT INTO profiles (doctor) VALUES ('Dr. Before')");
        });
    }
    EXPECT_EQ(profileCount(), 1);
    EXPECT_EQ(contents(mainPath()).migrations, std::vector<std::string>{"Create initial schema"});
}

TEST_F(DatabasesTest, AFileWithTheTablesButNoRecordFailsAndIsLeftAsItWas) {
    {
        DatabaseQueue queue(mainPath());
        queue.write([](Database& db) { db.execute(mainSchema[1]); });
    }
    EXPECT_THROW(MainDb::shared(), Failure);
    const FileContents found = contents(mainPath());
    EXPECT_TRUE(found.migrations.empty());
    EXPECT_EQ(found.schema.size(), 3u); // profiles, sqlite_sequence and the bookkeeping table only
}

// A prescription with every NOT NULL column, so that an add succeeds.
ColumnValues aPrescription() {
    ColumnValues values{{"date", 1}, {"flags", 0}};
    for (const char* column : {"doctor_name", "doctor_qualification", "doctor_address", "doctor_registration_no",
                               "doctor_mobile_no", "doctor_hospital_name", "doctor_other_details", "patient_name",
                               "patient_age", "patient_address", "patient_mobile_no", "patient_diagnosis",
                               "chief_complaints", "clinical_features", "examination", "investigations", "advice",
                               "notes", "anything_else", "drugs"}) {
        values.emplace(column, "x");
    }
    return values;
}

// Each table whose rows the page knows by id, through its store: ids grow, and the id of the highest row
// removed is never given again, neither by the same process nor by a later one.
TEST_F(DatabasesTest, AnIdIsNeverGivenAgainAfterTheHighestRowIsRemoved) {
    struct Table {
        const char* name;
        std::function<std::int64_t()> add;
        std::function<void(std::int64_t)> remove;
    };
    const Table tables[] = {
        {"profiles", [] { return ProfilesStore::shared().add({}); },
         [](std::int64_t id) { ProfilesStore::shared().remove(id); }},
        {"prescriptions", [] { return PrescriptionsStore::forProfile(1).add(aPrescription()); },
         [](std::int64_t id) { PrescriptionsStore::forProfile(1).remove(id); }},
    };
    for (const Table& table : tables) {
        SCOPED_TRACE(table.name);
        const std::int64_t first = table.add();
        const std::int64_t second = table.add();
        EXPECT_GT(second, first);
        table.remove(second);
        const std::int64_t third = table.add();
        EXPECT_GT(third, second);
        table.remove(third);
        forgetKeptState(); // a new process
        EXPECT_GT(table.add(), third);
    }
}

TEST_F(DatabasesTest, AQuotedNameThatIsNoColumnFailsInsteadOfReadingAsText) {
    EXPECT_THROW(MainDb::shared().dbQueue()->read(
                     [](Database& db) { db.execute(R"(SELECT id FROM profiles WHERE "doctors" = 'x')"); }),
                 Failure);
}

TEST_F(DatabasesTest, APrescriptionsDatabasePerProfileOpenedOnce) {
    PrescriptionsDb& twelve = PrescriptionsDb::forProfile(12);
    EXPECT_EQ(&PrescriptionsDb::forProfile(12), &twelve);
    EXPECT_NE(&PrescriptionsDb::forProfile(13), &twelve);
    EXPECT_EQ(PrescriptionsDb::dbPath(12), Paths::appSupport() + "db-prescriptions-12.sqlite");
    const FileContents found = contents(PrescriptionsDb::dbPath(12));
    EXPECT_EQ(found.schema, prescriptionsSchema);
    EXPECT_EQ(found.migrations, std::vector<std::string>{"Create initial schema"});
    // No row of profiles is needed, and the main database is not opened.
    PrescriptionsDb::forProfile(0);
    PrescriptionsDb::forProfile(-3);
    EXPECT_TRUE(fs::exists(root() / "data" / "tavelmoor" / "db-prescriptions-0.sqlite"));
    EXPECT_TRUE(fs::exists(root() / "data" / "tavelmoor" / "db-prescriptions--3.sqlite"));
    EXPECT_FALSE(fs::exists(root() / "data" / "tavelmoor" / "db-main.sqlite"));
}

TEST_F(DatabasesTest, AnInsertWithoutANotNullColumnFails) {
    try {
        PrescriptionsDb::forProfile(1).dbQueue()->write(
            [](Database& db) { db.execute("INSERT INTO prescriptions (date) VALUES (1)"); });
        ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_NE(std::string(failure.what()).find("NOT NULL constraint failed"), std::string::npos) << failure.what();
    }
}

TEST_F(DatabasesTest, DeletingAnOpenStoreClosesItDeletesTheFileAndALaterUseStartsAfresh) {
    PrescriptionsStore::forProfile(5); // a store is cached over the queue too
    const auto queue = PrescriptionsDb::forProfile(5).dbQueue();
    queue->write([](Database& db) {
        db.execute("INSERT INTO sqlite_sequence (name, seq) VALUES ('prescriptions', 41)");
    });
    PrescriptionsStore::deleteStore(5);
    EXPECT_FALSE(fs::exists(PrescriptionsDb::dbPath(5)));
    EXPECT_THROW(queue->read([](Database&) {}), Failure); // the old queue is closed
    // Neither the store nor the database is kept over the closed queue: both are made again.
    EXPECT_TRUE(PrescriptionsStore::forProfile(5).query(std::nullopt, 10).empty());

    const auto fresh = PrescriptionsDb::forProfile(5).dbQueue();
    EXPECT_NE(fresh, queue);
    EXPECT_EQ(contents(PrescriptionsDb::dbPath(5)).schema, prescriptionsSchema);
    EXPECT_EQ(fresh->read([](Database& db) { return counted(db, "SELECT count(*) AS n FROM sqlite_sequence"); }), 0);
}

TEST_F(DatabasesTest, DeletingAStoreThatIsNotOpenRemovesTheFileWithoutOpeningIt) {
    PrescriptionsDb::forProfile(6);
    forgetKeptState();
    // Not a database at all: opening it would fail, deleting it does not open it.
    writeFile(PrescriptionsDb::dbPath(6), "garbage");
    EXPECT_NO_THROW(PrescriptionsStore::deleteStore(6));
    EXPECT_FALSE(fs::exists(PrescriptionsDb::dbPath(6)));
}

TEST_F(DatabasesTest, DeletingAStoreWhoseFileIsMissingFails) {
    try {
        PrescriptionsStore::deleteStore(7);
        ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), "There is no prescriptions database for the profile 7.");
    }
}

TEST_F(DatabasesTest, DeletingAStoreAlsoDeletesARollbackJournalLeftBesideIt) {
    PrescriptionsDb::forProfile(8);
    forgetKeptState();
    const std::string journal = PrescriptionsDb::dbPath(8) + "-journal";
    writeFile(journal, std::string(512, 'j'));
    PrescriptionsStore::deleteStore(8);
    EXPECT_FALSE(fs::exists(PrescriptionsDb::dbPath(8)));
    EXPECT_FALSE(fs::exists(journal));

    // Also beside a file that is already gone; the message still fails for the missing file.
    writeFile(journal, std::string(512, 'j'));
    EXPECT_THROW(PrescriptionsStore::deleteStore(8), Failure);
    EXPECT_FALSE(fs::exists(journal));

    // A store deleted with no journal beside it: no failure for the journal's absence.
    PrescriptionsDb::forProfile(8);
    EXPECT_NO_THROW(PrescriptionsStore::deleteStore(8));
}

TEST_F(DatabasesTest, AFileThatCannotBeDeletedKeepsItsJournal) {
    PrescriptionsDb::forProfile(8);
    forgetKeptState();
    const std::string journal = PrescriptionsDb::dbPath(8) + "-journal";
    writeFile(journal, std::string(512, 'j'));
    const fs::path folder = Paths::appSupport();
    // The tidying of the folder's first use, which would take the modes below back, is done first.
    fileWorker::waitUntilIdle();
    for (const fs::path& open : {root(), root() / "data", folder}) {
        fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
    {
        const OrdinaryFileAccess asAUser;
        EXPECT_THROW(PrescriptionsStore::deleteStore(8), Failure);
    }
    EXPECT_TRUE(fs::exists(PrescriptionsDb::dbPath(8)));
    EXPECT_TRUE(fs::exists(journal));
}

TEST_F(DatabasesTest, DeletingOneStoreLeavesTheOthers) {
    PrescriptionsDb::forProfile(1).dbQueue()->write([](Database& db) {
        db.execute("INSERT INTO sqlite_sequence (name, seq) VALUES ('prescriptions', 9)");
    });
    PrescriptionsDb::forProfile(2);
    PrescriptionsStore::deleteStore(2);
    EXPECT_TRUE(fs::exists(PrescriptionsDb::dbPath(1)));
    EXPECT_EQ(PrescriptionsDb::forProfile(1).dbQueue()->read(
                  [](Database& db) { return counted(db, "SELECT count(*) AS n FROM sqlite_sequence"); }),
              1);
}

// Files that are not what they should be: each open fails with a clear error, is not kept, touches
// nothing else, and succeeds once the cause is gone.
TEST_F(DatabasesTest, AFileThatIsNotADatabaseFailsClearly) {
    writeFile(PrescriptionsDb::dbPath(3), std::string(4096, 'x'));
    try {
        PrescriptionsDb::forProfile(3);
        ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_NE(std::string(failure.what()).find("file is not a database"), std::string::npos) << failure.what();
    }
    EXPECT_EQ(readFile(PrescriptionsDb::dbPath(3)), std::string(4096, 'x'));
    fs::remove(PrescriptionsDb::dbPath(3));
    EXPECT_NO_THROW(PrescriptionsDb::forProfile(3));
}

TEST_F(DatabasesTest, AFolderWhereTheFileShouldBeFailsClearly) {
    fs::create_directories(mainPath());
    try {
        MainDb::shared();
        ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_NE(std::string(failure.what()).find("db-main.sqlite"), std::string::npos) << failure.what();
    }
    EXPECT_TRUE(fs::is_directory(mainPath()));
    fs::remove(mainPath());
    EXPECT_NO_THROW(MainDb::shared());
}

TEST_F(DatabasesTest, AReadOnlyFolderFailsClearly) {
    const fs::path folder = Paths::appSupport();
    // The tidying of the folder's first use, which would take the modes below back, is done first.
    fileWorker::waitUntilIdle();
    for (const fs::path& open : {root(), root() / "data"}) {
        fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    {
        const OrdinaryFileAccess asAUser;
        EXPECT_THROW(MainDb::shared(), Failure);
        EXPECT_THROW(PrescriptionsDb::forProfile(1), Failure);
    }
    EXPECT_TRUE(fs::is_empty(folder));
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_NO_THROW(MainDb::shared());
    EXPECT_NO_THROW(PrescriptionsDb::forProfile(1));
}


unsigned mode(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Patient records are the user's alone: each file is made readable by its owner only, whatever the
// umask lets through, and SQLite gives the rollback journal the mode of its database.
TEST_F(DatabasesTest, EveryDatabaseFileIsMadeReadableByItsOwnerAlone) {
    const mode_t before = umask(022);
    const unsigned journalMode = MainDb::shared().dbQueue()->write([&](Database& db) {
        db.execute("INSERT INTO profiles (doctor) VALUES ('Dr. A')");
        return mode(mainPath() + "-journal");
    });
    PrescriptionsDb::forProfile(7);
    umask(before);
    EXPECT_EQ(mode(mainPath()), 0600u);
    EXPECT_EQ(journalMode, 0600u);
    EXPECT_EQ(mode(PrescriptionsDb::dbPath(7)), 0600u);
}

std::size_t openDescriptors() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Lowers this process's soft limit of open files for the life of the object.
class OpenFileLimit {
public:
    explicit OpenFileLimit(rlim_t limit) {
        getrlimit(RLIMIT_NOFILE, &before_);
        rlimit lowered = before_;
        lowered.rlim_cur = std::min<rlim_t>(limit, before_.rlim_cur);
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~OpenFileLimit() { setrlimit(RLIMIT_NOFILE, &before_); }
    OpenFileLimit(const OpenFileLimit&) = delete;
    OpenFileLimit& operator=(const OpenFileLimit&) = delete;

private:
    rlimit before_{};
};

// With the usual limit of 1024 open files, a page that goes through 1,500 profiles keeps only a bounded
// number of their files open: every profile answers, the main database still opens afterwards, and a
// profile whose file was closed meanwhile finds its rows again, without a second migration.
TEST_F(DatabasesTest, ManyProfilesNeverExhaustTheOpenFiles) {
    const OpenFileLimit limit(1024);
    const std::size_t before = openDescriptors();
    PrescriptionsDb::forProfile(1).dbQueue()->write([](Database& db) {
        db.execute("CREATE TABLE kept (x)"); // a mark that a second migration would not bring back
    });
    for (ProfileId profile = 1; profile <= 1500; ++profile) {
        ASSERT_NO_THROW(PrescriptionsStore::forProfile(profile).query(std::nullopt, 10)) << profile;
    }
    EXPECT_LE(openDescriptors(), before + sqlite::DatabaseQueue::mostOpenIdle + 1);
    EXPECT_NO_THROW(ProfilesStore::shared().add(ColumnValues{{"doctor", "Dr. Last"}}));

    EXPECT_FALSE(PrescriptionsDb::forProfile(1).dbQueue()->isOpen());
    EXPECT_NO_THROW(PrescriptionsDb::forProfile(1).dbQueue()->read(
        [](Database& db) { db.execute("SELECT x FROM kept"); }));
    EXPECT_EQ(contents(PrescriptionsDb::dbPath(1)).migrations, std::vector<std::string>{"Create initial schema"});
    EXPECT_TRUE(fs::exists(PrescriptionsDb::dbPath(1500)));
}

// A file that goes away while its profile's database is closed for being idle is not made again, empty
// and without its table: the profile's next operation fails, and deleting its store still works.
TEST_F(DatabasesTest, AnIdleClosedFileThatIsGoneIsNotCreatedAgain) {
    PrescriptionsStore::forProfile(1).query(std::nullopt, 10);
    // Profiles 1 and 2 are the least recently used when more than the bound are open.
    for (ProfileId profile = 2; profile <= 2 + static_cast<ProfileId>(sqlite::DatabaseQueue::mostOpenIdle); ++profile) {
        PrescriptionsStore::forProfile(profile).query(std::nullopt, 10);
    }
    ASSERT_FALSE(PrescriptionsDb::forProfile(1).dbQueue()->isOpen());
    fs::remove(PrescriptionsDb::dbPath(1));
    EXPECT_THROW(PrescriptionsStore::forProfile(1).query(std::nullopt, 10), Failure);
    EXPECT_FALSE(fs::exists(PrescriptionsDb::dbPath(1)));

    // Deleting the store of a profile whose file is closed for being idle closes nothing twice.
    ASSERT_FALSE(PrescriptionsDb::forProfile(2).dbQueue()->isOpen());
    EXPECT_NO_THROW(PrescriptionsStore::deleteStore(2));
    EXPECT_FALSE(fs::exists(PrescriptionsDb::dbPath(2)));
    EXPECT_TRUE(PrescriptionsStore::forProfile(2).query(std::nullopt, 10).empty());
}

// A prescription with every column that may not be NULL.
ColumnValues prescription(const std::string& patient) {
    ColumnValues values{{"date", 1}, {"patient_name", patient}, {"flags", 0}};
    for (const char* column : {"doctor_name", "doctor_qualification", "doctor_address", "doctor_registration_no",
                               "doctor_mobile_no", "doctor_hospital_name", "doctor_other_details", "patient_age",
                               "patient_address", "patient_mobile_no", "patient_diagnosis", "chief_complaints",
                               "clinical_features", "examination", "investigations", "advice", "notes",
                               "anything_else", "drugs"}) {
        values.emplace(column, "");
    }
    return values;
}

// A database file deleted or moved under its open connection (the user removed the data folder, say)
// takes the next write on a file made anew at its path, with its schema, in its folder made again
// private: the write works, the records that were in the file are gone with it, and a moved file is
// left as it was.
TEST_F(DatabasesTest, AFileDeletedOrMovedWhileOpenIsMadeAnewByTheNextWrite) {
    const fs::path folder = Paths::appSupport();
    const fs::path movedMain = root() / "moved-main.sqlite";
    const struct {
        const char* what;
        std::function<void()> act;
    } acts[] = {
        {"the folder removed", [&] { fs::remove_all(folder); }},
        {"the files removed", [&] { fs::remove(mainPath()), fs::remove(PrescriptionsDb::dbPath(1)); }},
        {"the files moved",
         [&] {
             fs::rename(mainPath(), movedMain);
             fs::rename(PrescriptionsDb::dbPath(1), root() / "moved-prescriptions.sqlite");
         }},
    };
    for (const auto& act : acts) {
        SCOPED_TRACE(act.what);
        ProfilesStore::shared().add({{"doctor", "Dr. Before"}});
        PrescriptionsStore::forProfile(1).add(prescription("before"));
        act.act();

        EXPECT_EQ(ProfilesStore::shared().add({{"doctor", "Dr. After"}}), 1);
        EXPECT_EQ(PrescriptionsStore::forProfile(1).add(prescription("after")), 1);
        EXPECT_EQ(profileCount(), 1);
        EXPECT_EQ(PrescriptionsStore::forProfile(1).get(1).at("patient_name"), StoreValue("after"));
        EXPECT_EQ(contents(mainPath()).schema, mainSchema);
        EXPECT_EQ(contents(PrescriptionsDb::dbPath(1)).schema, prescriptionsSchema);
        struct stat status {};
        ASSERT_EQ(::stat(folder.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u);
    }
    DatabaseQueue moved(movedMain.string());
    EXPECT_EQ(moved.read([](Database& db) { return counted(db, "SELECT count(*) AS n FROM profiles"); }), 2);
}

// The program ends with its databases still open and cached, as when its last window closes: the
// queues go with the caches at exit, and the program ends cleanly.
TEST_F(DatabasesTest, TheProgramEndsCleanlyWithItsDatabasesOpen) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ProfilesStore::shared().add({});
            PrescriptionsStore::forProfile(1).query(std::nullopt, 10);
            PrescriptionsStore::forProfile(2).query(std::nullopt, 10);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace tavelmoor::testing
