#include "TestEnvironment.h"
#include "TestOpener.h"

#include "bridge/Handlers.h"
#include "bridge/MessageJson.h"

#include <sys/prctl.h>
#include <sys/wait.h>

#include <csignal>

namespace tavelmoor::testing {
namespace {

namespace fs = std::filesystem;
using Dictionary = MessageValue::Dictionary;

[[maybe_unused]] const auto* const testOpener = ::testing::AddGlobalTestEnvironment(new TestOpenerEnvironment);

class FileActionsTest : public TestEnvironment {
protected:
    void SetUp() override {
        TestEnvironment::SetUp();
        tempFolder = fs::path(Paths::temp());
        fs::create_directories(tempFolder / "sub");
        writeFile(tempFolder / "report.txt", "report");
        writeFile(tempFolder / "sub" / "note.txt", "note");
        // Beside the temporary folder, and one folder further up.
        for (const fs::path& outside : {root() / "tmp" / "outside.txt", root() / "outside.txt"}) {
            writeFile(outside, "outside");
        }
    }

    MessageReply post(const MessageValue& body) {
        const PostedMessage posted = postAndWait(handlers, "FileActions", body);
        EXPECT_TRUE(posted.repliedWithinEntry);
        return theReply(posted);
    }

    MessageReply post(const std::string& action, const std::string& tempFileName) {
        return post(Dictionary{{"action", action}, {"tempFileName", tempFileName}});
    }

    static bool openedSoon(const fs::path& file) { return TestOpenerEnvironment::openedSoon(file); }

    std::shared_ptr<Context> context = std::make_shared<Context>();
    HandlerTable handlers = makeHandlers(context);
    fs::path tempFolder;
};

TEST_F(FileActionsTest, ShowOpensTheTemporaryFileWithItsDefaultApplication) {
    const struct {
        const char* tempFileName;
        fs::path opened;
    } cases[] = {
        {"report.txt", "report.txt"},
        {"sub/note.txt", "sub/note.txt"},
        {"/sub/../report.txt", "report.txt"},
        {"sub/", "sub"}, // handed over as the folder itself
    };
    for (const auto& c : cases) {
        std::error_code ignored;
        fs::remove(tempFolder / (c.opened.string() + ".opened"), ignored);
        const MessageReply reply = post("show", c.tempFileName);
        EXPECT_EQ(reply.value(), std::optional<MessageValue>(true)) << c.tempFileName;
        EXPECT_TRUE(openedSoon(tempFolder / c.opened)) << c.tempFileName;
    }

    // Nothing there to open is an answer, not a failure.
    const MessageReply missing = post("show", "never-uploaded.txt");
    EXPECT_EQ(missing.value(), std::optional<MessageValue>(false));
    EXPECT_EQ(missing.error(), std::nullopt);
}

// While it lives, every process that this one starts stays its child, an opener too: the launch runs
// the opener through a process of its own that ends before the launch returns, and the orphan it
// leaves comes to the nearest ancestor that adopts orphans (a subreaper) rather than to init.
class AdoptedOpeners {
public:
    AdoptedOpeners() { EXPECT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
    ~AdoptedOpeners() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    AdoptedOpeners(const AdoptedOpeners&) = delete;
    AdoptedOpeners& operator=(const AdoptedOpeners&) = delete;

    // Whether this process has a child, running or ended, and so whether an opener was started.
    static bool anyStarted() {
        siginfo_t info{};
        return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
    }
};

TEST_F(FileActionsTest, NamesThatClimbOutOfTheTemporaryFolderOpenNothing) {
    const AdoptedOpeners openers;
    ASSERT_FALSE(openers.anyStarted());
    for (const char* action : {"show", "share"}) {
        for (const char* climb : {"../outside.txt", "../../outside.txt", "sub/../../outside.txt", "..", "/.."}) {
            const MessageReply reply = post(action, climb);
            EXPECT_EQ(reply.value(), std::nullopt) << action << " " << climb;
            EXPECT_EQ(reply.error(), std::optional<std::string>(
                                         std::string("The file name leaves the temporary folder: ") + climb))
                << action << " " << climb;
        }
    }
    // Each message was answered within its entry, after any launch it made had started the opener.
    EXPECT_FALSE(openers.anyStarted());
    EXPECT_FALSE(fs::exists(root() / "tmp" / "outside.txt.opened"));
    EXPECT_FALSE(fs::exists(root() / "outside.txt.opened"));

    // A name inside the folder starts one, seen the same way.
    EXPECT_EQ(post("show", "report.txt").value(), std::optional<MessageValue>(true));
    EXPECT_TRUE(openers.anyStarted());
    EXPECT_TRUE(openedSoon(tempFolder / "report.txt"));
}

// The chooser is shown over the application's active window: without one (here no application runs
// at all) there is nothing to show it over.
TEST_F(FileActionsTest, ShareFailsWithoutAnActiveWindow) {
    for (const char* tempFileName : {"report.txt", "never-uploaded.txt", ""}) {
        const MessageReply reply = post("share", tempFileName);
        EXPECT_EQ(reply.value(), std::nullopt) << tempFileName;
        EXPECT_EQ(reply.error(),
                  std::optional<std::string>("There is no active window to show the share chooser over."))
            << tempFileName;
    }
}

TEST_F(FileActionsTest, BothKeysAreReadBeforeTheActionIsTested) {
    const struct {
        const char* body;
        const char* error;
    } cases[] = {
        {R"({"action": "Show", "tempFileName": "report.txt"})", "Invalid action."},
        {R"({"action": "SHARE", "tempFileName": "report.txt"})", "Invalid action."},
        {R"({"action": "open", "tempFileName": "../outside.txt"})", "Invalid action."}, // the name is not looked at
        {R"({"action": "open"})", "Missing key: tempFileName"},
        {R"({"action": "show"})", "Missing key: tempFileName"},
        {R"({"action": "show", "tempFileName": null})", "Expected a string: tempFileName"},
        {R"({"tempFileName": "report.txt"})", "Missing key: action"},
        {R"({"action": 1, "tempFileName": "report.txt"})", "Expected a string: action"},
        {R"([])", "Expected a dictionary as the message body."},
    };
    for (const auto& c : cases) {
        const MessageReply reply = post(messageValueFromJson(c.body));
        EXPECT_EQ(reply.value(), std::nullopt) << c.body;
        EXPECT_EQ(reply.error(), std::optional<std::string>(c.error)) << c.body;
    }
    EXPECT_FALSE(fs::exists(tempFolder / "report.txt.opened"));
}

} // namespace
} // namespace tavelmoor::testing
