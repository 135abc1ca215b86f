// "PrescriptionsStore" messages posted as the page posts them, without a page: every action, every
// failure of a body, and database files that are not what they should be.

#include "MessagePoster.h"


namespace tavelmoor::testing {
namespace {

namespace fs = std::filesystem;

// A complete "v" for an add, 24 keys in all. "patient_gender" is sent as an explicit null. The
// four columns it never names (patient_dob and the height unit, weight value and weight unit) make
// up the 28 that "get" returns. The height of 70.3 is what the single-precision check below relies
// on.
const char* const fullV = R"({"date": 1700000000000, "doctor_name": "Dr. R", "doctor_qualification": "MD",
    "doctor_address": "a", "doctor_registration_no": "r", "doctor_mobile_no": "m", "doctor_hospital_name": "h",
    "doctor_other_details": "o", "patient_name": "Asha", "patient_age": "40", "patient_address": "pa",
    "patient_mobile_no": "pm", "patient_diagnosis": "d", "chief_complaints": "c", "clinical_features": "f",
    "examination": "e", "investigations": "i", "advice": "ad", "notes": "n", "anything_else": "x",
    "drugs": "[]", "flags": 0, "patient_gender": null, "patient_height_value": 70.3})";

class PrescriptionsMessagesTest : public TestEnvironment {
protected:
    // Every body is posted to the handler named "PrescriptionsStore" in the asynchronous shape,
    // which is how the page posts this handler's messages.
    MessagePoster messages{"PrescriptionsStore", MessagePoster::Shape::asynchronous};

    // "succeed" gives the reply of a body that is expected to work; "fail" gives the error text of
    // a body that is expected not to.
    MessageValue succeed(const std::string& body) { return messages.succeed(body); }
    std::string fail(const std::string& body) { return messages.fail(body); }

    // Splices "v" into the body as raw JSON text, so it must be a JSON dictionary. The reply, read
    // as an integer, is the id of the new row.
    std::int64_t add(int profile, const std::string& v = fullV) {
        return succeed(R"({"profileId": )" + std::to_string(profile) + R"(, "action": "add", "v": )" + v + "}").asInt();
    }

    // As the first test shows, profile 1's file is
    // root()/data/tavelmoor/db-prescriptions-1.sqlite.
    static fs::path file(int profile) { return PrescriptionsDb::dbPath(profile); }
};

TEST_F(PrescriptionsMessagesTest, TheFirstQueryCreatesTheDatabaseAndRepliesAnEmptyArray) {
    // No file exists before the first message: the database is created lazily, by the first
    // message for that profile.
    EXPECT_FALSE(fs::exists(root() / "data" / "tavelmoor" / "db-prescriptions-1.sqlite"));
    // An empty table replies an empty array, not null.
    EXPECT_EQ(succeed(R"({"profileId": 1, "action": "query", "offset": null, "limit": 20})"), MessageValue::Array{});
    EXPECT_TRUE(fs::exists(root() / "data" / "tavelmoor" / "db-prescriptions-1.sqlite"));
}

TEST_F(PrescriptionsMessagesTest, AddGetEditRemoveAndPaging) {
    const std::int64_t first = add(1);
    const std::int64_t second = add(1);
    // Ids grow with each add in the same file.
    EXPECT_GT(second, first);

    const MessageValue row = succeed(R"({"profileId": 1, "action": "get", "id": )" + std::to_string(first) + "}");
    const auto& columns = row.asDictionary();
    // The 24 keys of fullV plus the 4 never sent make 28 columns; the id is left out of a
    // single-row reply.
    EXPECT_EQ(columns.size(), 28u);
    EXPECT_FALSE(columns.contains("id"));
    EXPECT_EQ(columns.at("patient_gender"), MessageValue::null());
    EXPECT_EQ(columns.at("patient_dob"), MessageValue::null()); // never sent: NULL, present with null
    // 70.3 is stored in single precision, so it reads back as 70.30000305175781, and the JSON of
    // the reply keeps every one of those digits.
    EXPECT_EQ(columns.at("patient_height_value"), MessageValue(70.30000305175781));
    EXPECT_EQ(messageValueToJson(columns.at("patient_height_value")), "70.30000305175781");

    // An edit replies null, not the changed row.
    EXPECT_EQ(succeed(R"({"profileId": 1, "action": "edit", "id": )" + std::to_string(first) +
                      R"(, "v": {"patient_name": "Ravi"}})"),
              MessageValue::null());

    // Both rows share the same date, so with a limit of 1 the larger id, second, comes first in
    // the newest-first order.
    const MessageValue page = succeed(R"({"profileId": 1, "action": "query", "offset": null, "limit": 1})");
    ASSERT_EQ(page.asArray().size(), 1u);
    EXPECT_EQ(page.asArray()[0].asDictionary().at("id"), MessageValue(second));
    // The last row sent back unchanged as the next offset.
    const std::string offset = messageValueToJson(page.asArray()[0]);
    // The query goes on strictly after the (date, id) key of the offset row, which here gives the
    // older row, first.
    const MessageValue next =
        succeed(R"({"profileId": 1, "action": "query", "limit": 1, "offset": )" + offset + "}");
    ASSERT_EQ(next.asArray().size(), 1u);
    // A page row holds only date, id and patient_name, and it already shows the edit to "Ravi".
    EXPECT_EQ(next.asArray()[0],
              MessageValue(MessageValue::Dictionary{{"date", std::int64_t{1700000000000}}, {"id", first}, {"patient_name", "Ravi"}}));

    EXPECT_EQ(succeed(R"({"profileId": 1, "action": "remove", "id": )" + std::to_string(first) + "}"),
              MessageValue::null());
    // Removing an id that no row has is not an error: the reply is the same null.
    EXPECT_EQ(succeed(R"({"profileId": 1, "action": "remove", "id": 999})"), MessageValue::null());
    // Editing a missing id also replies null, without writing anything.
    EXPECT_EQ(succeed(R"({"profileId": 1, "action": "edit", "id": 999, "v": {"notes": "x"}})"), MessageValue::null());
    // Unlike remove and edit, "get" of a removed id fails.
    EXPECT_FALSE(fail(R"({"profileId": 1, "action": "get", "id": )" + std::to_string(first) + "}").empty());
}

TEST_F(PrescriptionsMessagesTest, AnUnknownActionOpensTheDatabaseAndRepliesInvalidAction) {
    // The database is opened before the action is checked, so even an unknown action creates the
    // profile's file.
    EXPECT_EQ(fail(R"({"profileId": 4, "action": "put"})"), "Invalid action.");
    EXPECT_TRUE(fs::exists(file(4)));
    // Action names are matched case by case, so "Query" is not "query".
    EXPECT_EQ(fail(R"({"profileId": 4, "action": "Query", "offset": null, "limit": 5})"), "Invalid action.");
}

TEST_F(PrescriptionsMessagesTest, DeleteStoreDropsTheProfilesDatabaseAndALaterUseStartsEmpty) {
    add(1);
    add(2);
    // delete-store replies null and removes only that profile's file.
    EXPECT_EQ(succeed(R"({"profileId": 1, "action": "delete-store"})"), MessageValue::null());
    EXPECT_FALSE(fs::exists(file(1)));
    EXPECT_EQ(succeed(R"({"profileId": 1, "action": "query", "offset": null, "limit": 20})"), MessageValue::Array{});
    // The new file's ids start again at 1, because the old table is gone with its file.
    EXPECT_EQ(add(1), 1); // ids start again in the new file

    // The other profile is untouched.
    EXPECT_EQ(succeed(R"({"profileId": 2, "action": "query", "offset": null, "limit": 20})").asArray().size(), 1u);

    // Nothing to delete: fails, and opens nothing.
    EXPECT_FALSE(fail(R"({"profileId": 3, "action": "delete-store"})").empty());
    // A failed delete-store for a profile that has no file leaves no file behind.
    EXPECT_FALSE(fs::exists(file(3)));
}

TEST_F(PrescriptionsMessagesTest, EveryBadBodyGetsOneErrorReplyAndWritesNothing) {
    const std::int64_t id = add(1);
    // Each body paired with its exact error. The order of the checks shows: the body must be a
    // dictionary, then profileId (1e19 is beyond the 64-bit range, so it is not an integer), then
    // action, then the keys that action needs. Column names are case-sensitive, "id" is never
    // writable, and an empty "v" is refused.
    const struct {
        std::string body;
        std::string error;
    } failures[] = {
        {"[]", "Expected a dictionary as the message body."},
        {"{}", "Missing key: profileId"},
        {R"({"profileId": 2.5, "action": "query"})", "Expected an integer: profileId"},
        {R"({"profileId": "1", "action": "query"})", "Expected an integer: profileId"},
        {R"({"profileId": 1e19, "action": "query"})", "Expected an integer: profileId"},
        {R"({"profileId": 1})", "Missing key: action"},
        {R"({"profileId": 1, "action": 3})", "Expected a string: action"},
        {R"({"profileId": 1, "action": "query", "limit": 5})", "Missing key: offset"},
        {R"({"profileId": 1, "action": "query", "offset": 5, "limit": 5})", "Expected null or a dictionary: offset"},
        {R"({"profileId": 1, "action": "query", "offset": null})", "Missing key: limit"},
        {R"({"profileId": 1, "action": "query", "offset": null, "limit": 2.5})", "Expected an integer: limit"},
        {R"({"profileId": 1, "action": "query", "offset": {"id": 1}, "limit": 5})",
         R"(The offset needs a whole number under "date".)"},
        {R"({"profileId": 1, "action": "query", "offset": {"date": 1, "id": null}, "limit": 5})",
         R"(The offset needs a whole number under "id".)"},
        {R"({"profileId": 1, "action": "get"})", "Missing key: id"},
        {R"({"profileId": 1, "action": "get", "id": "1"})", "Expected an integer: id"},
        {R"({"profileId": 1, "action": "get", "id": 999})", "There is no prescription with the id 999."},
        {R"({"profileId": 1, "action": "remove", "id": 1.5})", "Expected an integer: id"},
        {R"({"profileId": 1, "action": "add"})", "Missing key: v"},
        {R"({"profileId": 1, "action": "add", "v": null})", "Expected a dictionary: v"},
        {R"({"profileId": 1, "action": "add", "v": {}})", "No column to write."},
        {R"({"profileId": 1, "action": "add", "v": {"id": 5}})", "Not a column of prescriptions: id"},
        {R"({"profileId": 1, "action": "edit", "id": 1, "v": {"Notes": "x"}})", "Not a column of prescriptions: Notes"},
        {R"({"profileId": 1, "action": "edit", "id": 1, "v": {"notes": ["x"]}})",
         "The column notes cannot store an array: it takes a text or a number."},
        {R"({"profileId": 1, "action": "edit", "id": 1, "v": {"patient_gender": {"x": 1}}})",
         "The column patient_gender cannot store a dictionary: it takes a text or a number."},
        {R"({"profileId": 1, "action": "edit", "id": 1, "v": {"date": 1.5}})",
         "The column date cannot store a number with a fraction: it takes a whole number within the 64-bit range."},
        {R"({"profileId": 1, "action": "edit", "id": 1, "v": {"patient_dob": 9223372036854775808}})",
         "The column patient_dob cannot store a number out of range: it takes a whole number within the 64-bit "
         "range."},
        {R"({"profileId": 1, "action": "edit", "id": 1})", "Missing key: v"},
    };
    for (const auto& f : failures) {
        // The body is streamed with each failed expectation, so a mismatch names the case that
        // caused it.
        EXPECT_EQ(fail(f.body), f.error) << f.body;
    }
    // A "v" holding only a date passes the column checks, but the database refuses the missing NOT
    // NULL columns, and its constraint text reaches the reply.
    EXPECT_NE(fail(R"({"profileId": 1, "action": "add", "v": {"date": 1}})").find("NOT NULL constraint failed"),
              std::string::npos);
    // A null for a NOT NULL column is refused by the database rather than by the store's own
    // checks.
    EXPECT_NE(fail(R"({"profileId": 1, "action": "edit", "id": 1, "v": {"notes": null}})").find("NOT NULL"),
              std::string::npos);

    // A limit of -1 returns every row, and exactly one row is left, so none of the failed bodies
    // added a row.
    EXPECT_EQ(succeed(R"({"profileId": 1, "action": "query", "offset": null, "limit": -1})").asArray().size(), 1u);
    // The notes still hold fullV's "n", so none of the failed edits wrote anything.
    EXPECT_EQ(succeed(R"({"profileId": 1, "action": "get", "id": )" + std::to_string(id) + "}")
                  .asDictionary()
                  .at("notes"),
              MessageValue("n"));
    // A body that fails before "action" opens nothing.
    fail(R"({"profileId": 9})");
    // Profile 9's body stopped at the missing action, and no file was created for it.
    EXPECT_FALSE(fs::exists(file(9)));
}

TEST_F(PrescriptionsMessagesTest, AFileThatIsNotADatabaseFailsThatProfileAlone) {
    add(1);
    writeFile(file(2), "not a database, not at all, but long enough to look like a header of one");
    const std::string error = fail(R"({"profileId": 2, "action": "query", "offset": null, "limit": 5})");
    // The database's own "file is not a database" text passes through to the reply.
    EXPECT_NE(error.find("file is not a database"), std::string::npos) << error;
    // The damaged file fails profile 2 alone: profile 1's database still answers.
    EXPECT_EQ(succeed(R"({"profileId": 1, "action": "query", "offset": null, "limit": 5})").asArray().size(), 1u);
    fs::remove(file(2));
    // Once the bad file is gone, profile 2 starts with a fresh, empty database.
    EXPECT_EQ(succeed(R"({"profileId": 2, "action": "query", "offset": null, "limit": 5})"), MessageValue::Array{});
}

TEST_F(PrescriptionsMessagesTest, AFolderWhereTheFileShouldBeFailsClearly) {
    fs::create_directories(file(2));
    const std::string error = fail(R"({"profileId": 2, "action": "query", "offset": null, "limit": 5})");
    // The error names the database file, so the user can find the folder that is in its place.
    EXPECT_NE(error.find("db-prescriptions-2.sqlite"), std::string::npos) << error;
    // The failed open leaves the folder as it was.
    EXPECT_TRUE(fs::is_directory(file(2)));
    // Another profile still works beside the broken one.
    add(1);
}

TEST_F(PrescriptionsMessagesTest, AReadOnlyFolderFailsClearlyAndTheNextMessageWorks) {
    const fs::path folder = Paths::appSupport();
    // Profile 1's database is created while the folder is still writable, so it already exists
    // when the writes below are refused.
    add(1);
    // The tidying of the folder's first use, which would take the modes below back, is done first.
    fileWorker::waitUntilIdle();
    // Sets each folder on the path to owner-all plus read and search for group and others, so only
    // the removal of write below decides what fails.
    for (const fs::path& open : {root(), root() / "data", folder}) {
        fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    // Without owner write on the folder, no new file (database or journal) can be created in it.
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
    {
        const OrdinaryFileAccess asAUser;
        const std::string error = fail(R"({"profileId": 2, "action": "query", "offset": null, "limit": 5})");
        // A new database for profile 2 cannot be created, and SQLite's "unable to open database
        // file" reaches the reply.
        EXPECT_NE(error.find("unable to open database file"), std::string::npos) << error;
        // An open database whose folder refuses its rollback journal: the write fails and keeps nothing.
        EXPECT_FALSE(fail(R"({"profileId": 1, "action": "add", "v": )" + std::string(fullV) + "}").empty());
    }
    // The refused open created no file for profile 2.
    EXPECT_FALSE(fs::exists(file(2)));
    // Gives write back to the owner, so the same messages can now succeed.
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
    // Profile 2 opens normally once the folder is writable again.
    EXPECT_EQ(succeed(R"({"profileId": 2, "action": "query", "offset": null, "limit": 5})"), MessageValue::Array{});
    // Profile 1 still has exactly one row, so the add that failed while the folder was read-only
    // kept nothing.
    EXPECT_EQ(succeed(R"({"profileId": 1, "action": "query", "offset": null, "limit": 5})").asArray().size(), 1u);
}

} // namespace
} // namespace tavelmoor::testing
