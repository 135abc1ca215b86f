#include "TestEnvironment.h"

#include "FailingCalls.h"

#include "bridge/Handlers.h"
#include "bridge/MessageJson.h"

namespace tavelmoor::testing {
namespace {

namespace fs = std::filesystem;
using Dictionary = MessageValue::Dictionary;

class DirectoryTest : public TestEnvironment {
protected:
    void SetUp() override {
        TestEnvironment::SetUp();
        dataFolder = fs::path(Paths::websiteData()).lexically_normal().parent_path();
        outside = root() / "outside";
        fs::create_directories(outside / "kept");
        writeFile(outside / "kept" / "record.txt", "a patient's record");
    }

    MessageReply post(const MessageValue& body) {
        const PostedMessage posted = postAndWait(handlers, "Directory", body);
        EXPECT_FALSE(posted.repliedWithinEntry);
        return theReply(posted);
    }

    MessageReply post(const std::string& action, const std::string& path) {
        return post(Dictionary{{"action", action}, {"path", path}});
    }

    static bool succeededWithNull(const MessageReply& reply) {
        return reply.value() == std::optional<MessageValue>(MessageValue::null()) && !reply.error();
    }

    static bool failed(const MessageReply& reply) { return !reply.value() && reply.error().has_value(); }

    // Every file and folder under the test's root with its content, to show that nothing changed.
    std::map<std::string, std::string> everything() const {
        std::map<std::string, std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(root())) {
            found[entry.path().string()] =
                entry.is_symlink() ? "<link>" : entry.is_regular_file() ? readFile(entry.path()) : "<folder>";
        }
        return found;
    }

    std::shared_ptr<Context> context = std::make_shared<Context>();
    HandlerTable handlers = makeHandlers(context);
    fs::path dataFolder;
    fs::path outside;
};

TEST_F(DirectoryTest, MkdirsMakesTheFolderWithItsParents) {
    EXPECT_TRUE(succeededWithNull(post("mkdirs", "")));
    EXPECT_TRUE(fs::is_directory(dataFolder));

    EXPECT_TRUE(succeededWithNull(post("mkdirs", "one/two/three")));
    EXPECT_TRUE(fs::is_directory(dataFolder / "one" / "two" / "three"));
    EXPECT_TRUE(succeededWithNull(post("mkdirs", "/one/two/three/"))); // exists already; a leading "/" is the same
    EXPECT_TRUE(succeededWithNull(post("mkdirs", "one/../four")));
    EXPECT_TRUE(fs::is_directory(dataFolder / "four"));

    writeFile(dataFolder / "file", "x");
    EXPECT_TRUE(failed(post("mkdirs", "file/sub")));
    EXPECT_TRUE(failed(post("mkdirs", "file")));
    EXPECT_EQ(readFile(dataFolder / "file"), "x");
}

// A folder the page makes is flushed into its parent before the reply, as a saved file's rename is:
// when that cannot be done, the page hears so. A folder that is there already needs nothing.
TEST_F(DirectoryTest, MkdirsReportsANewFolderThatCannotBeMadeDurable) {
    EXPECT_TRUE(succeededWithNull(post("mkdirs", "one")));
    const FailingFolderFlush failing(FailingFolderFlush::Where::everyThread);
    const MessageReply reply = post("mkdirs", "one/two");
    ASSERT_TRUE(failed(reply));
    EXPECT_NE(reply.error()->find("cannot flush the folder"), std::string::npos) << *reply.error();
    EXPECT_TRUE(succeededWithNull(post("mkdirs", "one")));
}

// Names of the program's unfinished writes would be swept at the next start: refused at every step,
// with the reason, and nothing is made.
TEST_F(DirectoryTest, MkdirsRefusesTheNamesOfUnfinishedWrites) {
    const auto before = everything();
    for (const char* path : {".writing-abc123", "n/.writing-abc123", "n/.writing-abc123/deeper", ".writing-ZZZZZZ/"}) {
        const MessageReply reply = post("mkdirs", path);
        ASSERT_TRUE(failed(reply)) << path;
        EXPECT_NE(reply.error()->find("kept for the program's unfinished writes"), std::string::npos) << *reply.error();
    }
    EXPECT_EQ(everything(), before);
    EXPECT_TRUE(succeededWithNull(post("mkdirs", "n/.writing-abc1234")));
    EXPECT_TRUE(fs::is_directory(dataFolder / "n" / ".writing-abc1234"));
}

TEST_F(DirectoryTest, FileExistsForFilesAndFolders) {
    EXPECT_EQ(post("file-exists", "").value(), std::optional<MessageValue>(false)); // not made yet
    fs::create_directories(dataFolder / "folder");
    writeFile(dataFolder / "folder" / "f.json", "{}");

    const struct {
        const char* path;
        bool exists;
    } cases[] = {
        {"", true},           {"folder", true},          {"/folder/f.json", true}, {"folder/../folder/f.json", true},
        {"missing", false},   {"folder/f.json/x", false}, {"missing/deeper", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(post("file-exists", c.path).value(), std::optional<MessageValue>(c.exists)) << c.path;
    }
}

TEST_F(DirectoryTest, FileDeleteAndRmdirRemoveFilesAndWholeFolders) {
    for (const char* action : {"file-delete", "rmdir"}) {
        fs::create_directories(dataFolder / "folder" / "sub");
        writeFile(dataFolder / "folder" / "sub" / "f", "x");
        writeFile(dataFolder / "file", "x");
        EXPECT_TRUE(succeededWithNull(post(action, "folder"))) << action;
        EXPECT_FALSE(fs::exists(dataFolder / "folder")) << action;
        EXPECT_TRUE(succeededWithNull(post(action, "/file"))) << action;
        EXPECT_FALSE(fs::exists(dataFolder / "file")) << action;
        EXPECT_TRUE(failed(post(action, "file"))) << action; // nothing there any more
    }

    fs::create_directories(dataFolder / "a" / "b");
    EXPECT_TRUE(succeededWithNull(post("rmdir", "a/../a/b/")));
    EXPECT_TRUE(fs::exists(dataFolder / "a"));
    EXPECT_FALSE(fs::exists(dataFolder / "a" / "b"));

    EXPECT_TRUE(succeededWithNull(post("rmdir", ""))); // the data folder itself, with everything in it
    EXPECT_FALSE(fs::exists(dataFolder));
    EXPECT_TRUE(fs::is_directory(dataFolder.parent_path()));
    EXPECT_TRUE(failed(post("rmdir", "")));
}

// Links are the user's doing, never the page's, but they must not carry a removal out of the folder.
TEST_F(DirectoryTest, RemovalsNeverFollowALinkOutOfTheDataFolder) {
    fs::create_directories(dataFolder / "folder" / "inner");
    fs::create_directory_symlink(outside / "kept", dataFolder / "folder" / "inner" / "linked-out");
    fs::create_directory_symlink(outside / "kept", dataFolder / "door");
    fs::create_directories(outside / "folder"); // where "door/../folder" would lead on disk

    EXPECT_TRUE(failed(post("file-delete", "door/record.txt")));
    EXPECT_EQ(readFile(outside / "kept" / "record.txt"), "a patient's record");

    // The path names what its text says: "folder" of the data folder, not the one beside the link's target.
    EXPECT_TRUE(succeededWithNull(post("rmdir", "door/../folder/inner")));
    EXPECT_FALSE(fs::exists(dataFolder / "folder" / "inner"));
    EXPECT_TRUE(fs::exists(outside / "folder"));
    EXPECT_EQ(readFile(outside / "kept" / "record.txt"), "a patient's record"); // the link inside went alone

    EXPECT_TRUE(succeededWithNull(post("rmdir", "door/"))); // the link itself, not what it leads to
    EXPECT_FALSE(fs::exists(fs::symlink_status(dataFolder / "door")));
    EXPECT_EQ(readFile(outside / "kept" / "record.txt"), "a patient's record");
}

TEST_F(DirectoryTest, PathsThatClimbOutFailBeforeAnythingIsTouched) {
    fs::create_directories(dataFolder / "a");
    const char* climbs[] = {"..", "/..", "../outside", "a/../..", "a/../../website-data/a", "./../x",
                            "a//..//..//x", "../../../outside/kept"};
    const auto before = everything();
    for (const char* action : {"mkdirs", "file-exists", "file-delete", "rmdir"}) {
        for (const char* climb : climbs) {
            const MessageReply reply = post(action, climb);
            EXPECT_TRUE(failed(reply)) << action << " " << climb;
            EXPECT_NE(reply.error(), std::optional<std::string>("Invalid action.")) << action << " " << climb;
        }
    }
    EXPECT_TRUE(failed(post("mkdirs", std::string("..\0/x", 5))));
    EXPECT_EQ(everything(), before);

    // Down one folder and back up stays inside.
    writeFile(dataFolder / "second", "x");
    EXPECT_EQ(post("file-exists", "a/../second").value(), std::optional<MessageValue>(true));
}

TEST_F(DirectoryTest, BothKeysAreReadBeforeTheActionIsTested) {
    const struct {
        const char* body;
        const char* error;
    } cases[] = {
        {R"({"action": "MKDIRS", "path": "x"})", "Invalid action."},
        {R"({"action": "mkdir", "path": "x"})", "Invalid action."},
        {R"({"action": "file_exists", "path": "x"})", "Invalid action."},
        {R"({"action": "bogus", "path": ".."})", "Invalid action."}, // the path is not looked at
        {R"({"action": "mkdirs"})", "Missing key: path"},
        {R"({"action": "bogus"})", "Missing key: path"},
        {R"({"action": "mkdirs", "path": null})", "Expected a string: path"},
        {R"({"action": "mkdirs", "path": 3})", "Expected a string: path"},
        {R"({"path": "x"})", "Missing key: action"},
        {R"({"action": true, "path": "x"})", "Expected a string: action"},
        {R"(["mkdirs", "x"])", "Expected a dictionary as the message body."},
    };
    for (const auto& c : cases) {
        const MessageReply reply = post(messageValueFromJson(c.body));
        EXPECT_EQ(reply.value(), std::nullopt) << c.body;
        EXPECT_EQ(reply.error(), std::optional<std::string>(c.error)) << c.body;
    }
    EXPECT_FALSE(fs::exists(dataFolder));
}

} // namespace
} // namespace tavelmoor::testing
