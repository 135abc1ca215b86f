// The program's folders and files are the user's alone, whether this run wrote them or an earlier one
// left them readable to others; and a write reports every step that did not reach the disk.

#include "TestEnvironment.h"

#include "FailingCalls.h"
#include "bridge/Handlers.h"
#include "platform/AtomicFile.h"
#include "platform/Failure.h"
#include "scheme/AppSchemeHandler.h"

#include <sys/stat.h>

namespace tavelmoor::testing {
namespace {

namespace fs = std::filesystem;
using Dictionary = MessageValue::Dictionary;

unsigned modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

class PrivateFilesTest : public TestEnvironment {
protected:
    void SetUp() override {
        TestEnvironment::SetUp();
        // As lax as a desktop session may be: only the program's own modes keep others out.
        previousMask = ::umask(0);
    }
    void TearDown() override {
        ::umask(previousMask);
        TestEnvironment::TearDown();
    }

    fs::path appSupport() const { return root() / "data" / "tavelmoor"; }
    fs::path configFolder() const { return root() / "config" / "tavelmoor"; }

    mode_t previousMask = 0;
};

TEST_F(PrivateFilesTest, EverythingARunWritesIsPrivate) {
    const std::shared_ptr<Context> context = std::make_shared<Context>();
    const HandlerTable handlers = makeHandlers(context);
    const auto post = [&](const Dictionary& body, const std::string& name) {
        return theReply(postAndWait(handlers, name, body));
    };
    ASSERT_FALSE(post({{"action", "mkdirs"}, {"path", "notes/2024"}}, "Directory").error());
    const auto send = [](const std::string& url, const std::string& body) {
        const SchemeAnswer answer = AppSchemeHandler::handleRequest(SchemeRequest{url, "POST", body});
        return std::get<SchemeAnswer::StatusForm>(answer.response).statusCode;
    };
    ASSERT_EQ(send("app://website-data/notes/2024/visit.json", "{}"), 200);
    ASSERT_EQ(send("app://temp-file/prescription.pdf", "%PDF"), 200);
    ASSERT_FALSE(post({{"key", "theme"}, {"value", "dark"}}, "SetPref").error());

    const struct {
        fs::path path;
        unsigned mode;
    } expected[] = {
        {appSupport(), 0700},
        {appSupport() / "website-data", 0700},
        {appSupport() / "website-data" / "notes", 0700},
        {appSupport() / "website-data" / "notes" / "2024", 0700},
        {appSupport() / "website-data" / "notes" / "2024" / "visit.json", 0600},
        {fs::path(Paths::temp()).parent_path(), 0700},
        {fs::path(Paths::temp()) / "prescription.pdf", 0600},
        {configFolder(), 0700},
        {configFolder() / "preferences.json", 0600},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(modeOf(e.path), e.mode) << e.path;
    }
}

// What an earlier run left readable to others is made private when the folders are first used again,
// with contents, links and what links lead to untouched.
TEST_F(PrivateFilesTest, FoldersAndFilesOfAnEarlierRunAreMadePrivateOnFirstUse) {
    const fs::path data = appSupport() / "website-data";
    fs::create_directories(data / "notes" / "deeper");
    fs::create_directories(configFolder());
    fs::create_directories(root() / "outside");
    const fs::path outsideFile = root() / "outside" / "shared.txt";
    const struct {
        fs::path path;
        unsigned before;
        unsigned after;
    } entries[] = {
        {appSupport(), 0755, 0700},
        {appSupport() / "db-main.sqlite", 0644, 0600},
        {appSupport() / "db-main.sqlite-journal", 0644, 0600},
        {appSupport() / "db-prescriptions-7.sqlite", 0666, 0600},
        {data, 0777, 0700},
        {data / "notes", 0755, 0700},
        {data / "notes" / "deeper", 0750, 0700},
        {data / "notes" / "deeper" / "visit.json", 0640, 0600},
        {data / "read-only.json", 0444, 0400}, // the user's own choice stays
        {configFolder(), 0755, 0700},
        {configFolder() / "preferences.json", 0644, 0600},
        {outsideFile, 0644, 0644}, // reached only through a link: left alone
    };
    for (const auto& e : entries) {
        if (!fs::is_directory(e.path)) {
            writeFile(e.path, "contents of " + e.path.filename().string());
        }
        fs::permissions(e.path, static_cast<fs::perms>(e.before));
    }
    fs::create_symlink(outsideFile, data / "link-out.txt");
    const unsigned outsideFolderMode = modeOf(root() / "outside");
    fs::create_directory_symlink(root() / "outside", data / "folder-out");

    Paths::appSupport();
    Prefs::defaults();

    for (const auto& e : entries) {
        EXPECT_EQ(modeOf(e.path), e.after) << e.path;
        if (!fs::is_directory(e.path)) {
            EXPECT_EQ(readFile(e.path), "contents of " + e.path.filename().string()) << e.path;
        }
    }
    EXPECT_TRUE(fs::is_symlink(data / "link-out.txt"));
    EXPECT_EQ(modeOf(root() / "outside"), outsideFolderMode);
}

TEST_F(PrivateFilesTest, AFolderThatCannotBeFlushedAfterAWriteIsReported) {
    const fs::path file = root() / "record.json";
    {
        const FailingFolderFlush failing;
        EXPECT_THROW(writeFileAtomically(file.string(), "new"), Failure);
        const SchemeAnswer answer =
            AppSchemeHandler::handleRequest(SchemeRequest{"app://temp-file/x.pdf", "POST", "x"});
        EXPECT_EQ(std::get<SchemeAnswer::StatusForm>(answer.response).statusCode, 500);
    }
    EXPECT_NO_THROW(writeFileAtomically(file.string(), "new"));
    EXPECT_EQ(readFile(file), "new");
}

} // namespace
} // namespace tavelmoor::testing
