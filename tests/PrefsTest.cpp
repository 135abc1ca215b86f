#include "TestEnvironment.h"

#include "FailingCalls.h"

#include "platform/Failure.h"
#include "platform/UserDefaults.h"

#include <sys/wait.h>
#include <unistd.h>

namespace tavelmoor::testing {
namespace {

namespace fs = std::filesystem;

class PrefsTest : public TestEnvironment {
protected:
    fs::path file() const { return root() / "config" / "tavelmoor" / "preferences.json"; }

    std::vector<fs::path> siblings() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(file().parent_path())) {
            found.push_back(entry.path());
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
    // A file where the store's folder should be: the new file cannot be written.
    fs::remove_all(file().parent_path());
    writeFile(file().parent_path(), "in the way");
    EXPECT_THROW(Prefs::defaults().setObject("after", "k"), Failure);
    EXPECT_THROW(Prefs::defaults().removeObject("k"), Failure);
    EXPECT_EQ(Prefs::defaults().stringForKey("k"), std::optional<std::string>("before"));
}

} // namespace
} // namespace tavelmoor::testing
