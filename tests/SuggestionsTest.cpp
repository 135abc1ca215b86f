// The suggestions stores and their "SuggestionsStore" messages, against a real main database.

#include "MessagePoster.h"

#include "platform/Failure.h"

#include <limits>

namespace tavelmoor::testing {
namespace {

namespace fs = std::filesystem;
using Dictionary = NamedValues;

using Rows = std::vector<std::pair<std::int64_t, std::string>>;

// Turns a page of reply rows into (last_usage, value) pairs for comparison, and expects each row
// to carry exactly those two columns and nothing more.
Rows rows(const std::vector<RowDictionary>& page) {
    Rows found;
    for (const auto& row : page) {
        EXPECT_EQ(row.size(), 2u);
        found.emplace_back(row.at("last_usage").asInt(), row.at("value").asString());
    }
    return found;
}

// Every test here uses the default drugs store through store(). all() asks for a page with no
// offset and a limit of -1, which the tests below rely on to return every row of the table.
class SuggestionsStoreTest : public TestEnvironment {
protected:
    SuggestionsStore& store() { return SuggestionsStore::defaultDrugs(); }

    Rows all(SuggestionsStore& which) { return rows(which.query(std::nullopt, -1)); }
};

// The same text put in both stores keeps a separate usage in each, so the two instances do not
// share rows. Both accessors return one object per store, as the address check shows.
TEST_F(SuggestionsStoreTest, TwoInstancesOverTheirOwnTables) {
    EXPECT_EQ(SuggestionsStore::defaultDrugs().table(), "default_drug_suggestions");
    EXPECT_EQ(SuggestionsStore::customDrugs().table(), "custom_drug_suggestions");
    EXPECT_EQ(&SuggestionsStore::defaultDrugs(), &store());

    SuggestionsStore::customDrugs().put("Paracetamol", 5);
    SuggestionsStore::defaultDrugs().put("Paracetamol", 9);
    SuggestionsStore::customDrugs().put("Ibuprofen", 1);
    EXPECT_EQ(all(SuggestionsStore::defaultDrugs()), (Rows{{9, "Paracetamol"}}));
    EXPECT_EQ(all(SuggestionsStore::customDrugs()), (Rows{{5, "Paracetamol"}, {1, "Ibuprofen"}}));
}

// An offset that matches no row in an empty table still gives an empty page rather than a failure.
TEST_F(SuggestionsStoreTest, AnEmptyTableGivesEmptyPages) {
    EXPECT_TRUE(store().query(std::nullopt, 20).empty());
    EXPECT_TRUE(store().query(Dictionary{{"last_usage", 5}, {"value", "x"}}, 20).empty());
}

// The order is usage descending, then text descending. Paging passes the last row of one page as
// the next offset. Here {10,"b"} comes first because "b" > "a". Then {10,"b"} with a limit of 2
// gives {10,"a"} and {7,"c"}, {7,"c"} gives {3,"d"}, and {3,"d"} ends the list.
TEST_F(SuggestionsStoreTest, PagesFollowTheUsageThenTheTextDownwards) {
    store().put("b", 10);
    store().put("a", 10);
    store().put("c", 7);
    store().put("d", 3);
    const auto first = store().query(std::nullopt, 1);
    EXPECT_EQ(rows(first), (Rows{{10, "b"}})); // the same usage: the greater text first
    const auto second = store().query(first.back(), 2);
    EXPECT_EQ(rows(second), (Rows{{10, "a"}, {7, "c"}}));
    EXPECT_EQ(rows(store().query(second.back(), 2)), (Rows{{3, "d"}}));
    EXPECT_TRUE(store().query(Dictionary{{"last_usage", 3}, {"value", "d"}}, 2).empty());

    // A position that no row has: the rows strictly after it.
    EXPECT_EQ(rows(store().query(Dictionary{{"last_usage", 10}, {"value", "aa"}}, -1)),
              (Rows{{10, "a"}, {7, "c"}, {3, "d"}}));
    // With usage 8, every row of usage 10 comes before the offset whatever its text, so only
    // usages below 8 follow. A key the offset does not need, such as "other", is ignored.
    EXPECT_EQ(rows(store().query(Dictionary{{"last_usage", 8}, {"value", ""}, {"other", true}}, -1)),
              (Rows{{7, "c"}, {3, "d"}}));
    // A limit of 0 gives no rows, unlike -1, which gives all of them.
    EXPECT_TRUE(store().query(std::nullopt, 0).empty());
}

// Each offset lacks either a whole-number usage or a text value: one is empty, one has a key
// missing, one has a null, one has a fraction 5.5, and one has a wrongly typed value. Every one
// must throw Failure instead of being read as no offset.
TEST_F(SuggestionsStoreTest, AnOffsetWithoutAWholeUsageAndATextFails) {
    for (const Dictionary& offset :
         {Dictionary{}, Dictionary{{"last_usage", 5}}, Dictionary{{"value", "x"}},
          Dictionary{{"last_usage", StoreValue()}, {"value", "x"}}, Dictionary{{"last_usage", 5.5}, {"value", "x"}},
          Dictionary{{"last_usage", 5}, {"value", 5}}, Dictionary{{"last_usage", 5}, {"value", StoreValue()}}}) {
        EXPECT_THROW(store().query(offset, 10), Failure);
    }
}

// Putting a text that already exists replaces its usage rather than adding a second row.
// Amoxicillin drops from 100 to 10, which puts it below Cetirizine at 50.
TEST_F(SuggestionsStoreTest, PutReplacesTheUsageOfATextThatIsThere) {
    store().put("Amoxicillin", 100);
    store().put("Cetirizine", 50);
    store().put("Amoxicillin", 10); // smaller: moves down the list
    EXPECT_EQ(all(store()), (Rows{{50, "Cetirizine"}, {10, "Amoxicillin"}}));
    // The empty text is a valid value; with usage 1 it is the smallest and sorts last.
    store().put("", 1);
    EXPECT_EQ(all(store()).back(), (std::pair<std::int64_t, std::string>{1, ""}));
}

// Byte order puts "Ä" first: its UTF-8 lead byte 0xC3 is greater than 'a' (0x61), which is greater
// than 'A' (0x41). Sorted descending, that gives Äspirin, aspirin, Aspirin.
TEST_F(SuggestionsStoreTest, TextsAreComparedByTheirBytes) {
    store().put("aspirin", 1);
    store().put("Aspirin", 1);
    store().put("Äspirin", 1);
    EXPECT_EQ(all(store()), (Rows{{1, "Äspirin"}, {1, "aspirin"}, {1, "Aspirin"}}));
    // Removal matches the exact bytes, so "Aspirin" stays. Removing a text that is absent neither
    // throws nor changes the count.
    store().remove("aspirin");
    EXPECT_EQ(all(store()), (Rows{{1, "Äspirin"}, {1, "Aspirin"}}));
    EXPECT_NO_THROW(store().remove("not there"));
    EXPECT_EQ(all(store()).size(), 2u);
}

// The int64 extremes are stored and read back without clamping, and the maximum sorts first.
TEST_F(SuggestionsStoreTest, UsageNumbersAreKeptAsGiven) {
    store().put("old", std::numeric_limits<std::int64_t>::min());
    store().put("new", std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(all(store()), (Rows{{std::numeric_limits<std::int64_t>::max(), "new"},
                                  {std::numeric_limits<std::int64_t>::min(), "old"}}));
}

// Messages.

class SuggestionsMessagesTest : public SuggestionsStoreTest {
protected:
    // Each body is posted as a "SuggestionsStore" message. succeed() gives the reply value and
    // fail() gives the error text.
    MessagePoster messages{"SuggestionsStore", MessagePoster::Shape::asynchronous};

    MessageValue succeed(const std::string& body) { return messages.succeed(body); }
    std::string fail(const std::string& body) { return messages.fail(body); }

    // Shows whether handling a message has opened, and so created, the main database file.
    static bool mainDatabaseExists() { return fs::exists(Paths::appSupport() + "/db-main.sqlite"); }
};

// put takes the key "lastUsage", while query rows come back with "last_usage". Because of that, a
// row from one reply can be passed back unchanged as the next offset.
TEST_F(SuggestionsMessagesTest, PutQueryAndRemoveInEachStore) {
    EXPECT_EQ(succeed(R"({"store": "custom-drug", "action": "query", "offset": null, "limit": 20})"),
              MessageValue::Array{});
    for (int usage = 1; usage <= 5; ++usage) {
        EXPECT_EQ(succeed(R"({"store": "custom-drug", "action": "put", "value": "drug )" + std::to_string(usage) +
                          R"(", "lastUsage": )" + std::to_string(usage) + "}"),
                  MessageValue::null());
    }
    EXPECT_EQ(succeed(R"({"store": "default-drug", "action": "put", "value": "drug 1", "lastUsage": 99})"),
              MessageValue::null());

    const MessageValue page = succeed(R"({"store": "custom-drug", "action": "query", "offset": null, "limit": 3})");
    EXPECT_EQ(messageValueToJson(page),
              R"([{"last_usage":5,"value":"drug 5"},{"last_usage":4,"value":"drug 4"},{"last_usage":3,"value":"drug 3"}])");
    const std::string last = messageValueToJson(page.asArray().back());
    EXPECT_EQ(messageValueToJson(
                  succeed(R"({"store": "custom-drug", "action": "query", "limit": 3, "offset": )" + last + "}")),
              R"([{"last_usage":2,"value":"drug 2"},{"last_usage":1,"value":"drug 1"}])");

    // remove replies null even for a text that was never put. The count of 4 at the end is the
    // five puts minus "drug 5", and the default store's own put is not counted.
    EXPECT_EQ(succeed(R"({"store": "custom-drug", "action": "remove", "value": "drug 5"})"), MessageValue::null());
    EXPECT_EQ(succeed(R"({"store": "custom-drug", "action": "remove", "value": "never put"})"), MessageValue::null());
    EXPECT_EQ(messageValueToJson(succeed(R"({"store": "default-drug", "action": "query", "offset": null, "limit": 9})")),
              R"([{"last_usage":99,"value":"drug 1"}])");
    EXPECT_EQ(succeed(R"({"store": "custom-drug", "action": "query", "offset": null, "limit": 9})").asArray().size(), 4u);
}

// The store name is matched exactly, so "Default-drug" fails. It is checked before the action is
// even looked at, which is why bodies without a valid action still get "Invalid store.". The main
// database is not created by these messages.
TEST_F(SuggestionsMessagesTest, AnUnknownStoreRepliesInvalidStoreBeforeAnythingElse) {
    for (const char* body : {R"({"store": "Default-drug", "action": "query", "offset": null, "limit": 1})",
                             R"({"store": "drugs"})", R"({"store": "", "action": 5})"}) {
        EXPECT_EQ(fail(body), "Invalid store.") << body;
    }
    EXPECT_FALSE(mainDatabaseExists());
}

// Once the store name is valid, the main database is opened before the action is checked. Action
// names are also case-sensitive.
TEST_F(SuggestionsMessagesTest, AnUnknownActionRepliesInvalidActionWithTheDatabaseOpen) {
    EXPECT_EQ(fail(R"({"store": "default-drug", "action": "get"})"), "Invalid action.");
    EXPECT_TRUE(mainDatabaseExists());
    EXPECT_EQ(fail(R"({"store": "custom-drug", "action": "Query", "offset": null, "limit": 1})"), "Invalid action.");
}

// "kept" is written first so that any write by a failing body would show up in the final query.
// Note that a put with the snake-case key "last_usage" is reported as missing "lastUsage".
TEST_F(SuggestionsMessagesTest, EveryBadBodyGetsOneErrorReplyAndWritesNothing) {
    succeed(R"({"store": "default-drug", "action": "put", "value": "kept", "lastUsage": 1})");
    const struct {
        std::string body;
        std::string error;
    } failures[] = {
        {"[]", "Expected a dictionary as the message body."},
        {"{}", "Missing key: store"},
        {R"({"store": 1, "action": "query"})", "Expected a string: store"},
        {R"({"store": "default-drug"})", "Missing key: action"},
        {R"({"store": "default-drug", "action": null})", "Expected a string: action"},
        {R"({"store": "default-drug", "action": "query", "limit": 5})", "Missing key: offset"},
        {R"({"store": "default-drug", "action": "query", "offset": "x", "limit": 5})",
         "Expected null or a dictionary: offset"},
        {R"({"store": "default-drug", "action": "query", "offset": {"value": "x"}, "limit": 5})",
         R"(The offset needs a whole number under "last_usage".)"},
        {R"({"store": "default-drug", "action": "query", "offset": {"last_usage": 1, "value": null}, "limit": 5})",
         R"(The offset needs a text under "value".)"},
        {R"({"store": "default-drug", "action": "query", "offset": null})", "Missing key: limit"},
        {R"({"store": "default-drug", "action": "query", "offset": null, "limit": 1.5})", "Expected an integer: limit"},
        {R"({"store": "default-drug", "action": "put", "lastUsage": 1})", "Missing key: value"},
        {R"({"store": "default-drug", "action": "put", "value": 5, "lastUsage": 1})", "Expected a string: value"},
        {R"({"store": "default-drug", "action": "put", "value": "new", "last_usage": 1})", "Missing key: lastUsage"},
        {R"({"store": "default-drug", "action": "put", "value": "new", "lastUsage": "1"})",
         "Expected an integer: lastUsage"},
        {R"({"store": "default-drug", "action": "remove"})", "Missing key: value"},
        {R"({"store": "default-drug", "action": "remove", "value": ["kept"]})", "Expected a string: value"},
    };
    for (const auto& f : failures) {
        EXPECT_EQ(fail(f.body), f.error) << f.body;
    }
    // Only the row put before the failures remains, so none of the failed bodies wrote anything.
    EXPECT_EQ(messageValueToJson(succeed(R"({"store": "default-drug", "action": "query", "offset": null, "limit": 9})")),
              R"([{"last_usage":1,"value":"kept"}])");
}

} // namespace
} // namespace tavelmoor::testing
