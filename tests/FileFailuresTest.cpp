// A file that is there but cannot be opened or looked at is a failure with its reason, never a file
// reported missing: a page told "missing" could write the file anew over what is in it.

#include "TestEnvironment.h"

#include "AnswerFiles.h"
#include "DescriptorLimit.h"
#include "PercentEncoding.h"
#include "SchemeAnswers.h"

#include "bridge/Handlers.h"
#include "platform/BundleResources.h"
#include "platform/FileAccessGrants.h"

namespace tavelmoor::testing {
namespace {

namespace fs = std::filesystem;
using Dictionary = MessageValue::Dictionary;

// The status of an answer; the app's own host answers its files in the plain form, which is a 200.
int statusOf(const SchemeAnswer& answer) {
    const auto* form = std::get_if<SchemeAnswer::StatusForm>(&answer.response);
    return form != nullptr ? form->statusCode : 200;
}

class FileFailuresTest : public TestEnvironment {
protected:
    void SetUp() override {
        TestEnvironment::SetUp();
        const fs::path webApp = root() / "web-app";
        dataFolder = fs::path(Paths::websiteData());
        picked = root() / "Pictures" / "chest.png";
        for (const fs::path& folder : {webApp, dataFolder / "letters", picked.parent_path()}) {
            fs::create_directories(folder);
        }
        writeFile(webApp / "index.html", "<p>app</p>");
        bundle::setWebAppFolderForTesting(webApp.string());
        writeFile(dataFolder / "letters" / "note.txt", "Dear patient");
        writeFile(dataFolder / "letters" / "scan.pdf", patternBytes(1u << 20));
        writeFile(picked, "chest x-ray bytes");
        // The tidying of the folders' first use is done before any descriptor is taken away.
        fileWorker::waitUntilIdle();
        mainQueue::drain();
    }

    static std::string fileUrl(const fs::path& path) { return "file://" + path.string(); }
    static std::string urlRequest(const fs::path& path) { return "app://url?url=" + percentEncoded(fileUrl(path), false); }

    MessageReply fileExists(const std::string& path) {
        return theReply(postAndWait(handlers, "Directory", Dictionary{{"action", "file-exists"}, {"path", path}}));
    }

    HandlerTable handlers = makeHandlers(std::make_shared<Context>());
    fs::path dataFolder;
    fs::path picked;
};

// With no descriptor left, every read of a file that is there fails with 500 (the small data file read
// at once, the large one on the worker, the app's own file, a data file and a picked file through
// "url"), and "file-exists" fails with the reason; once descriptors are back each reads as ever, and
// the picked file's grant, given back by the failed read, allows its one read.
TEST_F(FileFailuresTest, FilesThatCannotBeOpenedForWantOfDescriptorsAreNotMissing) {
    if (sanitizersNeedDescriptors) {
        GTEST_SKIP() << "The sanitizers' own checks need descriptors.";
    }
    fileAccess::beginAccess(fileUrl(picked));
    const std::string urls[] = {
        "app://website-data/letters/note.txt",
        "app://website-data/letters/scan.pdf",
        "app://tavelmoor/index.html",
        urlRequest(dataFolder / "letters" / "note.txt"),
        urlRequest(picked),
    };
    for (const bool usedUp : {true, false}) {
        SCOPED_TRACE(usedUp ? "with descriptors used up" : "with descriptors back");
        std::vector<Answering> started;
        std::optional<DescriptorsUsedUp> limit;
        if (usedUp) {
            limit.emplace();
        }
        for (const std::string& url : urls) {
            started.push_back(startAnswer(SchemeRequest{url, "GET", std::nullopt}));
        }
        const bool allAnswered = loopUntil([&] {
            return std::all_of(started.begin(), started.end(), [](const Answering& a) { return a.answered(); });
        });
        const MessageReply exists = fileExists("letters/note.txt");
        if (limit) {
            limit->restore();
        }
        ASSERT_TRUE(allAnswered);
        for (std::size_t index = 0; index < std::size(urls); ++index) {
            EXPECT_EQ(statusOf(*started[index].answer()), usedUp ? 500 : 200) << urls[index];
        }
        if (usedUp) {
            EXPECT_EQ(exists.value(), std::nullopt);
            const std::string why = exists.error().value_or("");
            EXPECT_NE(why.find("Too many open files"), std::string::npos) << why;
        } else {
            EXPECT_EQ(exists.value(), std::optional<MessageValue>(true));
        }
    }
    EXPECT_FALSE(fileAccess::isGranted(picked.string()));
}

// A link that loops, where the program follows links (a picked file, the app's own folder), is a
// failure, not a missing file; what is truly absent is still 404, and a link in the data folder is
// still refused.
TEST_F(FileFailuresTest, ALoopOfLinksIsAFailureAndAnAbsentFileStillMissing) {
    const fs::path loop = root() / "Pictures" / "loop.png";
    fs::create_symlink(loop, loop);
    fs::create_symlink(root() / "web-app" / "loop.js", root() / "web-app" / "loop.js");
    fs::create_symlink(dataFolder / "letters" / "loop.txt", dataFolder / "letters" / "loop.txt");
    for (const fs::path& path : {loop, root() / "Pictures" / "absent.png"}) {
        fileAccess::beginAccess(fileUrl(path));
    }
    const struct {
        std::string url;
        int status;
    } cases[] = {
        {urlRequest(loop), 500},
        {"app://tavelmoor/loop.js", 500},
        {urlRequest(root() / "Pictures" / "absent.png"), 404},
        {"app://tavelmoor/absent.js", 404},
        {"app://website-data/letters/loop.txt", 403},
        {"app://website-data/letters/absent.txt", 404},
        {"app://website-data/letters/note.txt/below", 404},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(statusOf(answerOf(SchemeRequest{c.url, "GET", std::nullopt})), c.status) << c.url;
    }
    EXPECT_EQ(fileExists("letters/absent.txt").value(), std::optional<MessageValue>(false));
    EXPECT_EQ(fileExists("letters/note.txt/below").value(), std::optional<MessageValue>(false));
}

} // namespace
} // namespace tavelmoor::testing
