/*
 * End-to-end tests that drive a real web view through the script message bridge: the page posts
 * named messages and the tests compare each reply, either as a {"value": ...} or {"error": ...}
 * object built by settle, or as the bare value when only post is awaited. They cover preferences
 * and the terms type, the limits and refusals applied while a body is converted, exact round trips
 * through an echo handler, replies still pending when the window closes, handlers that throw, and
 * the prescriptions store down to its SQLite file. Test handlers are registered on the view's user
 * content manager together with a PageOrigin that has committed the app's page. Most tests end
 * with one more plain message to show that the page still answers after the failures before it.
 */
#include "WindowFixture.h"

#include "Choosers.h"

#include "bridge/GetTermsUrlTypeHandler.h"
#include "bridge/MessageJson.h"
#include "bridge/MessageHandler.h"
#include "platform/MainQueue.h"
#include "shell/ScriptMessages.h"

#include <sqlite3.h>

#include <new>

namespace tavelmoor::testing {
namespace {

using PageMessagesTest = WindowTest;

// Wraps a post expression in settle, so a rejection comes back as an {"error": ...} object instead
// of failing the script, and returns the JSON text that WindowTest::run gives.
std::string settled(WebKitWebView* page, const std::string& post) {
    return WindowTest::run(page, "return await settle(" + post + ")");
}

// Each step depends on the ones before it: an empty string is kept as a value distinct from null,
// setting null clears the key, and a SetPref that fails leaves "kept" in place. GetTermsUrlType
// answers "default" even when its body is not a dictionary.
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
    // The post text is streamed with any failure, so the step that broke can be found.
    for (const auto& step : steps) {
        EXPECT_EQ(settled(view.page(), step.post), step.reply) << step.post;
    }
    // Checks that the value the page last set successfully also reached the preferences store on
    // the native side.
    EXPECT_EQ(Prefs::defaults().stringForKey("doctor"), std::optional<std::string>("kept"));
}

// A body nested deeper than the bridge takes never leaves the page (the view's own conversion of one
// 32,000 levels deep ends the page's process); one just inside the limit is answered.
TEST_F(PageMessagesTest, ABodyNestedTooDeeplyFailsAtOnceAndThePageGoesOn) {
    // Inside the {v: ...} body, nested(998) gives 999 containers and is answered, while
    // nested(999) gives 1000 and is refused. The final bare post, which resolves to null, shows
    // that the page still runs.
    ContentView& view = openWindow();
    EXPECT_EQ(run(view.page(), R"(
        const nested = (levels) => { let value = 0; for (let i = 0; i < levels; ++i) value = [value]; return value; };
        return [await settle(post("GetPref", {key: nested(32000)})), await settle(post("GetTermsUrlType", {v: nested(999)})),
                await settle(post("GetTermsUrlType", {v: nested(998)})), await post("GetPref", {key: "never set"})];)"),
              R"([{"error":"The message body is nested too deeply: more than 1000 levels."},)"
              R"({"error":"The message body is nested too deeply: more than 1000 levels."},{"value":"default"},null])");
}

// A body whose conversion would cost out of all proportion to what it holds is refused at once, and one
// whose fault the conversion would hide is refused with the reason; the program goes on.
TEST_F(PageMessagesTest, ABodyOutOfProportionOrNotValidUnicodeFailsWithItsReason) {
    // The nine refusals come in the order of the script's posts, and the bare post at the end adds
    // a null.
    ContentView& view = openWindow();
    const std::string binary = "The message body holds binary data (a typed array, a buffer or a data view), which "
                               "messages do not take: send it as a text or an array.";
    const std::string tooLarge =
        "The message body is too large: more than 100000 values, or more than 64 MiB of text.";
    const std::string notUnicode = "The message body holds a text that is not valid Unicode (a lone UTF-16 surrogate).";
    // The expected replies are built as MessageValues and serialized with messageValueToJson, so
    // the error texts are escaped the same way as the page's output.
    MessageValue::Array expected;
    // Typed array, buffer and data view each give the binary error. 200000 values and a 65 MiB
    // text each give the too-large error. A lone surrogate in a value and in a key each give the
    // Unicode error. A shared object reached twice is not a cycle, so that body passes conversion
    // and fails only on GetPref's own check of "one".
    for (const std::string& error : {binary, binary, binary, tooLarge, tooLarge, notUnicode, notUnicode,
                                     std::string("The message body refers to itself."),
                                     std::string("Expected a string: one")}) {
        expected.emplace_back(MessageValue::Dictionary{{"error", error}});
    }
    expected.emplace_back(MessageValue::null());
    EXPECT_EQ(run(view.page(), R"(
        const bytes = new Uint8Array(8 * 1024 * 1024);
        const self = {key: "k"};
        self.again = [self];
        const shared = {a: 1};
        return [
            await settle(post("PrescriptionsStore", {profileId: 1, action: "add", v: {drugs: bytes}})),
            await settle(post("GetPref", {key: "k", data: bytes.buffer})),
            await settle(post("GetPref", {key: "k", data: [new DataView(new ArrayBuffer(8))]})),
            await settle(post("GetPref", {key: "k", data: new Array(200000).fill(0)})),
            await settle(post("GetPref", {key: "k", data: "x".repeat(65 * 1024 * 1024)})),
            await settle(post("GetPref", {key: "x\ud800"})),
            await settle(post("GetPref", {key: "k", ["\udc00"]: 1})),
            await settle(post("GetPref", self)),
            await settle(post("GetPref", {key: "\ud83d\ude00", one: shared, two: shared})),
            await post("GetPref", {key: "never set"})];)"),
              messageValueToJson(expected));
    // The refused add for profile 1 must not have created that profile's database file.
    EXPECT_FALSE(std::filesystem::exists(PrescriptionsDb::dbPath(1)));

    // A page that goes around the check in its own world meets the same refusals here.
    MessageValue::Array expectedHere;
    // When postMessage is called straight from the handler's prototype, the bridge-side check
    // still refuses size, invalid text and self-reference, with the same texts.
    for (const std::string& error : {tooLarge, notUnicode, std::string("The message body refers to itself.")}) {
        expectedHere.emplace_back(MessageValue::Dictionary{{"error", error}});
    }
    expectedHere.emplace_back(MessageValue::null());
    EXPECT_EQ(run(view.page(), R"(
        const handler = window.webkit.messageHandlers.GetPref;
        const around = (body) => Object.getPrototypeOf(handler).postMessage.call(handler, body);
        const self = {key: "k"};
        self.again = {self};
        return [await settle(around({key: "k", data: new Array(200000).fill(0)})),
                await settle(around({key: "k", data: ["x\udbff"]})),
                await settle(around(self)),
                await around({key: "never set"})];)"),
              messageValueToJson(expectedHere));
}

// Replies with the body it was given, to show what crosses the edge in each direction.
class EchoHandler final : public SynchronousHandler {
protected:
    // Returns the body unchanged as a success, so whatever the page receives is exactly what
    // crossed the bridge both ways.
    MessageReply handle(const MessageValue& body) override { return MessageReply::success(body); }
};

// A body is read once, and what is sent is what was read: a getter that answers otherwise the second
// time changes nothing. What a message cannot carry is refused at once, with the reason; a date goes
// as its ISO text, as JSON writes it.
TEST_F(PageMessagesTest, ABodyIsReadOnceAndWhatNoMessageCarriesIsRefusedAtOnce) {
    // The getter answers "flip" on its first read and a 30000-deep array after that. A reply of
    // {"value": null} together with reads == 1 shows that only the first read was sent.
    ContentView& view = openWindow();
    const std::string notCarried = "send texts, numbers, Booleans, arrays and plain objects.";
    const auto answers = runJson(view.page(), R"(
        let deep = [];
        for (let level = 0; level < 30000; ++level) deep = [deep];
        let reads = 0;
        const changing = {get key() { return ++reads === 1 ? "flip" : deep; }};
        const bitmap = await createImageBitmap(new ImageData(1, 1));
        const answers = {
            changing: await settle(post("GetPref", changing)),
            function: await settle(post("GetPref", {key: "k", f() {}})),
            symbol: await settle(post("GetPref", {key: Symbol("k")})),
            bigint: await settle(post("GetPref", {key: "k", n: 10n})),
            bitmap: await settle(post("GetPref", {key: "k", bitmap})),
            map: await settle(post("GetPref", {key: "k", map: new Map()})),
            date: await settle(post("SetPref", {key: "when", value: new Date(0)})),
        };
        answers.reads = reads;
        answers.dateKept = await post("GetPref", {key: "when"});
        answers.after = await post("GetPref", {key: "never set"});
        return answers;)");
    // "flip" was never set, so GetPref answers null. Had the deep array been read, the reply would
    // have been a depth error.
    EXPECT_EQ(answers["changing"], nlohmann::json::parse(R"({"value": null})"));
    EXPECT_EQ(answers["reads"], 1);
    EXPECT_EQ(answers["function"]["error"], "The message body holds a function, which messages do not carry.");
    EXPECT_EQ(answers["symbol"]["error"], "The message body holds a symbol, which messages do not carry.");
    EXPECT_EQ(answers["bigint"]["error"], "The message body holds a BigInt, which messages do not carry: send it as a text.");
    // For host objects and unsupported built-ins the error names the class, here ImageBitmap and
    // Map, and then lists what messages do take.
    EXPECT_EQ(answers["bitmap"]["error"], "The message body holds a value that messages do not carry (ImageBitmap): " + notCarried);
    EXPECT_EQ(answers["map"]["error"], "The message body holds a value that messages do not carry (Map): " + notCarried);
    EXPECT_EQ(answers["date"], nlohmann::json::parse(R"({"value": null})"));
    // The Date was stored as its ISO text, and GetPref returns that text, not a date.
    EXPECT_EQ(answers["dateKept"], "1970-01-01T00:00:00.000Z");
    EXPECT_TRUE(answers["after"].is_null());
}

// Booleans must come back as booleans rather than 0 or 1, 9007199254740991 (2^53 − 1) and the long
// fraction must come back bit-for-bit, and 3.0 comes back as 3 because a script number has no
// separate integer form.
TEST_F(PageMessagesTest, ValuesCrossTheEdgeUnchangedBothWays) {
    ContentView& view = openWindow();
    // The Echo handler is registered with an origin that has committed the app's URL, in the same
    // way as the other handlers these tests add.
    auto appPage = std::make_shared<PageOrigin>();
    appPage->pageCommitted("app://tavelmoor");
    registerScriptMessageHandler(webkit_web_view_get_user_content_manager(view.page()), "Echo",
                                 std::make_shared<EchoHandler>(), appPage);

    // Returns typeof and equality checks rather than the raw values, so a number standing in for a
    // boolean, or a rounded double, would show up as a mismatch.
    EXPECT_EQ(run(view.page(), R"(
        const sent = {yes: true, no: false, height: 70.30000305175781, big: 9007199254740991, negative: -42,
                      whole: 3.0, text: "Ünïcode \u2028 \"quoted\"", nothing: null, list: [1, [2, null]], nested: {a: {}}};
        const back = await post("Echo", sent);
        return [typeof back.yes, back.yes, typeof back.no, back.no, back.height === 70.30000305175781, back.big,
                back.negative, back.whole, back.text === sent.text, back.nothing, JSON.stringify(back.list),
                JSON.stringify(back.nested), typeof await post("Echo", false), await post("Echo", 1.5)];)"),
              R"(["boolean",true,"boolean",false,true,9007199254740991,-42,3,true,null,"[1,[2,null]]","{\"a\":{}}","boolean",1.5])");

    // A single value as the whole body, and back as the whole reply.
    EXPECT_EQ(run(view.page(), R"(
        const text = "a\u0000b Ünïcode \u2028 \ud83d\ude00";
        const values = [true, false, 0, 42, -9007199254740991, 70.30000305175781, 1e308, "", text, null];
        const back = [];
        for (const value of values) back.push(await post("Echo", value));
        return [back.every((value, index) => Object.is(value, values[index])), back.length,
                await post("Echo", [text]).then((list) => list[0] === text)];)"),
              "[true,10,true]");
}

// Keeps the reply of every message that it gets, for the test to give or drop after the page is gone.
class HoldingHandler final : public MessageHandler {
public:
    // Stores each reply without answering it, which leaves the page's promise pending until the
    // test answers it or drops it.
    void didReceiveScriptMessage(const MessageValue&, Reply reply) override { held.push_back(std::move(reply)); }
    // Filled only on the main thread by message delivery and read by the test's waitUntil
    // predicates.
    std::vector<Reply> held;
};

// Hands its message, with the page's reply, to the asynchronous "GetTermsUrlType" handler and then
// closes the window, all within the message's entry: the body runs, and replies, once the page is gone.
class ClosingHandler final : public MessageHandler {
public:
    // The window is not owned; it is destroyed in didReceiveScriptMessage.
    explicit ClosingHandler(GtkWindow* window) : window_(window) {}
    std::vector<MessageReply> answered;
    bool closed = false;

    // The wrapping Reply captures this, so the handler must outlive the terms handler's answer.
    // The test's shared_ptr keeps it alive.
    void didReceiveScriptMessage(const MessageValue& body, Reply reply) override {
        terms_->didReceiveScriptMessage(body, Reply([this, reply](const MessageReply& answer) {
            // Because closed is set only after the forward call returns, this expectation holds
            // only if the terms handler answers later than its entry, after the window is gone.
            EXPECT_TRUE(closed);
            answered.push_back(answer);
            reply(answer);
        }));
        // Set before the destroy, so the answer, whenever it comes, sees true.
        closed = true;
        gtk_window_destroy(window_);
    }

private:
    GtkWindow* window_;
    std::shared_ptr<MessageHandler> terms_ = std::make_shared<GetTermsUrlTypeHandler>();
};

// The page is left with three things pending: an open file pick and two held replies. Closing the
// window must then answer or drop them without touching the gone page.
TEST_F(PageMessagesTest, RepliesPendingWhenTheWindowClosesReachTheGonePageSafely) {
    ContentView& view = openWindow();
    auto appPage = std::make_shared<PageOrigin>();
    appPage->pageCommitted("app://tavelmoor");
    const auto holding = std::make_shared<HoldingHandler>();
    const auto closing = std::make_shared<ClosingHandler>(windows().front());
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view.page());
    registerScriptMessageHandler(manager, "Hold", holding, appPage);
    registerScriptMessageHandler(manager, "Close", closing, appPage);

    // A pick open in the importer, and two replies held; then the window closes.
    run(view.page(), R"(post("PickFile", {mimeType: "image/*"}); post("Hold", {}); post("Hold", {}); return null;)");
    // Both held replies and the shown chooser must exist before closing. Otherwise the close could
    // run before they are pending, and the test would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return holding->held.size() == 2 && shownFileChooser() != nullptr; }));
    // Posts without a completion callback, because the page is destroyed while the script runs and
    // run would wait for a result that never comes.
    webkit_web_view_evaluate_javascript(view.page(), R"(window.webkit.messageHandlers.Close.postMessage({});)", -1,
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(waitUntil([&] { return windows().empty() && !closing->answered.empty(); }));
    EXPECT_EQ(closing->answered.size(), 1u);
    // The forwarded terms message was still answered with "default" once the page was gone.
    EXPECT_EQ(closing->answered.front().value(), std::optional<MessageValue>("default"));
    // Closing the window also took away the file chooser that PickFile had opened.
    EXPECT_EQ(shownFileChooser(), nullptr);

    // One held reply given to the page that is gone, the other dropped unanswered.
    holding->held.front()(MessageReply::success("after the page"));
    holding->held.clear();
    // A predicate that never holds, so the main loop runs the whole 300 ms and any late work from
    // the two replies happens inside this test.
    waitUntil([] { return false; }, 300ms);
}

// Throws std::bad_alloc where its name says instead of answering as it should; keeps the replies that
// it holds on to.
class ThrowingHandler final : public MessageHandler {
public:
    // inTheEntry throws at once, afterKeepingTheReply throws after storing a copy of the reply,
    // afterReplying throws after a successful answer, and inItsContinuation returns normally and
    // throws later from the main queue.
    enum class When { inTheEntry, afterKeepingTheReply, afterReplying, inItsContinuation };
    explicit ThrowingHandler(When when) : when_(when) {}
    std::vector<Reply> kept;

    // The first three cases leave the switch and reach the single throw at the end, while the
    // continuation case returns before it.
    void didReceiveScriptMessage(const MessageValue&, Reply reply) override {
        switch (when_) {
        case When::inTheEntry:
            break;
        case When::afterKeepingTheReply:
            kept.push_back(reply);
            break;
        case When::afterReplying:
            reply(MessageReply::success("answered"));
            break;
        case When::inItsContinuation:
            // The continuation holds the reply, and throws before it answers.
            mainQueue::post([reply] {
                if (!reply.delivered()) {
                    throw std::bad_alloc();
                }
            });
            return;
        }
        // Reached by inTheEntry, afterKeepingTheReply and afterReplying.
        throw std::bad_alloc();
    }

private:
    When when_;
};

// Each throwing handler gives the page exactly one outcome: a throw before any answer fails the
// message, a throw after a reply keeps that reply, and a throw in the continuation ends as a
// dropped message. The second InTheEntry post and the GetPref at the end show that the bridge and
// page still work.
TEST_F(PageMessagesTest, AHandlerThatThrowsFailsItsMessageOnceAndThePageGoesOn) {
    ContentView& view = openWindow();
    auto appPage = std::make_shared<PageOrigin>();
    appPage->pageCommitted("app://tavelmoor");
    using When = ThrowingHandler::When;
    // Kept as a named pointer so the test can inspect and call the reply it stored.
    const auto keeping = std::make_shared<ThrowingHandler>(When::afterKeepingTheReply);
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view.page());
    registerScriptMessageHandler(manager, "InTheEntry", std::make_shared<ThrowingHandler>(When::inTheEntry), appPage);
    registerScriptMessageHandler(manager, "AfterKeeping", keeping, appPage);
    registerScriptMessageHandler(manager, "AfterReplying", std::make_shared<ThrowingHandler>(When::afterReplying),
                                 appPage);
    registerScriptMessageHandler(manager, "InItsContinuation",
                                 std::make_shared<ThrowingHandler>(When::inItsContinuation), appPage);

    EXPECT_EQ(run(view.page(), R"(
        return [await settle(post("InTheEntry", {})), await settle(post("AfterKeeping", {})),
                await settle(post("AfterReplying", {})), await settle(post("InItsContinuation", {})),
                await settle(post("InTheEntry", {})), await post("GetPref", {key: "never set"})];)"),
              R"([{"error":"The message failed."},{"error":"The message failed."},{"value":"answered"},)"
              R"({"error":"The message was dropped without an answer."},{"error":"The message failed."},null])");

    // The reply that the handler kept was the one given: a later answer through it reaches the page no
    // more, and the page goes on.
    ASSERT_EQ(keeping->kept.size(), 1u);
    // The failure was delivered through the same reply that the handler stored, so the stored copy
    // reports it as delivered.
    EXPECT_TRUE(keeping->kept.front().delivered());
    // A second answer through a reply that was already delivered must not reach the page or
    // disturb it. The next message checks this.
    keeping->kept.front()(MessageReply::success("too late"));
    EXPECT_EQ(settled(view.page(), R"(post("GetTermsUrlType", {}))"), R"({"value":"default"})");
}

// The columns that a prescription must have, with the page's values.
constexpr const char* prescriptionColumns = R"({
    doctor_name: "Dr. Rao", doctor_qualification: "MBBS", doctor_address: "12 Hill Road",
    doctor_registration_no: "R-1", doctor_mobile_no: "555", doctor_hospital_name: "City", doctor_other_details: "",
    patient_age: "40", patient_address: "", patient_mobile_no: "", patient_diagnosis: "Flu",
    chief_complaints: "", clinical_features: "", examination: "", investigations: "", advice: "Rest",
    notes: "", anything_else: "", drugs: "[]", flags: 0,
    patient_dob: null, patient_gender: null, patient_height_value: 70.3, patient_height_unit: "cm"})";

// Three rows are added for profile 7 and receive ids 1, 2 and 3. Queries list the newest date
// first, and Bilal comes before Asha on the same date. The second page starts from the last row of
// the first page, passed as the offset. Query rows carry only date, id and patient_name, while get
// returns 28 columns without the id.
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
        // The four bodies are: a query with no offset, an add with nothing but an id, a get with a
        // fractional id, and a get for an id that does not exist. Each must be rejected.
        const std::string reply = settled(view.page(), std::string(R"(post("PrescriptionsStore", {profileId: 7, ...)") + body + "})");
        // rfind with position 0 succeeds only at the start, so this checks that the reply begins
        // with an error object.
        EXPECT_EQ(reply.rfind(R"({"error":)", 0), 0u) << body << " gave " << reply;
    }

    // The rows are in the profile's own database file.
    const std::string file = (root() / "data" / "tavelmoor" / "db-prescriptions-7.sqlite").string();
    sqlite3* raw = nullptr;
    // Opened read-only so that the check cannot change the store it inspects.
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << file;
    // Owning the handle closes the database even when a later ASSERT returns early.
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, sqlite3_close);
    sqlite3_stmt* rawStatement = nullptr;
    // Names in id order: Chen was removed, and the failed add of {id: 9} stored nothing, so only
    // "Asha,Bilal" remains.
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), "SELECT group_concat(patient_name, ',') FROM (SELECT patient_name FROM prescriptions ORDER BY id)",
                                 -1, &rawStatement, nullptr),
              SQLITE_OK);
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(rawStatement, sqlite3_finalize);
    ASSERT_EQ(sqlite3_step(statement.get()), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0)), "Asha,Bilal");
}

} // namespace
} // namespace tavelmoor::testing
