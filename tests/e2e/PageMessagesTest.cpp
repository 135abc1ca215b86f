#include "WindowFixture.h"

#include "bridge/MessageHandler.h"
#include "shell/ScriptMessages.h"

#include <sqlite3.h>

namespace tavelmoor::testing {
namespace {

using PageMessagesTest = WindowTest;

std::string settled(WebKitWebView* page, const std::string& post) {
    return WindowTest::run(page, "return await settle(" + post + ")");
}

TEST_F(PageMessagesTest, PreferencesAndTheTermsTypeAnswerThePage) {
    ContentView& view = openWindow();
    const struct {
        const char* post;
        const char* reply;
    } steps[] = {
        {R"(post("GetPref", {key: "doctor"}))", R"({"value":null})"},
        {R"(post("SetPref", {key: "doctor", value: "Dr. Rao"}))", R"({"value":null})"},
        {R"(post("GetPref", {key: "doctor"}))", R"({"value":"Dr. Rao"})"},
        {R"(post("SetPref", {key: "doctor", value: ""}))", R"({"value":null})"},
        {R"(post("GetPref", {key: "doctor"}))", R"({"value":""})"},
        {R"(post("SetPref", {key: "doctor", value: null}))", R"({"value":null})"},
        {R"(post("GetPref", {key: "doctor"}))", R"({"value":null})"},
        {R"(post("SetPref", {key: "doctor", value: "kept", other: [1]}))", R"({"value":null})"},
        {R"(post("SetPref", {key: "doctor"}))", R"({"error":"Missing key: value"})"},
        {R"(post("SetPref", {key: "doctor", value: 3}))", R"({"error":"Expected a string or null: value"})"},
        {R"(post("GetPref", {key: "doctor"}))", R"({"value":"kept"})"},
        {R"(post("GetPref", {key: "doctor", other: 1}))", R"({"error":"Expected a string: other"})"},
        {R"(post("GetPref", ["doctor"]))", R"({"error":"Expected a dictionary as the message body."})"},
        {R"(post("GetPref", undefined))", R"({"error":"Expected a dictionary as the message body."})"},
        {R"(post("GetTermsUrlType", {}))", R"({"value":"default"})"},
        {R"(post("GetTermsUrlType", "not a dictionary"))", R"({"value":"default"})"},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(settled(view.page(), step.post), step.reply) << step.post;
    }
    EXPECT_EQ(Prefs::defaults().stringForKey("doctor"), std::optional<std::string>("kept"));
}

TEST_F(PageMessagesTest, ABodyNestedTooDeeplyFailsItsMessageAndTheProgramGoesOn) {
    ContentView& view = openWindow();
    EXPECT_EQ(run(view.page(), R"(
        let deep = "x";
        for (let i = 0; i < 20000; ++i) deep = [deep];
        return [await settle(post("GetPref", {key: deep})), await settle(post("GetTermsUrlType", {deep})),
                await post("GetPref", {key: "never set"})];)"),
              R"([{"error":"Expected a dictionary as the message body."},{"value":"default"},null])");
}

// Replies with the body it was given, to show what crosses the edge in each direction.
class EchoHandler final : public SynchronousHandler {
protected:
    MessageReply handle(const MessageValue& body) override { return MessageReply::success(body); }
};

TEST_F(PageMessagesTest, ValuesCrossTheEdgeUnchangedBothWays) {
    ContentView& view = openWindow();
    auto appPage = std::make_shared<PageOrigin>();
    appPage->pageCommitted("app://tavelmoor");
    registerScriptMessageHandler(webkit_web_view_get_user_content_manager(view.page()), "Echo",
                                 std::make_shared<EchoHandler>(), appPage);

    EXPECT_EQ(run(view.page(), R"(
        const sent = {yes: true, no: false, height: 70.30000305175781, big: 9007199254740991, negative: -42,
                      whole: 3.0, text: "Ünïcode \u2028 \"quoted\"", nothing: null, list: [1, [2, null]], nested: {a: {}}};
        const back = await post("Echo", sent);
        return [typeof back.yes, back.yes, typeof back.no, back.no, back.height === 70.30000305175781, back.big,
                back.negative, back.whole, back.text === sent.text, back.nothing, JSON.stringify(back.list),
                JSON.stringify(back.nested), typeof await post("Echo", false), await post("Echo", 1.5)];)"),
              R"(["boolean",true,"boolean",false,true,9007199254740991,-42,3,true,null,"[1,[2,null]]","{\"a\":{}}","boolean",1.5])");
}

// The columns that a prescription must have, with the page's values.
constexpr const char* prescriptionColumns = R"({
    doctor_name: "Dr. Rao", doctor_qualification: "MBBS", doctor_address: "12 Hill Road",
    doctor_registration_no: "R-1", doctor_mobile_no: "555", doctor_hospital_name: "City", doctor_other_details: "",
    patient_age: "40", patient_address: "", patient_mobile_no: "", patient_diagnosis: "Flu",
    chief_complaints: "", clinical_features: "", examination: "", investigations: "", advice: "Rest",
    notes: "", anything_else: "", drugs: "[]", flags: 0,
    patient_dob: null, patient_gender: null, patient_height_value: 70.3, patient_height_unit: "cm"})";

TEST_F(PageMessagesTest, PrescriptionsAreKeptAndListedPageByPage) {
    ContentView& view = openWindow();
    EXPECT_EQ(runJson(view.page(), std::string("const v = ") + prescriptionColumns + R"(;
        const store = (body) => post("PrescriptionsStore", {profileId: 7, ...body});
        const ids = [];
        for (const [date, name] of [[1700000000000, "Asha"], [1700000000000, "Bilal"], [1600000000000, "Chen"]]) {
            ids.push(await store({action: "add", v: {...v, date, patient_name: name}}));
        }
        const first = await store({action: "query", offset: null, limit: 2});
        const second = await store({action: "query", offset: first[first.length - 1], limit: 2});
        const row = await store({action: "get", id: ids[0]});
        return {ids, first: first.map((r) => r.patient_name), second: second.map((r) => r.patient_name),
                keys: Object.keys(first[0]).sort(), exact: row.patient_height_value === 70.30000305175781,
                height: row.patient_height_value, dob: row.patient_dob, hasId: "id" in row,
                columns: Object.keys(row).length, flags: row.flags,
                invalid: await settle(store({action: "put"})),
                removed: await store({action: "remove", id: ids[2]})};)"),
              nlohmann::json::parse(R"({"ids":[1,2,3],"first":["Bilal","Asha"],"second":["Chen"],"keys":["date","id","patient_name"],)"
              R"("exact":true,"height":70.30000305175781,"dob":null,"hasId":false,"columns":28,"flags":0,)"
              R"("invalid":{"error":"Invalid action."},"removed":null})"));

    // Failures that have no text of their own still come back as errors, and change nothing.
    for (const char* body : {R"({action: "query", limit: 2})", R"({action: "add", v: {id: 9}})",
                             R"({action: "get", id: 1.5})", R"({action: "get", id: 99})"}) {
        const std::string reply = settled(view.page(), std::string(R"(post("PrescriptionsStore", {profileId: 7, ...)") + body + "})");
        EXPECT_EQ(reply.rfind(R"({"error":)", 0), 0u) << body << " gave " << reply;
    }

    // The rows are in the profile's own database file.
    const std::string file = (root() / "data" / "tavelmoor" / "db-prescriptions-7.sqlite").string();
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << file;
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, sqlite3_close);
    sqlite3_stmt* rawStatement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), "SELECT group_concat(patient_name, ',') FROM (SELECT patient_name FROM prescriptions ORDER BY id)",
                                 -1, &rawStatement, nullptr),
              SQLITE_OK);
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(rawStatement, sqlite3_finalize);
    ASSERT_EQ(sqlite3_step(statement.get()), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0)), "Asha,Bilal");
}

} // namespace
} // namespace tavelmoor::testing
