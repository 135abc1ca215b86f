#include "storage/Paths.h"

#include "platform/FileNames.h"
#include "platform/Folders.h"
#include "platform/PrivateFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <optional>

namespace tavelmoor::Paths {

namespace {

// The roots are read from any thread that works on files; the first read makes a root once.
std::mutex& rootsLock() {
    static std::mutex lock;
    return lock;
}

std::optional<std::string>& appSupportRoot() {
    static std::optional<std::string> root;
    return root;
}

std::optional<std::string>& tempRoot() {
    static std::optional<std::string> root;
    return root;
}

// The data folder, made as its first read makes it: with its missing parents, private to the user.
// Patient records: what an earlier run left readable to others becomes the user's alone, and the
// unfinished files of the writes that its end cut short go. Walking a large folder takes long, so the
// file worker does it; the folder itself is closed to others at once, so that the files this run opens
// or makes here meanwhile (the databases) are out of others' reach.
void makeAppSupport(const std::string& path) {
    folders::createDirectories(path);
    folders::tidyOnFileWorker(path, {.makePrivate = true, .removeUnfinishedWrites = true});
}

// The temporary folder, made as its first read makes it: 0700, refused when a link, something other
// than a folder or another user's folder stands in its place.
void makeTemp(const std::string& path) {
    folders::createDirectories(fileNames::folderOf(path));
    folders::createPrivateDirectory(path);
    folders::tidyOnFileWorker(path, {.removeUnfinishedWrites = true});
}

// Whether the kept root still stands as it was made. A root that a cleaner of /tmp or the user removed
// while the program runs is made again at its next read, under the same text, so that what the page
// writes next has a folder to go to.
bool stillThere(const std::string& root, bool followLink) {
    struct stat status {};
    const int found = followLink ? ::stat(root.c_str(), &status)
                                 : ::lstat(fileNames::withoutTrailingSlashes(root).c_str(), &status);
    return found == 0 && S_ISDIR(status.st_mode) && (followLink || status.st_uid == getuid());
}

} // namespace

const std::string& appSupport() {
    const std::lock_guard hold(rootsLock());
    auto& root = appSupportRoot();
    if (!root) {
        const std::string path = folders::userDataHome() + "/tavelmoor";
        makeAppSupport(path);
        root = path + "/";
    } else if (!stillThere(*root, true)) {
        makeAppSupport(fileNames::withoutTrailingSlashes(*root));
    }
    return *root;
}

const std::string& temp() {
    const std::lock_guard hold(rootsLock());
    auto& root = tempRoot();
    if (!root) {
        const std::string path = folders::tempBase() + "/tavelmoor-" + std::to_string(getuid());
        makeTemp(path);
        root = path + "/";
    } else if (!stillThere(*root, false)) {
        makeTemp(fileNames::withoutTrailingSlashes(*root));
    }
    return *root;
}

// The data folder's name in the root.
constexpr const char* websiteDataName = "website-data/";

std::string websiteData() {
    return appSupport() + websiteDataName;
}

std::string websiteDataAsMade() {
    {
        const std::lock_guard hold(rootsLock());
        if (const auto& root = appSupportRoot()) {
            return *root + websiteDataName;
        }
    }
    return websiteData();
}

void resetForTesting() {
    const std::lock_guard hold(rootsLock());
    appSupportRoot().reset();
    tempRoot().reset();
}

} // namespace tavelmoor::Paths
