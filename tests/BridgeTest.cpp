/*
 * Tests the message bridge in three layers: Reply, which delivers exactly one reply per message;
 * BodyReader, which reads typed keys from a message body and fails with fixed texts; and the
 * handler table that makeHandlers builds over a Context. The preference tests post messages
 * through a HandlerTable and turn the main loop with postAndWait or loopUntil until the replies
 * arrive. Some tests hold the preferences file's lock, from a thread or through LockHeldElsewhere.
 * They show that writes wait or fail on the file worker, that the main loop keeps turning, that
 * reads still answer, and that replies keep the order in which the pages sent their messages.
 */
#include "LockHeldElsewhere.h"
#include "TestEnvironment.h"

#include "bridge/BodyReader.h"
#include "bridge/Handlers.h"
#include "bridge/MessageJson.h"
#include "platform/Failure.h"
#include "platform/FileDescriptor.h"

#include <fcntl.h>
#include <sys/file.h>

#include <chrono>
#include <future>
#include <thread>

namespace tavelmoor::testing {
namespace {

using Dictionary = MessageValue::Dictionary;

// Shorthand so that bodies can be written as JSON literals.
MessageValue json(const char* text) {
    return messageValueFromJson(text);
}

// The copy shares the original's delivery state: once reply delivers the success 1, copy reports
// delivered and its failure is discarded, so seen holds one entry.
TEST(ReplyTest, TheFirstCallDeliversLaterCallsDoNothing) {
    std::vector<MessageReply> seen;
    {
        Reply reply([&](const MessageReply& r) { seen.push_back(r); });
        Reply copy = reply;
        reply(MessageReply::success(1));
        copy(MessageReply::failure("late"));
        EXPECT_TRUE(copy.delivered());
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].value(), std::optional<MessageValue>(1));
    EXPECT_EQ(seen[0].error(), std::nullopt);
}

// Neither holder is called; the checks come after the block, so the single error reply carrying
// Reply::droppedText is delivered by the time both copies are destroyed.
TEST(ReplyTest, AReplyDroppedUncalledDeliversAnError) {
    std::vector<MessageReply> seen;
    {
        Reply reply([&](const MessageReply& r) { seen.push_back(r); });
        Reply copy = reply;
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].value(), std::nullopt);
    EXPECT_EQ(seen[0].error(), std::optional<std::string>(Reply::droppedText));
}

// The default-constructed MessageValue inside the array must come back as an explicit null, so a
// successful value holds no absent part anywhere.
TEST(ReplyTest, SuccessNeverCarriesAnAbsentValue) {
    const MessageReply reply = MessageReply::success(MessageValue::Array{MessageValue()});
    EXPECT_EQ(reply.value(), std::optional<MessageValue>(MessageValue::Array{MessageValue::null()}));
}

TEST(BodyReaderTest, ReadsEachKindAndNamesTheKeyOnFailure) {
    // "d" is 4.0 and reads as the integer 4, while "f" (4.5) fails; "huge" (1e19) is above the
    // int64 limit of about 9.22e18, so it fails as not an integer.
    const MessageValue body = json(R"({"s": "x", "i": 3, "d": 4.0, "f": 4.5, "o": {}, "n": null, "b": true,
                                       "huge": 1e19})");
    const BodyReader reader(body);
    EXPECT_EQ(reader.string("s"), "x");
    EXPECT_EQ(reader.int64("i"), 3);
    EXPECT_EQ(reader.int64("d"), 4); // a whole number written as a double
    EXPECT_TRUE(reader.dictionary("o").empty());
    EXPECT_EQ(reader.optionalString("n"), std::nullopt);
    EXPECT_EQ(reader.optionalString("s"), std::optional<std::string>("x"));

    // Each entry pairs a read with the exact text its Failure must carry; the ADD_FAILURE line
    // catches a read that returns without throwing.
    const struct {
        std::function<void()> read;
        const char* text;
    } failures[] = {
        {[&] { reader.string("missing"); }, "Missing key: missing"},
        {[&] { reader.string("i"); }, "Expected a string: i"},
        {[&] { reader.int64("f"); }, "Expected an integer: f"},
        {[&] { reader.int64("huge"); }, "Expected an integer: huge"},
        {[&] { reader.int64("b"); }, "Expected an integer: b"},
        {[&] { reader.dictionary("s"); }, "Expected a dictionary: s"},
        {[&] { reader.optionalString("b"); }, "Expected a string or null: b"},
    };
    for (const auto& f : failures) {
        try {
            f.read();
            ADD_FAILURE() << "no failure for " << f.text;
        } catch (const Failure& failure) {
            EXPECT_STREQ(failure.what(), f.text);
        }
    }
    // Arrays, strings, numbers and null are refused when the reader is constructed, before any key
    // is read.
    for (const char* notADictionary : {"[]", "\"body\"", "3", "null"}) {
        const MessageValue notABody = json(notADictionary);
        EXPECT_THROW(BodyReader{notABody}, Failure) << notADictionary;
    }
}

// Each test gets a fresh Context and its own handler table; post waits for the message and returns
// the reply that theReply takes from the result.
class PreferenceMessagesTest : public TestEnvironment {
protected:
    std::shared_ptr<Context> context = std::make_shared<Context>();
    HandlerTable handlers = makeHandlers(context);

    MessageReply post(const std::string& name, const MessageValue& body) {
        SCOPED_TRACE(name);
        return theReply(postAndWait(handlers, name, body));
    }

    std::optional<MessageValue> getPref(const char* key) {
        return post("GetPref", Dictionary{{"key", key}}).value();
    }
};

// An empty string is kept as a value distinct from null, and writing null makes the key read as
// null again, the same as a key that was never set.
TEST_F(PreferenceMessagesTest, SetThenGet) {
    EXPECT_EQ(getPref("theme"), std::optional<MessageValue>(MessageValue::null()));

    EXPECT_EQ(post("SetPref", json(R"({"key": "theme", "value": "dark"})")).value(),
              std::optional<MessageValue>(MessageValue::null()));
    EXPECT_EQ(getPref("theme"), std::optional<MessageValue>("dark"));

    post("SetPref", json(R"({"key": "theme", "value": ""})"));
    EXPECT_EQ(getPref("theme"), std::optional<MessageValue>(""));

    post("SetPref", json(R"({"key": "theme", "value": null})"));
    EXPECT_EQ(getPref("theme"), std::optional<MessageValue>(MessageValue::null()));

    // Keys that are not read may hold anything.
    EXPECT_EQ(post("SetPref", json(R"({"key": "k", "value": "v", "extra": [1, {"x": null}]})")).error(),
              std::nullopt);
}

// A handler table built over a separate Context still reads the value, so the stored preferences
// are shared beyond one page's Context.
TEST_F(PreferenceMessagesTest, ASecondPageReadsWhatTheFirstWrote) {
    post("SetPref", json(R"({"key": "shared", "value": "yes"})"));
    const HandlerTable otherPage = makeHandlers(std::make_shared<Context>());
    const auto posted = postAndWait(otherPage, "GetPref", Dictionary{{"key", "shared"}});
    ASSERT_EQ(posted.replies.size(), 1u);
    EXPECT_EQ(posted.replies[0].value(), std::optional<MessageValue>("yes"));
}

// Every case must give no value and exactly the listed error. The "other": 1 case shows GetPref
// reads each key of its body as a string, unlike SetPref, whose extra keys may hold anything. The
// last check proves no failed SetPref changed "kept".
TEST_F(PreferenceMessagesTest, EveryBadBodyGetsOneErrorAndWritesNothing) {
    post("SetPref", json(R"({"key": "kept", "value": "before"})"));

    const struct {
        const char* message;
        const char* body;
        const char* error;
    } failures[] = {
        {"GetPref", "[]", "Expected a dictionary as the message body."},
        {"GetPref", "\"kept\"", "Expected a dictionary as the message body."},
        {"GetPref", "{}", "Missing key: key"},
        {"GetPref", R"({"key": 3})", "Expected a string: key"},
        {"GetPref", R"({"key": "kept", "other": 1})", "Expected a string: other"},
        {"GetPref", R"({"key": null})", "Expected a string: key"},
        {"SetPref", "[\"kept\", \"after\"]", "Expected a dictionary as the message body."},
        {"SetPref", R"({"value": "after"})", "Missing key: key"},
        {"SetPref", R"({"key": 1, "value": "after"})", "Expected a string: key"},
        {"SetPref", R"({"key": "kept"})", "Missing key: value"},
        {"SetPref", R"({"key": "kept", "value": 5})", "Expected a string or null: value"},
        {"SetPref", R"({"key": "kept", "value": true})", "Expected a string or null: value"},
        {"SetPref", R"({"key": "kept", "value": ["after"]})", "Expected a string or null: value"},
        {"NoSuchMessage", "{}", "No handler for the message NoSuchMessage."},
    };
    for (const auto& f : failures) {
        const MessageReply reply = post(f.message, json(f.body));
        EXPECT_EQ(reply.value(), std::nullopt) << f.message << " " << f.body;
        EXPECT_EQ(reply.error(), std::optional<std::string>(f.error)) << f.message << " " << f.body;
    }
    EXPECT_EQ(getPref("kept"), std::optional<MessageValue>("before"));
}

// A directory in place of the lock file makes the lock impossible to take, so the write must end
// in an error reply and leave the stored value as it was.
TEST_F(PreferenceMessagesTest, AFailedWriteIsAnErrorReplyNotASuccess) {
    post("SetPref", json(R"({"key": "kept", "value": "before"})"));
    // A folder where the lock of the file should be: no write can take it.
    const auto lock = root() / "config" / "tavelmoor" / "preferences.json.lock";
    std::filesystem::remove(lock);
    std::filesystem::create_directory(lock);
    const MessageReply reply = post("SetPref", json(R"({"key": "kept", "value": "after"})"));
    EXPECT_EQ(reply.value(), std::nullopt);
    EXPECT_TRUE(reply.error().has_value());
    EXPECT_EQ(getPref("kept"), std::optional<MessageValue>("before"));
}

// A page waits on each reply: the body of an asynchronous message runs in the loop's next turn, ahead
// of work that was already waiting there, yet never within its entry.
TEST_F(PreferenceMessagesTest, AnAsynchronousReplyComesInTheNextTurnAheadOfWaitingWork) {
    // The waiting work is queued before the message is posted. The empty order right after the
    // post shows there is no reply within the entry. One non-blocking iteration of the default
    // context runs only the reply; drain then runs the waiting work.
    std::vector<std::string> order;
    mainQueue::post([&] { order.push_back("waiting work"); });
    handlers.post("GetTermsUrlType", json("{}"), [&](const MessageReply&) { order.push_back("reply"); });
    EXPECT_TRUE(order.empty());
    g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(order, std::vector<std::string>{"reply"});
    mainQueue::drain();
    EXPECT_EQ(order, (std::vector<std::string>{"reply", "waiting work"}));
}

// The store is read and written on the file worker, in the order the pages sent their messages: while
// a large write waits for the file (its lock, held here as another process would hold it), the main
// loop goes on turning and the later messages wait their turn; then each gets its one reply, each read
// seeing the writes sent before it.
TEST_F(PreferenceMessagesTest, TheMainLoopTurnsWhileAWriteWaitsAndTheOrderHolds) {
    // 16 << 20 bytes is 16 MiB of 'x', a write large enough to take time on the worker.
    post("SetPref", json(R"({"key": "note", "value": "small"})"));
    const std::string large(16 << 20, 'x');

    std::promise<void> release;
    std::promise<void> held;
    // The thread opens the lock file read-only, takes an exclusive flock, signals held, and then
    // waits up to 30 seconds for release.
    std::thread otherProcess([&, released = release.get_future()] {
        const FileDescriptor lock(
            ::open((root() / "config" / "tavelmoor" / "preferences.json.lock").c_str(), O_RDONLY | O_CLOEXEC));
        ::flock(lock.get(), LOCK_EX);
        held.set_value();
        // Only a main loop that stands still on the write waits this long.
        released.wait_for(std::chrono::seconds(30));
    });
    // Sending only after the lock is held guarantees that the first write blocks on it.
    held.get_future().wait();

    std::vector<MessageReply> replies;
    const auto send = [&](const HandlerTable& page, const char* name, const MessageValue& body) {
        page.post(name, body, [&](const MessageReply& reply) { replies.push_back(reply); });
    };
    const HandlerTable otherPage = makeHandlers(std::make_shared<Context>());
    // Four messages alternate between the two pages: write large, read, write null, read. The
    // expected replies are null for each SetPref success, large for the first read, and null for
    // the second read, which sees the null write sent before it.
    send(handlers, "SetPref", Dictionary{{"key", "note"}, {"value", large}});
    send(otherPage, "GetPref", Dictionary{{"key", "note"}});
    send(handlers, "SetPref", Dictionary{{"key", "note"}, {"value", MessageValue::null()}});
    send(otherPage, "GetPref", Dictionary{{"key", "note"}});
    bool turned = false;
    // The posted flag is set only if the main loop turns while the write is blocked. Replies stay
    // empty because the later messages wait behind that write on the worker.
    mainQueue::post([&] { turned = true; });
    ASSERT_TRUE(loopUntil([&] { return turned; }));
    EXPECT_TRUE(replies.empty());
    // After release the thread returns and is joined, and the write waiting on its lock can go
    // ahead.
    release.set_value();
    otherProcess.join();

    ASSERT_TRUE(loopUntil([&] { return replies.size() == 4; }));
    const MessageValue null = MessageValue::null();
    const std::optional<MessageValue> expected[] = {null, MessageValue(large), null, null};
    for (std::size_t i = 0; i < replies.size(); ++i) {
        EXPECT_EQ(replies[i].error(), std::nullopt) << i;
        EXPECT_TRUE(replies[i].value() == expected[i]) << i;
    }
}

// Another process that holds the lock and does not let go (a second start stopped at a terminal):
// each write fails after the bounded wait with its reason, and the messages behind it get their turn;
// reads need no lock and answer meanwhile. Once it lets go, a write that waits for it goes ahead.
TEST_F(PreferenceMessagesTest, ALockHeldElsewhereFailsWritesAfterTheBoundedWaitAndHoldsNoRead) {
    post("SetPref", json(R"({"key": "kept", "value": "before"})"));
    LockHeldElsewhere otherProcess(root() / "config" / "tavelmoor" / "preferences.json.lock");

    // Both a value write and a null write must fail after the bounded wait, with an error
    // containing the locked-file reason.
    for (const char* body : {R"({"key": "kept", "value": "after"})", R"({"key": "kept", "value": null})"}) {
        const MessageReply refused = post("SetPref", json(body));
        EXPECT_EQ(refused.value(), std::nullopt) << body;
        EXPECT_NE(refused.error().value_or("").find("The preferences file is locked by another process"),
                  std::string::npos)
            << refused.error().value_or("a success");
    }
    // Reads still answer while the lock is held elsewhere: the old value, and null for a key never
    // set.
    EXPECT_EQ(getPref("kept"), std::optional<MessageValue>("before"));
    EXPECT_EQ(getPref("never set"), std::optional<MessageValue>(MessageValue::null()));

    // This write is posted before letGo, so it is already waiting when the lock is released, and
    // it must then succeed.
    std::optional<MessageReply> waited;
    handlers.post("SetPref", json(R"({"key": "kept", "value": "after"})"),
                  [&](const MessageReply& reply) { waited = reply; });
    otherProcess.letGo();
    ASSERT_TRUE(loopUntil([&] { return waited.has_value(); }));
    EXPECT_EQ(waited->error(), std::nullopt);
    EXPECT_EQ(getPref("kept"), std::optional<MessageValue>("after"));
}

TEST_F(PreferenceMessagesTest, TermsUrlTypeRepliesDefaultAfterTheEntryWhateverTheBody) {
    // The bodies include an array, a default MessageValue and a string; each still gets one
    // "default" reply, never within the entry.
    for (const MessageValue& body : {json("{}"), json("[1]"), MessageValue(), json("\"x\"")}) {
        const PostedMessage posted = postAndWait(handlers, "GetTermsUrlType", body);
        EXPECT_FALSE(posted.repliedWithinEntry);
        ASSERT_EQ(posted.replies.size(), 1u);
        EXPECT_EQ(posted.replies[0].value(), std::optional<MessageValue>("default"));
    }
}

// The store is read and written on the file worker: the reply comes after the entry, unless the body
// is refused.
TEST_F(PreferenceMessagesTest, PreferenceMessagesReplyAfterTheEntryBadBodiesWithin) {
    // Valid bodies go to the file worker and reply later; bodies that the reader refuses are
    // answered during the post itself.
    EXPECT_FALSE(postAndWait(handlers, "GetPref", Dictionary{{"key", "k"}}).repliedWithinEntry);
    EXPECT_FALSE(postAndWait(handlers, "SetPref", json(R"({"key": "k", "value": null})")).repliedWithinEntry);
    EXPECT_TRUE(postAndWait(handlers, "GetPref", json("{}")).repliedWithinEntry);
    EXPECT_TRUE(postAndWait(handlers, "SetPref", json(R"({"key": "k"})")).repliedWithinEntry);
}

TEST_F(PreferenceMessagesTest, HandlersAreRegisteredInOrder) {
    std::vector<std::string> names;
    // entries() yields the names in the order they were registered; all nine are checked in that
    // order.
    for (const auto& [name, handler] : handlers.entries()) {
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"GetPref", "SetPref", "ProfilesStore", "SuggestionsStore",
                                               "PrescriptionsStore", "Directory", "PickFile", "FileActions",
                                               "GetTermsUrlType"}));
}

} // namespace
} // namespace tavelmoor::testing
