#include "TestEnvironment.h"

#include "FailingCalls.h"

#include "platform/Failure.h"
#include "platform/UserDefaults.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

namespace tavelmoor::testing {
namespace {

namespace fs = std::filesystem;

// While it lives, this process can open no descriptor more: the soft limit stands at the lowest free one.
class NoDescriptorToSpare {
public:
    NoDescriptorToSpare() {
        EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &before_), 0);
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        EXPECT_GE(lowestFree, 0);
        ::close(lowestFree);
        rlimit lowered = before_;
        lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    ~NoDescriptorToSpare() { ::setrlimit(RLIMIT_NOFILE, &before_); }
    NoDescriptorToSpare(const NoDescriptorToSpare&) = delete;
    NoDescriptorToSpare& operator=(const NoDescriptorToSpare&) = delete;

private:
    rlimit before_{};
};

class PrefsTest : public TestEnvironment {
protected:
    fs::path file() const { return root() / "config" / "tavelmoor" / "preferences.json"; }

    fs::path lockFile() const { return file().string() + ".lock"; }

    // What the folder holds beside the lock, which stays once made.
    std::vector<fs::path> siblings() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(file().parent_path())) {
            if (entry.path() != lockFile()) {
                found.push_back(entry.path());
            }
        }
        return found;
    }
};

TEST_F(PrefsTest, SetReadRemove) {
    UserDefaults& defaults = Prefs::defaults();
    EXPECT_EQ(defaults.stringForKey("never"), std::nullopt);
    defaults.setObject("en", "locale");
    EXPECT_EQ(defaults.stringForKey("locale"), std::optional<std::string>("en"));
    defaults.setObject("", "locale");
    EXPECT_EQ(defaults.stringForKey("locale"), std::optional<std::string>(""));
    defaults.removeObject("locale");
    EXPECT_EQ(defaults.stringForKey("locale"), std::nullopt);
    EXPECT_NO_THROW(defaults.removeObject("locale"));
}

TEST_F(PrefsTest, AValueSurvivesARestartInANewProcess) {
    Prefs::defaults().setObject("dark", "theme");
    Prefs::defaults().setObject("gone", "removed");
    Prefs::defaults().removeObject("removed");

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A fresh process: nothing is kept in memory, everything comes from the file.
        UserDefaults reread(file().string());
        const bool ok = reread.stringForKey("theme") == std::optional<std::string>("dark") &&
                        reread.stringForKey("removed") == std::nullopt;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(PrefsTest, EveryWriteLeavesOneWholeFileAndNoTemporaryOnes) {
    for (int i = 0; i < 5; ++i) {
        Prefs::defaults().setObject(std::to_string(i), "count");
    }
    EXPECT_EQ(siblings(), std::vector<fs::path>{file()});
    EXPECT_NE(readFile(file()).find("\"count\": \"4\""), std::string::npos);
}

TEST_F(PrefsTest, AMalformedOrNonObjectFileIsMovedAsideAndTheStoreStartsEmpty) {
    for (const std::string bad : {"{\"theme\": \"dark\"", "[1, 2]", "\xff\xfe"}) {
        fs::create_directories(file().parent_path());
        writeFile(file(), bad);
        forgetKeptState();

        EXPECT_EQ(Prefs::defaults().stringForKey("theme"), std::nullopt);
        Prefs::defaults().setObject("light", "theme");
        EXPECT_EQ(Prefs::defaults().stringForKey("theme"), std::optional<std::string>("light"));

        // The bad file is kept beside the new one, unchanged.
        const auto kept = siblings();
        ASSERT_EQ(kept.size(), 2u) << bad;
        const fs::path aside = kept[0] == file() ? kept[1] : kept[0];
        EXPECT_EQ(readFile(aside), bad);
        fs::remove_all(file().parent_path());
    }
}

// The unreadable file may be the only copy of what the user kept: while it cannot be moved aside, no
// write takes its place, and once it can, the next write moves it and goes ahead.
TEST_F(PrefsTest, AnUnreadableFileThatCannotBeMovedAsideIsKeptAndWritesFail) {
    fs::create_directories(file().parent_path());
    writeFile(file(), "{\"theme\": ");
    {
        const FailingRename stuck(file().string());
        EXPECT_EQ(Prefs::defaults().stringForKey("theme"), std::nullopt);
        EXPECT_THROW(Prefs::defaults().setObject("light", "theme"), Failure);
        EXPECT_EQ(siblings(), std::vector<fs::path>{file()});
        EXPECT_EQ(readFile(file()), "{\"theme\": ");
    }
    Prefs::defaults().setObject("light", "theme");
    EXPECT_EQ(Prefs::defaults().stringForKey("theme"), std::optional<std::string>("light"));
    const auto kept = siblings();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(readFile(kept[0] == file() ? kept[1] : kept[0]), "{\"theme\": ");
}

// A file that cannot be read for a while is the user's all the same: each read or write that meets it
// fails, the file stays where and as it is, and the first use after reads it whole.
TEST_F(PrefsTest, AFileThatCannotBeReadForAWhileIsKeptAndReadAgainLater) {
    for (const bool noDescriptor : {true, false}) {
        SCOPED_TRACE(noDescriptor ? "no descriptor to spare" : "no permission");
#ifdef __SANITIZE_ADDRESS__
        // The sanitizers' own checks open descriptors (a pipe that probes memory): without one to
        // spare they report errors of their own.
        if (noDescriptor) {
            continue;
        }
#endif
        fs::create_directories(file().parent_path());
        std::string twenty = "{";
        for (int i = 0; i < 20; ++i) {
            twenty += (i == 0 ? "" : ", ") + ("\"key" + std::to_string(i) + "\": \"value" + std::to_string(i) + "\"");
        }
        twenty += "}";
        writeFile(file(), twenty);
        forgetKeptState();
        UserDefaults& defaults = Prefs::defaults();
        fileWorker::waitUntilIdle();
        {
            std::optional<NoDescriptorToSpare> limited;
            std::optional<OrdinaryFileAccess> ordinary;
            if (noDescriptor) {
                limited.emplace();
            } else {
                fs::permissions(file(), fs::perms::none);
                ordinary.emplace();
            }
            EXPECT_THROW(defaults.stringForKey("key7"), Failure);
            EXPECT_THROW(defaults.setObject("new", "added"), Failure);
            EXPECT_THROW(defaults.removeObject("key3"), Failure);
        }
        fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(siblings(), std::vector<fs::path>{file()});
        EXPECT_EQ(readFile(file()), twenty);

        EXPECT_EQ(defaults.stringForKey("key7"), std::optional<std::string>("value7"));
        defaults.setObject("new", "added");
        UserDefaults reread(file().string());
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(reread.stringForKey("key" + std::to_string(i)), std::optional<std::string>("value" + std::to_string(i)));
        }
        EXPECT_EQ(reread.stringForKey("added"), std::optional<std::string>("new"));
        fs::remove_all(file().parent_path());
    }
}

// Every write puts a whole file in place by a rename, so a read needs no lock: where none can be had,
// reads answer from the file (a key it lacks is absent, a malformed file reads as empty and stays), and
// writes fail with their reason, leaving the file as it was.
TEST_F(PrefsTest, WhereNoLockCanBeHadReadsWorkAndWritesFailWithTheirReason) {
    const fs::path folder = file().parent_path();
    // Root passes every permission check: the files become an ordinary user's, which the store's calls
    // below are made as (OrdinaryFileAccess).
    const auto handToTheOrdinaryUser = [](const fs::path& path) {
        if (::geteuid() == 0) {
            ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0) << path;
        }
    };
    handToTheOrdinaryUser(root());
    handToTheOrdinaryUser(root() / "config");
    const struct {
        const char* what;
        std::function<void()> makeTheLockUnobtainable;
        const char* reason;
    } cases[] = {
        {"a folder at the lock's path", [&] { fs::create_directory(lockFile()); }, "Is a directory"},
        {"a link to nothing at the lock's path", [&] { fs::create_symlink(root() / "nowhere", lockFile()); },
         "Too many levels of symbolic links"},
        {"a folder the program may not write",
         [&] { fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec); }, "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& kept : {std::string(R"({"a": "kept"})"), std::string(R"({"a": )")}) {
            fs::create_directories(folder);
            writeFile(file(), kept);
            handToTheOrdinaryUser(folder);
            handToTheOrdinaryUser(file());
            c.makeTheLockUnobtainable();
            forgetKeptState();
            UserDefaults& defaults = Prefs::defaults();
            // Its tidying of the folder, as the program's user.
            fileWorker::waitUntilIdle();
            {
                const OrdinaryFileAccess ordinary;
                const bool wellFormed = kept.ends_with("}");
                EXPECT_EQ(defaults.stringForKey("a"), wellFormed ? std::optional<std::string>("kept") : std::nullopt);
                EXPECT_EQ(defaults.stringForKey("missing"), std::nullopt);
                for (const bool removal : {false, true}) {
                    try {
                        removal ? defaults.removeObject("a") : defaults.setObject("new", "a");
                        ADD_FAILURE() << "a write went ahead without the lock";
                    } catch (const Failure& failure) {
                        EXPECT_NE(std::string(failure.what()).find(c.reason), std::string::npos) << failure.what();
                    }
                }
            }
            EXPECT_EQ(readFile(file()), kept);
            fs::permissions(folder, fs::perms::owner_all);
            fs::remove_all(folder);
        }
    }
}

// Two processes of the program (two starts are two processes when no session bus joins them) share
// the file: neither loses a key the other wrote, and each reads what the other wrote since it last
// looked.
TEST_F(PrefsTest, TwoProcessesKeepEachOthersKeysAndReadEachOthersWrites) {
    constexpr int writesEach = 150;
    Prefs::defaults().setObject("before", "seen");
    // No thread of the file worker holds a lock that a child would need.
    fileWorker::waitUntilIdle();
    int startTogether[2] = {-1, -1};
    ASSERT_EQ(::pipe(startTogether), 0);
    std::vector<pid_t> children;
    for (const std::string writer : {"a", "b"}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(startTogether[1]);
            // The store as the parent left it, the file read already.
            UserDefaults& defaults = Prefs::defaults();
            bool ok = defaults.stringForKey("seen") == std::optional<std::string>("before");
            char nothing = 0;
            ok = ok && ::read(startTogether[0], &nothing, 1) == 0;
            try {
                for (int i = 0; i < writesEach; ++i) {
                    defaults.setObject(std::to_string(i), writer + std::to_string(i));
                }
            } catch (...) {
                ok = false;
            }
            _exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    ::close(startTogether[0]);
    ::close(startTogether[1]);
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    UserDefaults& defaults = Prefs::defaults();
    for (int i = 0; i < writesEach; ++i) {
        for (const std::string writer : {"a", "b"}) {
            EXPECT_EQ(defaults.stringForKey(writer + std::to_string(i)), std::optional<std::string>(std::to_string(i)))
                << writer << i;
        }
    }
    EXPECT_EQ(defaults.stringForKey("seen"), std::optional<std::string>("before"));
}

TEST_F(PrefsTest, ValuesOtherThanStringsReadAsAbsentAndSurviveWrites) {
    fs::create_directories(file().parent_path());
    writeFile(file(), R"({"n": 3, "s": "text"})");
    EXPECT_EQ(Prefs::defaults().stringForKey("n"), std::nullopt);
    EXPECT_EQ(Prefs::defaults().stringForKey("s"), std::optional<std::string>("text"));
    Prefs::defaults().setObject("x", "other");
    EXPECT_NE(readFile(file()).find("\"n\": 3"), std::string::npos);
}

TEST_F(PrefsTest, AWriteThatCannotReachTheDiskFailsAndChangesNothing) {
    Prefs::defaults().setObject("before", "k");
    const std::string before = readFile(file());
    // The new file goes before it can be renamed into place.
    const auto losingTheNewFile = [&] {
        for (const auto& entry : fs::directory_iterator(file().parent_path())) {
            if (entry.path().filename().string().starts_with(".writing-")) {
                fs::remove(entry.path());
            }
        }
    };
    for (const bool removal : {false, true}) {
        const DuringFileFlush lost(losingTheNewFile);
        EXPECT_THROW(removal ? Prefs::defaults().removeObject("k") : Prefs::defaults().setObject("after", "k"),
                     Failure);
    }
    EXPECT_EQ(readFile(file()), before);
    EXPECT_EQ(Prefs::defaults().stringForKey("k"), std::optional<std::string>("before"));
    // A file where the store's folder should be: there is nothing to read, and nothing can be written.
    fs::remove_all(file().parent_path());
    writeFile(file().parent_path(), "in the way");
    EXPECT_EQ(Prefs::defaults().stringForKey("k"), std::nullopt);
    EXPECT_THROW(Prefs::defaults().setObject("after", "k"), Failure);
    EXPECT_EQ(readFile(file().parent_path()), "in the way");
}

} // namespace
} // namespace tavelmoor::testing
