// The program's folders and files are the user's alone, whether this run wrote them or an earlier one
// left them readable to others; what an earlier run's end cut short of its writes goes; and a write
// reports every step that did not reach the disk.

#include "TestEnvironment.h"

#include "SchemeAnswers.h"

#include "FailingCalls.h"
#include "bridge/Handlers.h"
#include "platform/AtomicFile.h"
#include "platform/Failure.h"
#include "platform/FileDescriptor.h"
#include "platform/FileWorker.h"
#include "platform/PrivateFolder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <set>
#include <utility>

namespace tavelmoor::testing {
namespace {

namespace fs = std::filesystem;
using Dictionary = MessageValue::Dictionary;

unsigned modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Keeps the file worker busy until it goes, so that a test sees what the calling thread did alone.
class HeldFileWorker {
public:
    HeldFileWorker() {
        fileWorker::submit([opened = gate_.get_future().share()] { opened.wait(); });
    }
    ~HeldFileWorker() { gate_.set_value(); }
    HeldFileWorker(const HeldFileWorker&) = delete;
    HeldFileWorker& operator=(const HeldFileWorker&) = delete;

private:
    std::promise<void> gate_;
};

// A write of `path` made by another process: it writes a first piece, then waits for the rest, which
// the test lets through or never sends (the process is killed in the midst of its write). One at a
// time: a process forked later would hold the pipe of the rest open too.
class WriterInAnotherProcess {
public:
    WriterInAnotherProcess(const fs::path& path, std::string firstPiece) {
        int rest[2];
        int started[2];
        if (::pipe2(rest, O_CLOEXEC) != 0 || ::pipe2(started, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipes";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(rest[1]);
            ::close(started[0]);
            _exit(write(path, firstPiece, rest[0], started[1]) ? 0 : 1);
        }
        ::close(rest[0]);
        ::close(started[1]);
        rest_ = rest[1];
        // The other process says when its first piece is written; it closes the pipe when it ends.
        char byte = 0;
        startedWriting_ = pid_ > 0 && ::read(started[0], &byte, 1) == 1;
        ::close(started[0]);
    }
    ~WriterInAnotherProcess() {
        if (rest_ >= 0) {
            ::close(rest_);
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    WriterInAnotherProcess(const WriterInAnotherProcess&) = delete;
    WriterInAnotherProcess& operator=(const WriterInAnotherProcess&) = delete;

    bool startedWriting() const { return startedWriting_; }

    // Sends the rest and waits for the write to end: whether it succeeded.
    bool finish(const std::string& lastPiece) {
        const bool sent = ::write(rest_, lastPiece.data(), lastPiece.size()) == static_cast<ssize_t>(lastPiece.size());
        ::close(std::exchange(rest_, -1));
        int status = 0;
        const bool ended = ::waitpid(std::exchange(pid_, -1), &status, 0) > 0;
        return sent && ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Ends the process in the midst of its write, as a crash or kill -9 would.
    void kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(std::exchange(pid_, -1), nullptr, 0);
    }

private:
    static bool write(const fs::path& path, const std::string& firstPiece, int rest, int started) {
        int calls = 0;
        std::string lastPiece;
        const NextPiece pieces = [&]() -> std::optional<std::string_view> {
            switch (calls++) {
            case 0:
                return firstPiece;
            case 1: {
                // The first piece is in the new file now.
                const char byte = 1;
                if (::write(started, &byte, 1) != 1) {
                    return std::nullopt;
                }
                char buffer[256];
                for (ssize_t got = 0; (got = ::read(rest, buffer, sizeof buffer)) > 0;) {
                    lastPiece.append(buffer, static_cast<std::size_t>(got));
                }
                return lastPiece;
            }
            default:
                return std::nullopt;
            }
        };
        try {
            const FileDescriptor folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            writeFileAtomicallyIn(folder.get(), path.filename().string(), pieces, path.string());
            return true;
        } catch (const Failure&) {
            return false;
        }
    }

    pid_t pid_ = -1;
    int rest_ = -1;
    bool startedWriting_ = false;
};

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
        const SchemeAnswer answer = answerOf(SchemeRequest{url, "POST", body});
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
        {configFolder() / "preferences.json.lock", 0600},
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

    {
        // The first use walks nothing on its own thread: it closes each folder itself to others at
        // once and leaves what is below it to the file worker, which is busy here.
        const HeldFileWorker held;
        Paths::appSupport();
        Prefs::defaults();
        EXPECT_EQ(modeOf(appSupport()), 0700u);
        EXPECT_EQ(modeOf(configFolder()), 0700u);
        EXPECT_EQ(modeOf(data), 0777u);
        EXPECT_EQ(modeOf(configFolder() / "preferences.json"), 0644u);
    }
    fileWorker::waitUntilIdle();

    for (const auto& e : entries) {
        EXPECT_EQ(modeOf(e.path), e.after) << e.path;
        if (!fs::is_directory(e.path)) {
            EXPECT_EQ(readFile(e.path), "contents of " + e.path.filename().string()) << e.path;
        }
    }
    EXPECT_TRUE(fs::is_symlink(data / "link-out.txt"));
    EXPECT_EQ(modeOf(root() / "outside"), outsideFolderMode);
}

// The new files of atomic writes that an earlier run's end cut short go when the data, temporary and
// configuration folders are first used again, at any depth; nothing else does, whatever its name, and
// no link is followed.
TEST_F(PrivateFilesTest, WritesThatAnEarlierRunLeftUnfinishedGoOnFirstUse) {
    const fs::path data = appSupport() / "website-data";
    const fs::path temp = root() / "tmp" / ("tavelmoor-" + std::to_string(::getuid()));
    const fs::path outside = root() / "outside";
    for (const fs::path& folder : {data / "notes" / "2024", temp, outside, configFolder()}) {
        fs::create_directories(folder);
    }
    const struct {
        fs::path path;
        bool removed;
    } files[] = {
        {appSupport() / ".writing-a1B2c3", true},
        {data / ".writing-ZZZZZZ", true},
        {data / "notes" / "2024" / ".writing-000000", true},
        {temp / ".writing-q9W8e7", true},
        {configFolder() / ".writing-Pr3f5x", true},
        {configFolder() / ".writing-short", false},
        {data / ".writing", false},
        {data / "x.writing-1", false},
        {data / ".writing-abcde", false},
        {data / ".writing-abcdefg", false},
        {data / ".writing-abc_ef", false},
        {data / ".Writing-abcdef", false},
        {data / "notes" / "visit.json", false},
        {temp / "prescription.pdf", false},
        {outside / ".writing-abcdef", false}, // reached only through a link
    };
    for (const auto& f : files) {
        writeFile(f.path, "contents");
    }
    fs::create_directory(data / ".writing-fedcba");
    fs::create_symlink(outside / ".writing-abcdef", data / ".writing-link01");
    fs::create_directory_symlink(outside, data / "folder-out");

    Paths::appSupport();
    Paths::temp();
    EXPECT_EQ(Prefs::defaults().stringForKey("theme"), std::nullopt);
    fileWorker::waitUntilIdle();

    for (const auto& f : files) {
        EXPECT_EQ(fs::exists(f.path), !f.removed) << f.path;
    }
    EXPECT_TRUE(fs::is_directory(data / ".writing-fedcba"));
    EXPECT_TRUE(fs::is_symlink(data / ".writing-link01"));
}

// A write of this run, under way while the folder is tidied (the data folder's writes run on the file
// worker, but a database file or a test may write beside them), is never taken for a leftover.
TEST_F(PrivateFilesTest, AWriteUnderWayIsNotTakenForAnUnfinishedOne) {
    const fs::path record = root() / "record.json";
    const fs::path leftover = root() / ".writing-Left0v";
    writeFile(leftover, "half");
    {
        const DuringFileFlush tidying([&] { folders::tidy(root().string(), {.removeUnfinishedWrites = true}); });
        EXPECT_NO_THROW(writeFileAtomically(record.string(), "whole"));
    }
    EXPECT_EQ(readFile(record), "whole");
    EXPECT_FALSE(fs::exists(leftover));
}

// Each start of the program without a session bus is a process of its own, whose first use of the
// folders tidies them while the other process may be writing there (a large upload, say): the write
// under way keeps its new file and ends whole, while the new file of a writer that died goes.
TEST_F(PrivateFilesTest, ATidyPassInAnotherProcessSparesTheWritesUnderWay) {
    const fs::path folder = root() / "website-data";
    fs::create_directories(folder);
    const auto newFiles = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (isUnfinishedWriteName(entry.path().filename().string())) {
                names.insert(entry.path().filename().string());
            }
        }
        return names;
    };

    WriterInAnotherProcess died(folder / "lost.pdf", "never ended");
    ASSERT_TRUE(died.startedWriting());
    const std::set<std::string> leftOver = newFiles();
    ASSERT_EQ(leftOver.size(), 1u);
    died.kill();

    WriterInAnotherProcess uploading(folder / "upload.pdf", "first half, ");
    ASSERT_TRUE(uploading.startedWriting());
    std::set<std::string> underWay = newFiles();
    underWay.erase(*leftOver.begin());
    ASSERT_EQ(underWay.size(), 1u);

    folders::tidy(folder.string(), {.removeUnfinishedWrites = true});
    EXPECT_EQ(newFiles(), underWay);

    EXPECT_TRUE(uploading.finish("second half"));
    EXPECT_EQ(readFile(folder / "upload.pdf"), "first half, second half");
    EXPECT_FALSE(fs::exists(folder / "lost.pdf"));
    EXPECT_EQ(newFiles(), std::set<std::string>{});
}

TEST_F(PrivateFilesTest, AFolderThatCannotBeFlushedAfterAWriteIsReported) {
    const fs::path file = root() / "record.json";
    {
        // The upload is written on the file worker.
        const FailingFolderFlush failing(FailingFolderFlush::Where::everyThread);
        EXPECT_THROW(writeFileAtomically(file.string(), "new"), Failure);
        const SchemeAnswer answer = answerOf(SchemeRequest{"app://temp-file/x.pdf", "POST", "x"});
        EXPECT_EQ(std::get<SchemeAnswer::StatusForm>(answer.response).statusCode, 500);
    }
    EXPECT_NO_THROW(writeFileAtomically(file.string(), "new"));
    EXPECT_EQ(readFile(file), "new");
}

} // namespace
} // namespace tavelmoor::testing
