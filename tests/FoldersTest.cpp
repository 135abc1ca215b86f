/*
 * Tests where the program's root folders live and how they are made, and how file names and media
 * types map to one another. Each folder test runs in a TestEnvironment and expects
 * `Paths::appSupport()` under `root()/data` and `Paths::temp()` under `root()/tmp`, each ending
 * with a slash. A root is made only when it is read, is private to its owner, and is made again if
 * it was removed. The temporary folder refuses a link, a file or another owner's folder in its
 * place, and accepts the place again once it is cleared.
 */
#include "TestEnvironment.h"

#include "platform/Failure.h"
#include "platform/FileNames.h"
#include "storage/FileTypes.h"

#include <sys/stat.h>
#include <unistd.h>

namespace tavelmoor::testing {
namespace {

namespace fs = std::filesystem;

using FoldersTest = TestEnvironment;

TEST_F(FoldersTest, AppSupportIsMadeOnceUnderTheDataHomeAndEndsWithASlash) {
    const std::string& first = Paths::appSupport();
    EXPECT_EQ(first, (root() / "data" / "tavelmoor").string() + "/");
    EXPECT_TRUE(fs::is_directory(first));

    // Later reads keep the text.
    EXPECT_EQ(&Paths::appSupport(), &first);
}

// A root removed while the program runs (a cleaner of /tmp, the user) is made again by its next read,
// under the same text, private as on first use; the temporary folder with its checks: a link or
// another's folder that took its place is refused. The data folder's own "website-data" is not made.
TEST_F(FoldersTest, ARootRemovedWhileTheProgramRunsIsMadeAgainByItsNextRead) {
    // Lists both root readers as function pointers, so one loop runs the same removal checks on
    // each.
    const struct {
        const char* name;
        const std::string& (*read)();
    } roots[] = {{"appSupport", &Paths::appSupport}, {"temp", &Paths::temp}};
    for (const auto& rootFolder : roots) {
        SCOPED_TRACE(rootFolder.name);
        // Copied rather than referenced, so the expected text is kept while the folder on disk is
        // removed.
        const std::string first = rootFolder.read();
        fs::create_directories(first + "website-data");
        fs::remove_all(first);
        EXPECT_EQ(rootFolder.read(), first);
        struct stat status {};
        // `lstat` does not follow links, so a symlink in the root's place would fail the `S_ISDIR`
        // check.
        ASSERT_EQ(::lstat(first.c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_mode & 0777, 0700u);
        EXPECT_FALSE(fs::exists(first + "website-data"));
    }

    // The trailing slash is stripped so that removal and the new symlink act on the entry itself,
    // not on what it points to.
    const fs::path temp = fileNames::withoutTrailingSlashes(Paths::temp());
    fs::remove_all(temp);
    fs::create_directories(root() / "elsewhere");
    fs::create_directory_symlink(root() / "elsewhere", temp);
    EXPECT_THROW(Paths::temp(), Failure);
    fs::remove(temp);
    // Only root can give a folder to another owner, so this case runs only when the test runs as
    // root.
    if (geteuid() == 0) {
        fs::create_directory(temp);
        ASSERT_EQ(::chown(temp.c_str(), 65534, 65534), 0);
        EXPECT_THROW(Paths::temp(), Failure);
        fs::remove(temp);
    }
    // Once the planted entries are gone, the read succeeds, so an earlier refusal is not
    // remembered.
    EXPECT_NO_THROW(Paths::temp());
}

TEST_F(FoldersTest, NamesJoinedToTheRootNameTheFileInsideWithOneSlash) {
    // The root already ends with a slash, so a plain `+` joins a file name with exactly one
    // separator.
    const std::string path = Paths::appSupport() + "db-main.sqlite";
    EXPECT_EQ(path, (root() / "data" / "tavelmoor" / "db-main.sqlite").string());
    writeFile(path, "x");
    EXPECT_TRUE(fs::exists(root() / "data" / "tavelmoor" / "db-main.sqlite"));
    EXPECT_EQ(Paths::websiteData(), (root() / "data" / "tavelmoor" / "website-data").string() + "/");
    // Reading `websiteData` only builds its path and never creates the folder.
    EXPECT_FALSE(fs::exists(Paths::websiteData()));
}

TEST_F(FoldersTest, ReadingOneRootNeverMakesTheOther) {
    Paths::appSupport();
    EXPECT_FALSE(fs::exists(root() / "tmp" / ("tavelmoor-" + std::to_string(getuid()))));
    Paths::temp();
    EXPECT_TRUE(fs::exists(root() / "tmp" / ("tavelmoor-" + std::to_string(getuid()))));
}

TEST_F(FoldersTest, TempIsAPrivateFolderOfThisUser) {
    const std::string& temp = Paths::temp();
    EXPECT_EQ(temp, (root() / "tmp" / ("tavelmoor-" + std::to_string(getuid()))).string() + "/");
    struct stat status {};
    ASSERT_EQ(lstat(temp.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST_F(FoldersTest, TempRefusesALinkOrAFileInItsPlaceAndTriesAgainLater) {
    const fs::path place = root() / "tmp" / ("tavelmoor-" + std::to_string(getuid()));
    fs::create_directories(root() / "elsewhere");
    fs::create_directory_symlink(root() / "elsewhere", place);
    EXPECT_THROW(Paths::temp(), Failure);

    // Each case clears the place before planting the next one, so every refusal comes from a fresh
    // check.
    fs::remove(place);
    writeFile(place, "not a folder");
    EXPECT_THROW(Paths::temp(), Failure);

    fs::remove(place);
    EXPECT_NO_THROW(Paths::temp());
}

TEST_F(FoldersTest, AppSupportFailsWhenAFileStandsInItsPlace) {
    writeFile(root() / "data" / "tavelmoor", "not a folder");
    EXPECT_THROW(Paths::appSupport(), Failure);
}

TEST_F(FoldersTest, RelativeOrEmptyXdgFoldersFallBackToHome) {
    setenv("HOME", (root() / "home").c_str(), 1);
    // The test sets `XDG_DATA_HOME` to a relative path, and the expected result falls back to
    // `HOME/.local/share`.
    setenv("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ(Paths::appSupport(), (root() / "home" / ".local" / "share" / "tavelmoor").string() + "/");
}

TEST(FileTypesTest, MimeTypeForPath) {
    const struct {
        const char* path;
        std::optional<std::string> mime;
    } cases[] = {
        {"/a/index.html", "text/html"},
        {"/a/INDEX.HTML", "text/html"},
        {"/a/photo.PnG", "image/png"},
        {"/a/app.js", "application/javascript"},
        {"/a/style.css", "text/css"},
        {"/a/archive.tar.json", "application/json"}, // the last extension only
        {"/a/README", std::nullopt},
        {"/a.d/README", std::nullopt}, // a "." in a folder name does not count
        {"/a/name.", std::nullopt},
        {"/a/file.unknownext", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mimeTypeForPath(c.path), c.mime) << c.path;
    }
}

TEST(FileTypesTest, UtTypeForMimeType) {
    EXPECT_EQ(utTypeForMimeType("image/*"), std::optional<std::string>("image/*"));
    EXPECT_EQ(utTypeForMimeType("image/png"), std::optional<std::string>("image/png"));
    EXPECT_EQ(utTypeForMimeType("text/javascript"), std::optional<std::string>("application/javascript"));
    EXPECT_EQ(utTypeForMimeType("Image/*"), std::nullopt); // not the special case, and no such type
    EXPECT_EQ(utTypeForMimeType("application/x-no-such-type"), std::nullopt);
    EXPECT_EQ(utTypeForMimeType(""), std::nullopt);
}

} // namespace
} // namespace tavelmoor::testing
