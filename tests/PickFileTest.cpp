#include "TestEnvironment.h"

#include "AnswerFiles.h"
#include "SchemeAnswers.h"

#include "bridge/Handlers.h"
#include "bridge/MessageJson.h"
#include "bridge/PickFileHandler.h"
#include "scheme/FileBody.h"

namespace tavelmoor::testing {
namespace {

namespace fs = std::filesystem;
using Dictionary = MessageValue::Dictionary;

const std::optional<MessageValue> nullValue{MessageValue::null()};

// The window's side of a pick, played by the test: it keeps what the handler hands over, and the test
// ends the pick as the user would.
struct PickerStandIn {
    std::vector<std::string> mimeTypes;
    Context::PickCompletion onCompletion;
    Context::PickCancellation onCancellation;

    void install(Context& context) {
        context.pickFile = [this](const std::string& mimeType, Context::PickCompletion completion,
                                  Context::PickCancellation cancellation) {
            mimeTypes.push_back(mimeType);
            onCompletion = std::move(completion);
            onCancellation = std::move(cancellation);
        };
    }

    // Lets the callbacks go, as a window that closes with the pick open.
    void drop() {
        onCompletion = nullptr;
        onCancellation = nullptr;
    }
};

class PickFileTest : public TestEnvironment {
protected:
    void SetUp() override {
        TestEnvironment::SetUp();
        picker.install(*context);
        picked = root() / "Pictures" / "chest.png";
        fs::create_directories(picked.parent_path());
        writeFile(picked, "chest x-ray bytes");
        pickedUrl = "file://" + picked.string();
    }

    // Posts "PickFile"; the replies keep coming in after the call, as the pick ends.
    std::shared_ptr<PostedMessage> pick(const MessageValue& body) {
        auto posted = std::make_shared<PostedMessage>();
        handlers.post("PickFile", body, [posted](const MessageReply& reply) { posted->replies.push_back(reply); });
        posted->repliedWithinEntry = !posted->replies.empty();
        mainQueue::drain();
        return posted;
    }

    static SchemeAnswer readThroughUrlHost(const std::string& fileUrl) {
        return answerOf(SchemeRequest{"app://url?url=" + fileUrl, "GET", std::nullopt});
    }

    static int statusOf(const SchemeAnswer& answer) {
        const auto* status = std::get_if<SchemeAnswer::StatusForm>(&answer.response);
        return status != nullptr ? status->statusCode : 0;
    }

    std::shared_ptr<Context> context = std::make_shared<Context>();
    HandlerTable handlers = makeHandlers(context);
    PickerStandIn picker;
    fs::path picked;
    std::string pickedUrl;
};

TEST_F(PickFileTest, APickedFileIsRepliedLaterAndReadOnceThroughTheUrlHost) {
    const auto posted = pick(Dictionary{{"mimeType", "image/*"}});
    EXPECT_FALSE(posted->repliedWithinEntry);
    EXPECT_TRUE(posted->replies.empty());
    EXPECT_EQ(picker.mimeTypes, std::vector<std::string>{"image/*"});
    EXPECT_EQ(statusOf(readThroughUrlHost(pickedUrl)), 403); // not picked yet

    picker.onCompletion({{pickedUrl}, std::nullopt});
    ASSERT_EQ(posted->replies.size(), 1u);
    EXPECT_EQ(posted->replies[0].value(), std::optional<MessageValue>(pickedUrl));
    EXPECT_EQ(posted->replies[0].error(), std::nullopt);

    EXPECT_EQ(readThroughUrlHost(pickedUrl).body, "chest x-ray bytes");
    EXPECT_EQ(statusOf(readThroughUrlHost(pickedUrl)), 403);

    // The pick's one reply is given; the other end changes nothing.
    picker.onCancellation();
    EXPECT_EQ(posted->replies.size(), 1u);

    // Each pick grants its own read, also of a file picked before; the MIME type goes as it came.
    for (const char* mimeType : {"application/pdf", "text/plain"}) {
        const auto again = pick(Dictionary{{"mimeType", mimeType}});
        picker.onCompletion({{pickedUrl}, std::nullopt});
        EXPECT_EQ(again->replies.at(0).value(), std::optional<MessageValue>(pickedUrl));
    }
    EXPECT_EQ(picker.mimeTypes, (std::vector<std::string>{"image/*", "application/pdf", "text/plain"}));
    EXPECT_EQ(statusOf(readThroughUrlHost(pickedUrl)), 200);
    EXPECT_EQ(statusOf(readThroughUrlHost(pickedUrl)), 200);
    EXPECT_EQ(statusOf(readThroughUrlHost(pickedUrl)), 403);
}

// A picked file over what an answer holds in memory goes to the page as the open file, read as the
// page takes it: whole and byte-exact, at the size and the limit alike, and the pick still grants one
// read.
TEST_F(PickFileTest, ALargePickedFileIsAnsweredWithTheOpenFile) {
    const auto limit = static_cast<std::size_t>(largestBodyInMemory);
    for (const std::size_t size : {limit, limit + 1, (std::size_t{5} << 20) + 17}) {
        SCOPED_TRACE(size);
        const std::string bytes = patternBytes(size);
        writeFile(picked, bytes);
        pick(Dictionary{{"mimeType", "image/*"}});
        picker.onCompletion({{pickedUrl}, std::nullopt});
        {
            const SchemeAnswer answer = readThroughUrlHost(pickedUrl);
            EXPECT_EQ(statusOf(answer), 200);
            const bool streamed = size > limit;
            EXPECT_EQ(answer.bodyFile.has_value(), streamed);
            EXPECT_EQ(answer.body.has_value(), !streamed);
            EXPECT_TRUE(bytesOf(answer) == bytes);
            EXPECT_EQ(std::get<SchemeAnswer::StatusForm>(answer.response).headerFields.at("Content-Length"),
                      std::to_string(size));
            EXPECT_EQ(descriptorsOpenOn(picked), streamed ? 1 : 0);
        }
        EXPECT_EQ(descriptorsOpenOn(picked), 0);
        EXPECT_EQ(statusOf(readThroughUrlHost(pickedUrl)), 403);
    }
}

TEST_F(PickFileTest, CancelledOrFailedPicksReplyNullAndGrantNothing) {
    const struct {
        const char* name;
        std::function<void(PickerStandIn&, const std::string&)> end;
    } cases[] = {
        {"cancelled", [](PickerStandIn& p, const std::string&) { p.onCancellation(); }},
        {"failed", [](PickerStandIn& p, const std::string& url) { p.onCompletion({{url}, "The file is gone."}); }},
        {"not a local file", [](PickerStandIn& p, const std::string&) {
             p.onCompletion({{"https://example.org/chest.png"}, std::nullopt});
         }},
    };
    for (const auto& c : cases) {
        const auto posted = pick(Dictionary{{"mimeType", "image/*"}});
        EXPECT_TRUE(posted->replies.empty()) << c.name;
        c.end(picker, pickedUrl);
        ASSERT_EQ(posted->replies.size(), 1u) << c.name;
        EXPECT_EQ(posted->replies[0].value(), nullValue) << c.name;
        EXPECT_EQ(posted->replies[0].error(), std::nullopt) << c.name;
        EXPECT_EQ(statusOf(readThroughUrlHost(pickedUrl)), 403) << c.name;
    }
}

TEST_F(PickFileTest, APickThatEndsWithoutAFileFails) {
    const auto empty = pick(Dictionary{{"mimeType", "image/*"}});
    picker.onCompletion({{}, std::nullopt});
    ASSERT_EQ(empty->replies.size(), 1u);
    EXPECT_EQ(empty->replies[0].value(), std::nullopt);
    EXPECT_EQ(empty->replies[0].error(), std::optional<std::string>("The pick ended without a file."));

    // A window that lets its pick go unanswered still leaves the message one answer.
    const auto dropped = pick(Dictionary{{"mimeType", "image/*"}});
    picker.drop();
    ASSERT_EQ(dropped->replies.size(), 1u);
    EXPECT_EQ(dropped->replies[0].error(), std::optional<std::string>(Reply::droppedText));
}

TEST_F(PickFileTest, BadBodiesAndUnknownTypesFailWithoutAPick) {
    const struct {
        const char* body;
        const char* error;
    } cases[] = {
        {R"({})", "Missing key: mimeType"},
        {R"({"mimeType": null})", "Expected a string: mimeType"},
        {R"({"mimeType": ["image/*"]})", "Expected a string: mimeType"},
        {R"("image/*")", "Expected a dictionary as the message body."},
        {R"({"mimeType": "no/such-type"})", "No file type is known for the MIME type: no/such-type"},
        {R"({"mimeType": ""})", "No file type is known for the MIME type: "},
        {R"({"mimeType": "IMAGE/*"})", "No file type is known for the MIME type: IMAGE/*"},
    };
    for (const auto& c : cases) {
        const auto posted = pick(messageValueFromJson(c.body));
        EXPECT_TRUE(posted->repliedWithinEntry) << c.body;
        ASSERT_EQ(posted->replies.size(), 1u) << c.body;
        EXPECT_EQ(posted->replies[0].value(), std::nullopt) << c.body;
        EXPECT_EQ(posted->replies[0].error(), std::optional<std::string>(c.error)) << c.body;
    }
    EXPECT_TRUE(picker.mimeTypes.empty());
}

// Before the view is on screen the Context answers a pick as cancelled; after the window is gone
// there is no Context to ask.
TEST_F(PickFileTest, WithoutAViewToShowThePickerTheReplyIsNullAtOnce) {
    const HandlerTable notYetShown = makeHandlers(std::make_shared<Context>());
    const PostedMessage early = postAndWait(notYetShown, "PickFile", Dictionary{{"mimeType", "image/*"}});
    EXPECT_TRUE(early.repliedWithinEntry);
    ASSERT_EQ(early.replies.size(), 1u);
    EXPECT_EQ(early.replies[0].value(), nullValue);

    context.reset();
    for (const char* mimeType : {"image/*", "no/such-type"}) {
        const auto gone = pick(Dictionary{{"mimeType", mimeType}});
        EXPECT_TRUE(gone->repliedWithinEntry) << mimeType;
        ASSERT_EQ(gone->replies.size(), 1u) << mimeType;
        EXPECT_EQ(gone->replies[0].value(), nullValue) << mimeType;
    }
    EXPECT_TRUE(picker.mimeTypes.empty());
}

} // namespace
} // namespace tavelmoor::testing
