/*
 * Drives the ProfilesStore and SuggestionsStore message handlers from page script through post,
 * settle and runJson, then reads the main SQLite file directly to check what reached disk. SetUp
 * serves a bare start page so only the tests' own messages touch the database. readMainDb opens a
 * fresh read-only connection per call, and profileRows and suggestionRows flatten a whole table
 * into one string so a single comparison checks every row and its order. The tests cover paging,
 * reads and writes, which bad messages open no database, and that rejected messages leave rows
 * unchanged.
 */
#include "WindowFixture.h"

#include <sqlite3.h>

namespace tavelmoor::testing {
namespace {

namespace fs = std::filesystem;

class ProfilesAndSuggestionsTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // A start page of the app's own that posts nothing by itself, so a test sees what its own
        // messages open.
        fs::create_directories(root() / "web-app");
        writeFile(root() / "web-app" / "index.html", "<!doctype html><title>Tavelmoor</title>");
        // Set in SetUp, so every window a test opens loads this page.
        bundle::setWebAppFolderForTesting((root() / "web-app").string());
    }

    fs::path mainDb() const { return root() / "data" / "tavelmoor" / "db-main.sqlite"; }

    // The first column of the first row of `sql`, read from the main database file as it is on disk;
    // "NULL" for none.
    std::string readMainDb(const char* sql) const {
        sqlite3* raw = nullptr;
        // Read-only without the create flag, so reading never makes the file; a missing file fails
        // the open and the EXPECT names the path.
        const int opened = sqlite3_open_v2(mainDb().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
        // Owned even when the open failed, since sqlite3_open_v2 can still hand back a handle that
        // needs closing.
        const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, sqlite3_close);
        EXPECT_EQ(opened, SQLITE_OK) << mainDb();
        sqlite3_stmt* rawStatement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db.get(), sql, -1, &rawStatement, nullptr), SQLITE_OK) << sqlite3_errmsg(db.get());
        const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(rawStatement, sqlite3_finalize);
        // A failed prepare, no row, or a NULL first column all read as "NULL"; group_concat over
        // an empty table yields NULL, so an empty table reads as "NULL" too.
        if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW ||
            sqlite3_column_type(statement.get(), 0) == SQLITE_NULL) {
            return "NULL";
        }
        // Copied into the returned string before the statement is finalized.
        return reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
    }

    // Every profile as "id|doctor|pdf-layout-id|locale-code", ascending by id.
    std::string profileRows() const {
        // Hyphenated column names need double quotes, and ifnull writes an empty column as NULL;
        // the ordered subquery feeds rows in id order.
        return readMainDb(R"(SELECT group_concat(id || '|' || ifnull(doctor, 'NULL') || '|' ||
                             ifnull("pdf-layout-id", 'NULL') || '|' || ifnull("locale-code", 'NULL'), ';')
                             FROM (SELECT * FROM profiles ORDER BY id))");
    }

    // Every suggestion of `table` as "value:last_usage", most recently used first.
    std::string suggestionRows(const std::string& table) const {
        // The table name is joined into the SQL text, so only the fixed table names below are
        // passed. Ties on last_usage fall to value descending, so "amoxicillin" comes before
        // "Amoxicillin", as the lower-case letter sorts higher.
        const std::string sql = "SELECT group_concat(value || ':' || last_usage, ';') FROM (SELECT * FROM " + table +
                                " ORDER BY last_usage DESC, value DESC)";
        return readMainDb(sql.c_str());
    }

    // Wraps a post expression in settle and returns the reply as text, so errors can be compared
    // as exact strings.
    static std::string settled(WebKitWebView* page, const std::string& post) {
        return run(page, "return await settle(" + post + ")");
    }
};

constexpr const char* invalidAction = R"({"error":"Invalid action."})";
constexpr const char* invalidStore = R"({"error":"Invalid store."})";

TEST_F(ProfilesAndSuggestionsTest, ThePageAddsPagesReadsWritesAndRemovesProfiles) {
    ContentView& view = openWindow();
    // An action that none matches opens no database.
    EXPECT_EQ(settled(view.page(), R"(post("ProfilesStore", {action: "Query", offset: {id: null}, limit: 20}))"), invalidAction);
    EXPECT_FALSE(fs::exists(mainDb()));

    // Trace: three adds give ids 1, 2 and 3, and the unknown key "other" is dropped; pages of two
    // give [1,2] then [3]. set-item on a missing id 99 replies null, whereas get-item on it fails
    // in the last test. After id 3 is removed, the next add gets 4, not 3.
    EXPECT_EQ(runJson(view.page(), R"(
        const profiles = (body) => post("ProfilesStore", body);
        const empty = await profiles({action: "query", offset: {id: null}, limit: 20});
        const ids = [];
        for (const v of [{doctor: "Dr. Rao", "locale-code": "en-IN"}, {}, {doctor: "Dr. Chen", other: "ignored"}]) {
            ids.push(await profiles({action: "add", v}));
        }
        const first = await profiles({action: "query", offset: {id: null}, limit: 2});
        // The last row of a page, sent back whole, asks for the next one.
        const second = await profiles({action: "query", offset: first[first.length - 1], limit: 2});
        const items = {
            locale: await profiles({action: "get-item", id: ids[0], key: "locale-code"}),
            set: await profiles({action: "set-item", id: ids[1], key: "pdf-layout-id", v: "a4"}),
            layout: await profiles({action: "get-item", id: ids[1], key: "pdf-layout-id"}),
            cleared: await profiles({action: "set-item", id: ids[0], key: "doctor", v: null}),
            doctor: await profiles({action: "get-item", id: ids[0], key: "doctor"}),
            removed: await profiles({action: "remove", id: ids[2]}),
            removedAgain: await profiles({action: "remove", id: ids[2]}),
            noSuchRow: await profiles({action: "set-item", id: 99, key: "doctor", v: "nobody"}),
        };
        // The removed highest id is not given again.
        const next = await profiles({action: "add", v: {doctor: "Dr. Iyer"}});
        return {empty, ids, idType: typeof ids[0], first, second, ...items, next,
                afterRemoved: await profiles({action: "query", offset: {id: ids[2]}, limit: 5})};)"),
              nlohmann::json::parse(R"({"empty":[],"ids":[1,2,3],"idType":"number",
                  "first":[{"id":1,"doctor":"Dr. Rao"},{"id":2,"doctor":null}],"second":[{"id":3,"doctor":"Dr. Chen"}],
                  "locale":"en-IN","set":null,"layout":"a4","cleared":null,"doctor":null,"removed":null,
                  "removedAgain":null,"noSuchRow":null,"next":4,"afterRemoved":[{"id":4,"doctor":"Dr. Iyer"}]})"));

    // Row 1 lost its doctor and kept en-IN, row 2 gained layout a4, row 3 is gone, and row 4 is
    // the new Dr. Iyer.
    EXPECT_EQ(profileRows(), "1|NULL|NULL|en-IN;2|NULL|a4|NULL;4|Dr. Iyer|NULL|NULL");
    // Removing a profile is no business of its prescriptions: no such file is made or touched.
    EXPECT_FALSE(fs::exists(root() / "data" / "tavelmoor" / "db-prescriptions-3.sqlite"));
}

TEST_F(ProfilesAndSuggestionsTest, ThePagePutsListsAndRemovesSuggestionsInTwoIndependentLists) {
    ContentView& view = openWindow();
    // A store that is neither is refused before anything else is read, and opens nothing.
    EXPECT_EQ(settled(view.page(), R"(post("SuggestionsStore", {store: "Default-drug", action: "query", offset: null, limit: 5}))"),
              invalidStore);
    EXPECT_EQ(settled(view.page(), R"(post("SuggestionsStore", {store: "elsewhere"}))"), invalidStore);
    EXPECT_FALSE(fs::exists(mainDb()));
    // Unlike a bad profiles action, a known store with a bad action has already opened, and so
    // created, the main database.
    EXPECT_EQ(settled(view.page(), R"(post("SuggestionsStore", {store: "default-drug", action: "get"}))"), invalidAction);
    EXPECT_TRUE(fs::exists(mainDb()));

    // 9007199254740991 is 2^53-1, the largest integer a JS number holds exactly; `exact` checks it
    // comes back unrounded. Values differing only in case are separate rows. Pages: the two
    // max-usage rows by value, then Ibuprofen and Paracetamol, then none. Putting "amoxicillin"
    // again with -1 updates its row rather than adding one; removing "Amoxicillin" leaves the
    // lower-case row; a limit of -1 returns every row; the default list holds only its own put.
    EXPECT_EQ(runJson(view.page(), R"(
        const custom = (body) => post("SuggestionsStore", {store: "custom-drug", ...body});
        const defaults = (body) => post("SuggestionsStore", {store: "default-drug", ...body});
        const puts = [];
        for (const [value, lastUsage] of [["Paracetamol", 1700000000001], ["Amoxicillin", 9007199254740991],
                                          ["amoxicillin", 9007199254740991], ["Ibuprofen", 1700000000200]]) {
            puts.push(await custom({action: "put", value, lastUsage}));
        }
        await defaults({action: "put", value: "Paracetamol", lastUsage: 5});
        const first = await custom({action: "query", offset: null, limit: 2});
        const second = await custom({action: "query", offset: first[1], limit: 2});
        const third = await custom({action: "query", offset: second[1], limit: 2});
        // Used again with a smaller number: still one row, now further down.
        await custom({action: "put", value: "amoxicillin", lastUsage: -1});
        const removed = await custom({action: "remove", value: "Amoxicillin"});
        const notThere = await custom({action: "remove", value: "Aspirin"});
        const all = await custom({action: "query", offset: null, limit: -1});
        return {puts, first, exact: first[0].last_usage === 9007199254740991, second, third, removed, notThere,
                all: all.map((row) => row.value), defaults: await defaults({action: "query", offset: null, limit: 10})};)"),
              nlohmann::json::parse(R"({"puts":[null,null,null,null],
                  "first":[{"last_usage":9007199254740991,"value":"amoxicillin"},{"last_usage":9007199254740991,"value":"Amoxicillin"}],
                  "exact":true,
                  "second":[{"last_usage":1700000000200,"value":"Ibuprofen"},{"last_usage":1700000000001,"value":"Paracetamol"}],
                  "third":[],"removed":null,"notThere":null,"all":["Ibuprofen","Paracetamol","amoxicillin"],
                  "defaults":[{"last_usage":5,"value":"Paracetamol"}]})"));

    // The lower-case row now sorts last with -1, and the default table kept its own Paracetamol
    // apart from the custom one.
    EXPECT_EQ(suggestionRows("custom_drug_suggestions"), "Ibuprofen:1700000000200;Paracetamol:1700000000001;amoxicillin:-1");
    EXPECT_EQ(suggestionRows("default_drug_suggestions"), "Paracetamol:5");
}

TEST_F(ProfilesAndSuggestionsTest, AFailedMessageRepliesAClearTextAndChangesNoRow) {
    ContentView& view = openWindow();
    // Seeds one profile and one suggestion, so the final checks can show that the failures changed
    // neither.
    run(view.page(), R"(
        await post("ProfilesStore", {action: "add", v: {doctor: "Dr. Rao"}});
        await post("SuggestionsStore", {store: "custom-drug", action: "put", value: "Paracetamol", lastUsage: 1});)");

    const struct {
        const char* post;
        const char* reply;
    } failures[] = {
        {R"(post("ProfilesStore", {}))", R"({"error":"Missing key: action"})"},
        {R"(post("ProfilesStore", {action: "delete", id: 1}))", invalidAction},
        {R"(post("ProfilesStore", {action: "query", offset: null, limit: 20}))", R"({"error":"Expected a dictionary: offset"})"},
        {R"(post("ProfilesStore", {action: "query", offset: {}, limit: 20}))", R"({"error":"The offset needs the key \"id\"."})"},
        {R"(post("ProfilesStore", {action: "query", offset: {id: null}, limit: "20"}))", R"({"error":"Expected an integer: limit"})"},
        {R"(post("ProfilesStore", {action: "query", offset: {id: null}, limit: 2.5}))", R"({"error":"Expected an integer: limit"})"},
        {R"(post("ProfilesStore", {action: "get-item", id: 99, key: "doctor"}))", R"({"error":"There is no profile with the id 99."})"},
        {R"(post("ProfilesStore", {action: "get-item", id: 1, key: "id"}))", R"({"error":"Not a text column of profiles: id"})"},
        {R"(post("ProfilesStore", {action: "set-item", id: 1, key: "Doctor", v: "x"}))", R"({"error":"Not a text column of profiles: Doctor"})"},
        // A name that would rewrite the statement, were it written into it.
        {R"(post("ProfilesStore", {action: "set-item", id: 1, key: 'doctor" = NULL, "locale-code', v: "x"}))",
         R"({"error":"Not a text column of profiles: doctor\" = NULL, \"locale-code"})"},
        {R"(post("ProfilesStore", {action: "set-item", id: 1, key: "doctor"}))", R"({"error":"Missing key: v"})"},
        {R"(post("ProfilesStore", {action: "set-item", id: 1, key: "doctor", v: 5}))", R"({"error":"Expected a string or null: v"})"},
        {R"(post("ProfilesStore", {action: "add", v: null}))", R"({"error":"Expected a dictionary: v"})"},
        {R"(post("ProfilesStore", {action: "add", v: {doctor: "Dr. Chen", other: 5}}))", R"({"error":"Expected a string or null: v.other"})"},
        {R"(post("SuggestionsStore", {store: 7, action: "query"}))", R"({"error":"Expected a string: store"})"},
        {R"(post("SuggestionsStore", {store: "custom-drug"}))", R"({"error":"Missing key: action"})"},
        {R"(post("SuggestionsStore", {store: "custom-drug", action: "query", limit: 5}))", R"({"error":"Missing key: offset"})"},
        {R"(post("SuggestionsStore", {store: "custom-drug", action: "query", offset: [], limit: 5}))",
         R"({"error":"Expected null or a dictionary: offset"})"},
        {R"(post("SuggestionsStore", {store: "custom-drug", action: "query", offset: {value: "x"}, limit: 5}))",
         R"({"error":"The offset needs a whole number under \"last_usage\"."})"},
        {R"(post("SuggestionsStore", {store: "custom-drug", action: "put", value: "Aspirin", last_usage: 5}))",
         R"({"error":"Missing key: lastUsage"})"},
        {R"(post("SuggestionsStore", {store: "custom-drug", action: "put", value: "Aspirin", lastUsage: 1.5}))",
         R"({"error":"Expected an integer: lastUsage"})"},
        {R"(post("SuggestionsStore", {store: "custom-drug", action: "remove", value: null}))", R"({"error":"Expected a string: value"})"},
    };
    // Each reply is compared as exact text, and a failing case prints the post that caused it.
    for (const auto& failure : failures) {
        EXPECT_EQ(settled(view.page(), failure.post), failure.reply) << failure.post;
    }

    // Still only the seeded rows, unchanged by any failed message.
    EXPECT_EQ(profileRows(), "1|Dr. Rao|NULL|NULL");
    EXPECT_EQ(suggestionRows("custom_drug_suggestions"), "Paracetamol:1");
    // The handlers answer the next message as before.
    EXPECT_EQ(settled(view.page(), R"(post("ProfilesStore", {action: "get-item", id: 1, key: "doctor"}))"), R"({"value":"Dr. Rao"})");
}

} // namespace
} // namespace tavelmoor::testing
