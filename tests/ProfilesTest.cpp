// The profiles store and its "ProfilesStore" messages, against a real main database.

#include "MessagePoster.h"

#include "platform/Failure.h"

namespace tavelmoor::testing {
namespace {

namespace fs = std::filesystem;
using Dictionary = NamedValues;
using sqlite::Database;

// The five text columns of a profile, in the order that tableDump prints them after the id. The
// expected dumps below follow this order, and the get/set test loops over exactly these names.
const char* const textColumns[] = {"doctor", "pdf-customizations", "pdf-layout-id", "pdf-watermarks-metadata",
                                   "locale-code"};

// Keeps the rows in page order, so comparing against an Ids list checks both which rows came back
// and their order.
std::vector<std::int64_t> ids(const std::vector<RowDictionary>& rows) {
    std::vector<std::int64_t> found;
    for (const auto& row : rows) {
        found.push_back(row.at("id").asInt());
    }
    return found;
}

using Ids = std::vector<std::int64_t>;

// Tests that go straight to the store in C++, before the message layer is involved.
class ProfilesStoreTest : public TestEnvironment {
protected:
    // Every test goes through the shared store, so the rows it sees are the rows in the main
    // database.
    ProfilesStore& store() { return ProfilesStore::shared(); }

    // Every column of every row, to see that a refused operation changed nothing.
    std::string tableDump() {
        // Reads on the main database's queue. ORDER BY id makes two dumps of the same rows equal,
        // so one comparison shows that nothing was added, changed or removed. A NULL column prints
        // as NULL.
        return MainDb::shared().dbQueue()->read([](Database& db) {
            const auto lines = db.fetchAll("SELECT * FROM profiles ORDER BY id", {}, [](const sqlite::Row& row) {
                std::string line = std::to_string(row.int64("id"));
                for (const char* column : textColumns) {
                    line += '|';
                    line += row.optionalText(column).value_or("NULL");
                }
                return line + "\n";
            });
            std::string dump;
            for (const std::string& line : lines) {
                dump += line;
            }
            return dump;
        });
    }

    // Profiles with ids 1, 2 and 5.
    void addOneTwoFive() {
        // Adds five profiles, then removes 3 and 4 so that paging has to jump a gap. This gives
        // ids 1, 2 and 5 only when the table starts empty.
        for (int id = 1; id <= 5; ++id) {
            store().add(ColumnValues{{"doctor", "Dr. " + std::to_string(id)}});
        }
        store().remove(3);
        store().remove(4);
    }
};

// shared() hands back one object each time, and its database file sits under the test root at
// data/tavelmoor/db-main.sqlite.
TEST_F(ProfilesStoreTest, TheSharedStoreUsesTheMainDatabasesQueue) {
    EXPECT_EQ(&ProfilesStore::shared(), &store());
    EXPECT_TRUE(fs::exists(root() / "data" / "tavelmoor" / "db-main.sqlite"));
}

// Paging by key: a page holds rows whose id is greater than the offset's id, in ascending order,
// and a null id starts from the beginning. With ids 1, 2 and 5 and a limit of 2, the first page is
// 1 and 2; from row 2 the next page is 5; from 5 it is empty.
TEST_F(ProfilesStoreTest, PagesFollowTheIdUpwards) {
    // A default StoreValue counts as a null id here, just as StoreValue::null() does below.
    EXPECT_TRUE(store().query(Dictionary{{"id", StoreValue()}}, 20).empty());
    addOneTwoFive();
    const auto first = store().query(Dictionary{{"id", StoreValue::null()}}, 2);
    EXPECT_EQ(ids(first), (Ids{1, 2}));
    // A page row carries only the id and the doctor, not the other four text columns.
    EXPECT_EQ(first[0], (RowDictionary{{"id", 1}, {"doctor", "Dr. 1"}}));
    // The last row sent back whole, with its "doctor".
    EXPECT_EQ(ids(store().query(first.back(), 2)), (Ids{5}));
    EXPECT_TRUE(store().query(Dictionary{{"id", 5}}, 2).empty());
    // An id that was removed: the page starts at the next larger one.
    EXPECT_EQ(ids(store().query(Dictionary{{"id", 3}}, 2)), (Ids{5}));
    // A limit of zero gives no rows, even from the start.
    EXPECT_TRUE(store().query(Dictionary{{"id", StoreValue()}}, 0).empty());
    // A negative limit puts no bound on the page: from id 1, every larger id comes back.
    EXPECT_EQ(ids(store().query(Dictionary{{"id", 1}}, -1)), (Ids{2, 5}));
}

// The offset must hold an id that is null or a whole number. A missing id, 1.5, the text "1" and
// true each throw; true is not read as 1.
TEST_F(ProfilesStoreTest, AnOffsetWithoutANullOrWholeIdFails) {
    for (const Dictionary& offset : {Dictionary{}, Dictionary{{"doctor", "x"}}, Dictionary{{"id", 1.5}},
                                     Dictionary{{"id", "1"}}, Dictionary{{"id", true}}}) {
        EXPECT_THROW(store().query(offset, 10), Failure);
    }
}

// An added profile with no doctor still gets a doctor key in its page row, holding an explicit
// null.
TEST_F(ProfilesStoreTest, ANullDoctorIsPresentWithNull) {
    store().add(ColumnValues{});
    const auto page = store().query(Dictionary{{"id", StoreValue()}}, 10);
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0], (RowDictionary{{"id", 1}, {"doctor", StoreValue::null()}}));
}

// Shows that add reads only the five text columns.
TEST_F(ProfilesStoreTest, AddTakesTheFiveColumnsAndIgnoresOtherKeys) {
    const ProfileId empty = store().add(ColumnValues{});
    // An "id" key is ignored even when given, so this row gets the next id, 2, not 99, and "other"
    // is dropped as well.
    const ProfileId full = store().add(ColumnValues{{"doctor", "Dr. R"},
                                                    {"pdf-customizations", "{}"},
                                                    {"pdf-layout-id", "a4"},
                                                    {"pdf-watermarks-metadata", "[]"},
                                                    {"locale-code", "en-IN"},
                                                    {"id", "99"},
                                                    {"other", "ignored"}});
    // An explicit null stores NULL, the same as leaving the column out.
    const ProfileId nullDoctor = store().add(ColumnValues{{"doctor", StoreValue::null()}});
    EXPECT_EQ(tableDump(), "1|NULL|NULL|NULL|NULL|NULL\n"
                           "2|Dr. R|{}|a4|[]|en-IN\n"
                           "3|NULL|NULL|NULL|NULL|NULL\n");
    EXPECT_EQ((Ids{empty, full, nullDoctor}), (Ids{1, 2, 3}));
}

// A text column gives back a text only: anything else is refused before a row is added.
TEST_F(ProfilesStoreTest, AddRefusesAValueThatIsNotATextAndTheListStaysReadable) {
    store().add(ColumnValues{{"doctor", "kept"}});
    const std::string before = tableDump();
    // Each case gives a column, a value that is not text, and the words the error message uses for
    // that kind of value.
    const struct {
        const char* column;
        StoreValue value;
        const char* what;
    } refused[] = {
        {"doctor", 5, "a number"},
        {"locale-code", 1.5, "a number"},
        {"pdf-layout-id", true, "a Boolean"},
        {"pdf-customizations", StoreValue::Compound::array, "an array"},
        {"pdf-watermarks-metadata", StoreValue::Compound::dictionary, "a dictionary"},
    };
    // ADD_FAILURE records that add returned instead of throwing, and the loop still tries the
    // remaining cases.
    for (const auto& r : refused) {
        try {
            store().add(ColumnValues{{r.column, r.value}});
            ADD_FAILURE() << r.column;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.what(),
                      "The column " + std::string(r.column) + " cannot store " + r.what + ": it takes a text.");
        }
    }
    // A refused add leaves no partial row behind.
    EXPECT_EQ(tableDump(), before);
    // The kept row is still readable through a page.
    EXPECT_EQ(store().query(Dictionary{{"id", StoreValue::null()}}, 10).size(), 1u);
}

TEST_F(ProfilesStoreTest, EveryTextColumnIsReadAndWrittenByName) {
    const ProfileId id = store().add(ColumnValues{});
    for (const char* column : textColumns) {
        // A column that was never set reads back as nullopt.
        EXPECT_EQ(store().getItem(id, column), std::nullopt) << column;
        store().setItem(id, column, std::string(column) + " value");
        EXPECT_EQ(store().getItem(id, column), std::optional<std::string>(std::string(column) + " value"));
    }
    // Setting nullopt writes NULL over the value that was set just before.
    store().setItem(id, "doctor", std::nullopt);
    EXPECT_EQ(store().getItem(id, "doctor"), std::nullopt);
    // Reading a profile that does not exist throws. Writing to it or removing it, just below, is
    // silently a no-op.
    EXPECT_THROW(store().getItem(id + 1, "doctor"), Failure);
    // An id that no profile has: nothing changes, and no failure.
    const std::string before = tableDump();
    EXPECT_NO_THROW(store().setItem(id + 1, "doctor", "ghost"));
    EXPECT_NO_THROW(store().remove(id + 1));
    EXPECT_EQ(tableDump(), before);
}

TEST_F(ProfilesStoreTest, RefusedColumnNamesReadAndChangeNothing) {
    const ProfileId id = store().add(ColumnValues{{"doctor", "kept"}});
    const std::string before = tableDump();
    // Column names must match exactly: case, an underscore for a hyphen, id, the empty name, a
    // name carrying quotes and SQL, and an unknown name are each refused by both getItem and
    // setItem.
    for (const char* key : {"id", "Doctor", "LOCALE-CODE", "locale_code", "", "doctor\" = 'x' --", "nothing"}) {
        EXPECT_THROW(store().getItem(id, key), Failure) << key;
        EXPECT_THROW(store().setItem(id, key, "changed"), Failure) << key;
    }
    EXPECT_EQ(tableDump(), before);
}

TEST_F(ProfilesStoreTest, RemovingAProfileLeavesItsPrescriptionsDatabase) {
    const ProfileId id = store().add(ColumnValues{});
    // Opening the prescriptions store for this profile makes its database file, which the removal
    // below must leave in place.
    PrescriptionsStore::forProfile(id);
    store().remove(id);
    EXPECT_TRUE(fs::exists(PrescriptionsDb::dbPath(id)));
}

// Messages.

class ProfilesMessagesTest : public ProfilesStoreTest {
protected:
    // Posts messages under the "ProfilesStore" name and takes each reply synchronously.
    MessagePoster messages{"ProfilesStore", MessagePoster::Shape::synchronous};

    // succeed gives back the reply value; fail gives back the error text.
    MessageValue succeed(const std::string& body) { return messages.succeed(body); }
    std::string fail(const std::string& body) { return messages.fail(body); }

    // Used to see whether handling a message opened, and so created, the main database.
    static bool mainDatabaseExists() { return fs::exists(Paths::appSupport() + "/db-main.sqlite"); }
};

TEST_F(ProfilesMessagesTest, ListAddReadWriteAndRemove) {
    // Before any profile is added, a page from the start is an empty array.
    EXPECT_EQ(succeed(R"({"action": "query", "offset": {"id": null}, "limit": 20})"), MessageValue::Array{});
    const MessageValue first = succeed(R"({"action": "add", "v": {}})");
    EXPECT_EQ(first, MessageValue(1)); // a number, not a string
    // A null for a column is accepted in the add dictionary.
    EXPECT_EQ(succeed(R"({"action": "add", "v": {"doctor": "Dr. B", "locale-code": null}})"), MessageValue(2));
    EXPECT_EQ(succeed(R"({"action": "add", "v": {"doctor": "Dr. C"}})"), MessageValue(3));

    const MessageValue page = succeed(R"({"action": "query", "offset": {"id": null}, "limit": 2})");
    // Each row comes back with keys doctor and id, and a profile with no doctor shows doctor as
    // null.
    EXPECT_EQ(messageValueToJson(page), R"([{"doctor":null,"id":1},{"doctor":"Dr. B","id":2}])");
    // The last row of a page, doctor included, is sent back as the offset, and the next page
    // starts after id 3.
    const std::string last = messageValueToJson(page.asArray().back());
    EXPECT_EQ(messageValueToJson(succeed(R"({"action": "query", "limit": 2, "offset": )" + last + "}")),
              R"([{"doctor":"Dr. C","id":3}])");

    // get-item on a NULL column replies null rather than failing.
    EXPECT_EQ(succeed(R"({"action": "get-item", "id": 1, "key": "doctor"})"), MessageValue::null());
    EXPECT_EQ(succeed(R"({"action": "set-item", "id": 1, "key": "pdf-layout-id", "v": "a5"})"), MessageValue::null());
    EXPECT_EQ(succeed(R"({"action": "get-item", "id": 1, "key": "pdf-layout-id"})"), MessageValue("a5"));
    EXPECT_EQ(succeed(R"({"action": "set-item", "id": 1, "key": "pdf-layout-id", "v": null})"), MessageValue::null());
    EXPECT_EQ(succeed(R"({"action": "get-item", "id": 1, "key": "pdf-layout-id"})"), MessageValue::null());

    EXPECT_EQ(succeed(R"({"action": "remove", "id": 3})"), MessageValue::null());
    // Removing an id that no profile has still succeeds.
    EXPECT_EQ(succeed(R"({"action": "remove", "id": 99})"), MessageValue::null());
    // Ids are not reused: after 3 was removed, the next add gets 4.
    EXPECT_EQ(succeed(R"({"action": "add", "v": {}})"), MessageValue(4));
}

TEST_F(ProfilesMessagesTest, AnUnknownActionRepliesInvalidActionAndOpensNothing) {
    // Actions are matched with their letter case, and an unknown action fails before the main
    // database is opened.
    EXPECT_EQ(fail(R"({"action": "Query", "offset": {"id": null}, "limit": 20})"), "Invalid action.");
    EXPECT_EQ(fail(R"({"action": "delete"})"), "Invalid action.");
    EXPECT_FALSE(mainDatabaseExists());
    // An empty body is no action at all.
    EXPECT_EQ(fail("{}"), "Missing key: action");
    EXPECT_FALSE(mainDatabaseExists());
}

TEST_F(ProfilesMessagesTest, AKnownActionOpensTheDatabaseBeforeItsKeysAreRead) {
    // query is a known action, so the database is already open when the missing offset is
    // reported.
    EXPECT_EQ(fail(R"({"action": "query"})"), "Missing key: offset");
    EXPECT_TRUE(mainDatabaseExists());
}

TEST_F(ProfilesMessagesTest, EveryBadBodyGetsOneErrorReplyAndWritesNothing) {
    // The seed row gets id 1, which the get-item and set-item cases below refer to.
    succeed(R"({"action": "add", "v": {"doctor": "kept"}})");
    const std::string before = tableDump();
    const struct {
        std::string body;
        std::string error;
    } failures[] = {
        {"[]", "Expected a dictionary as the message body."},
        {R"({"action": 1})", "Expected a string: action"},
        {R"({"action": "query", "offset": null, "limit": 20})", "Expected a dictionary: offset"},
        {R"({"action": "query", "offset": [], "limit": 20})", "Expected a dictionary: offset"},
        {R"({"action": "query", "offset": {}, "limit": 20})", R"(The offset needs the key "id".)"},
        {R"({"action": "query", "offset": {"id": "1"}, "limit": 20})",
         R"(The offset's "id" must be null or a whole number.)"},
        {R"({"action": "query", "offset": {"id": null}})", "Missing key: limit"},
        {R"({"action": "query", "offset": {"id": null}, "limit": 2.5})", "Expected an integer: limit"},
        {R"({"action": "query", "offset": {"id": null}, "limit": "20"})", "Expected an integer: limit"},
        {R"({"action": "get-item", "key": "doctor"})", "Missing key: id"},
        {R"({"action": "get-item", "id": 1})", "Missing key: key"},
        {R"({"action": "get-item", "id": 1, "key": 5})", "Expected a string: key"},
        {R"({"action": "get-item", "id": 1, "key": "id"})", "Not a text column of profiles: id"},
        {R"({"action": "get-item", "id": 1, "key": "Doctor"})", "Not a text column of profiles: Doctor"},
        {R"({"action": "get-item", "id": 7, "key": "doctor"})", "There is no profile with the id 7."},
        {R"({"action": "set-item", "id": 1, "key": "doctor"})", "Missing key: v"},
        {R"({"action": "set-item", "id": 1, "key": "doctor", "v": 5})", "Expected a string or null: v"},
        {R"({"action": "set-item", "id": 1, "key": "pdf_layout_id", "v": "x"})",
         "Not a text column of profiles: pdf_layout_id"},
        {R"({"action": "add"})", "Missing key: v"},
        {R"({"action": "add", "v": null})", "Expected a dictionary: v"},
        {R"({"action": "add", "v": "doctor"})", "Expected a dictionary: v"},
        {R"({"action": "add", "v": {"doctor": 5}})", "Expected a string or null: v.doctor"},
        {R"({"action": "add", "v": {"doctor": "x", "ignored": 5}})", "Expected a string or null: v.ignored"},
        {R"({"action": "add", "v": {"doctor": ["x"]}})", "Expected a string or null: v.doctor"},
        {R"({"action": "remove", "id": "1"})", "Expected an integer: id"},
    };
    // Each bad body gives one exact error, in the order the handler checks things. For get-item, a
    // missing id is reported before the key, and add checks every value in v, including keys it
    // then ignores.
    for (const auto& f : failures) {
        EXPECT_EQ(fail(f.body), f.error) << f.body;
    }
    // None of the failed messages wrote anything.
    EXPECT_EQ(tableDump(), before);
    EXPECT_EQ(succeed(R"({"action": "get-item", "id": 1, "key": "doctor"})"), MessageValue("kept"));
}

TEST_F(ProfilesMessagesTest, AMainDatabaseThatIsNotADatabaseFailsEachMessageUntilItIsMended) {
    // Two thousand forty-eight bytes of 'x' are not an SQLite file, so opening the main database
    // fails.
    writeFile(Paths::appSupport() + "/db-main.sqlite", std::string(2048, 'x'));
    const std::string error = fail(R"({"action": "query", "offset": {"id": null}, "limit": 20})");
    // SQLite's own error text comes through in the reply.
    EXPECT_NE(error.find("file is not a database"), std::string::npos) << error;
    // Any message that needs the database fails too; only a non-empty error is required.
    EXPECT_NE(fail(R"({"action": "add", "v": {}})"), "");
    // The failed opens leave the bad file exactly as it was.
    EXPECT_EQ(readFile(Paths::appSupport() + "/db-main.sqlite"), std::string(2048, 'x'));
    fs::remove(Paths::appSupport() + "/db-main.sqlite");
    // Once the bad file is gone, the next message makes a fresh database whose first profile is 1,
    // so the earlier failure was not kept.
    EXPECT_EQ(succeed(R"({"action": "add", "v": {}})"), MessageValue(1));
}

} // namespace
} // namespace tavelmoor::testing
