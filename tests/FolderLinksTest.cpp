// Symbolic links planted in the data folder or the temporary folder never carry a read, a write, a
// made folder or a test of existence out of them.

#include "TestEnvironment.h"

#include "SchemeAnswers.h"

#include "bridge/Handlers.h"

#include <sys/stat.h>

namespace tavelmoor::testing {
namespace {

namespace fs = std::filesystem;
using Dictionary = MessageValue::Dictionary;

class FolderLinksTest : public TestEnvironment {
protected:
    void SetUp() override {
        TestEnvironment::SetUp();
        dataFolder = fs::path(Paths::websiteData()).lexically_normal().parent_path();
        tempFolder = fs::path(Paths::temp()).lexically_normal().parent_path();
        // The tidying of the folders' first use is done before anything is planted around them.
        fileWorker::waitUntilIdle();
        outside = root() / "outside";
        fs::create_directories(outside / "kept");
        writeFile(outside / "record.txt", "a patient's record");
        writeFile(dataFolder.parent_path() / "secret.txt", "beside the data folder");
        fs::create_directories(dataFolder / "sub");
        writeFile(dataFolder / "sub" / "inside.txt", "inside");

        for (const fs::path& folder : {dataFolder, tempFolder}) {
            fs::create_directory_symlink(outside, folder / "out");                    // a folder outside
            fs::create_symlink(outside / "record.txt", folder / "record-link.txt");    // a file outside
            fs::create_symlink(outside / "planted.txt", folder / "planted.txt");       // nothing there yet
        }
        fs::create_directory_symlink("../..", dataFolder / "sub" / "up");              // relative, upwards
        fs::create_symlink("../inside.txt", dataFolder / "sub" / "sideways.txt");     // stays inside
    }

    static int status(const std::string& method, const std::string& url, std::optional<std::string> body = {}) {
        const SchemeAnswer answer = answerOf(SchemeRequest{url, method, std::move(body)});
        return std::get<SchemeAnswer::StatusForm>(answer.response).statusCode;
    }

    MessageReply post(const std::string& action, const std::string& path) {
        return theReply(postAndWait(handlers, "Directory", Dictionary{{"action", action}, {"path", path}}));
    }

    // Every entry outside the two folders, with its content and mode: nothing there may change.
    std::map<std::string, std::string> outsideState() const {
        std::map<std::string, std::string> found;
        for (auto entry = fs::recursive_directory_iterator(root()); entry != fs::recursive_directory_iterator();
             ++entry) {
            if (entry->path() == dataFolder || entry->path() == tempFolder) {
                entry.disable_recursion_pending();
                continue;
            }
            const auto perms = static_cast<int>(entry->symlink_status().permissions());
            found[entry->path().string()] =
                (entry->is_symlink() ? "<link>" : entry->is_regular_file() ? readFile(entry->path()) : "<folder>") +
                " " + std::to_string(perms);
        }
        return found;
    }

    std::shared_ptr<Context> context = std::make_shared<Context>();
    HandlerTable handlers = makeHandlers(context);
    fs::path dataFolder;
    fs::path tempFolder;
    fs::path outside;
};

TEST_F(FolderLinksTest, NoReadWriteFolderOrTestGoesThroughALink) {
    const auto before = outsideState();

    const struct {
        const char* method;
        const char* url;
    } requests[] = {
        {"GET", "app://website-data/out/record.txt"},
        {"GET", "app://website-data/record-link.txt"},
        {"GET", "app://website-data/sub/up/secret.txt"},
        {"GET", "app://website-data/sub/sideways.txt"}, // even a link that stays inside is not taken
        {"POST", "app://website-data/out/new.txt"},
        {"POST", "app://website-data/out/record.txt"},
        {"POST", "app://website-data/record-link.txt"},
        {"POST", "app://website-data/planted.txt"},
        {"POST", "app://website-data/sub/up/new.txt"},
        {"POST", "app://temp-file/out/new.txt"},
        {"POST", "app://temp-file/out/record.txt"},
        {"POST", "app://temp-file/record-link.txt"},
        {"POST", "app://temp-file/planted.txt"},
    };
    for (const auto& r : requests) {
        EXPECT_EQ(status(r.method, r.url, std::string("written")), 403) << r.method << " " << r.url;
    }

    const struct {
        const char* action;
        const char* path;
    } messages[] = {
        {"mkdirs", "out/made"}, {"mkdirs", "out"},          {"mkdirs", "sub/up/made"},    {"mkdirs", "planted.txt"},
        {"file-exists", "out"}, {"file-exists", "out/kept"}, {"file-exists", "record-link.txt"},
        {"file-exists", "planted.txt"}, {"file-exists", "sub/sideways.txt"}, {"file-delete", "out/record.txt"},
        {"rmdir", "out/kept"},
    };
    for (const auto& m : messages) {
        const MessageReply reply = post(m.action, m.path);
        EXPECT_FALSE(reply.value().has_value()) << m.action << " " << m.path;
        EXPECT_NE(reply.error(), std::nullopt) << m.action << " " << m.path;
    }

    EXPECT_EQ(outsideState(), before);
    EXPECT_FALSE(fs::exists(outside / "planted.txt"));
    EXPECT_FALSE(fs::exists(outside / "new.txt"));

    // Real folders and files beside the links are used as ever, and a link itself can be removed.
    EXPECT_EQ(status("GET", "app://website-data/sub/inside.txt"), 200);
    EXPECT_EQ(status("POST", "app://temp-file/upload.pdf", "pdf"), 200);
    EXPECT_EQ(post("file-exists", "sub").value(), std::optional<MessageValue>(true));
    EXPECT_EQ(post("rmdir", "out").value(), std::optional<MessageValue>(MessageValue::null()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dataFolder / "out")));
    EXPECT_EQ(outsideState(), before);
}

// What lies above the data folder is the user's setup: a link there (a data home kept elsewhere) is
// followed, while the links inside are still refused.
TEST_F(FolderLinksTest, ALinkAboveTheDataFolderIsFollowed) {
    const fs::path linkedHome = root() / "linked-home";
    fs::create_directory_symlink(dataFolder.parent_path().parent_path(), linkedHome);
    setenv("XDG_DATA_HOME", linkedHome.c_str(), 1);
    Paths::resetForTesting();
    ASSERT_EQ(Paths::websiteData().rfind(linkedHome.string(), 0), 0u);
    fileWorker::waitUntilIdle();

    const SchemeAnswer read = answerOf(SchemeRequest{"app://website-data/sub/inside.txt", "GET", std::nullopt});
    EXPECT_EQ(std::get<SchemeAnswer::StatusForm>(read.response).statusCode, 200);
    EXPECT_EQ(read.body, std::optional<std::string>("inside"));
    EXPECT_EQ(status("GET", "app://website-data/sub/sideways.txt"), 403);
    EXPECT_EQ(status("GET", "app://website-data/missing.txt"), 404);
    EXPECT_EQ(status("POST", "app://website-data/sub/new.txt", std::string("new")), 200);
    EXPECT_EQ(readFile(dataFolder / "sub" / "new.txt"), "new");
}

// The data folder's own name is ours: a link standing there leads everything elsewhere.
TEST_F(FolderLinksTest, ALinkInPlaceOfTheDataFolderIsRefused) {
    fs::remove_all(dataFolder);
    fs::create_directory_symlink(outside, dataFolder);
    const auto before = outsideState();

    EXPECT_EQ(status("GET", "app://website-data/record.txt"), 403);
    EXPECT_EQ(status("POST", "app://website-data/new.txt", std::string("x")), 403);
    for (const char* action : {"mkdirs", "file-exists"}) {
        for (const char* path : {"", "kept", "record.txt"}) {
            EXPECT_NE(post(action, path).error(), std::nullopt) << action << " " << path;
        }
    }
    EXPECT_NE(post("file-delete", "record.txt").error(), std::nullopt);
    EXPECT_EQ(outsideState(), before);
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
}

} // namespace
} // namespace tavelmoor::testing
