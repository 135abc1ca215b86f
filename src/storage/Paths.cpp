#include "storage/Paths.h"

#include "platform/Folders.h"
#include "platform/PrivateFolder.h"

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

} // namespace

const std::string& appSupport() {
    const std::lock_guard hold(rootsLock());
    auto& root = appSupportRoot();
    if (!root) {
        const std::string path = folders::userDataHome() + "/tavelmoor";
        folders::createDirectories(path);
        // Patient records: what an earlier run left readable to others becomes the user's alone, and
        // the unfinished files of the writes that its end cut short go. Walking a large folder takes
        // long, so the file worker does it; the folder itself is closed to others at once, so that the
        // files this run opens or makes here meanwhile (the databases) are out of others' reach.
        folders::tidyOnFileWorker(path, {.makePrivate = true, .removeUnfinishedWrites = true});
        root = path + "/";
    }
    return *root;
}

const std::string& temp() {
    const std::lock_guard hold(rootsLock());
    auto& root = tempRoot();
    if (!root) {
        const std::string base = folders::tempBase();
        folders::createDirectories(base);
        const std::string path = base + "/tavelmoor-" + std::to_string(getuid());
        folders::createPrivateDirectory(path);
        folders::tidyOnFileWorker(path, {.removeUnfinishedWrites = true});
        root = path + "/";
    }
    return *root;
}

std::string websiteData() {
    return appSupport() + "website-data/";
}

void resetForTesting() {
    const std::lock_guard hold(rootsLock());
    appSupportRoot().reset();
    tempRoot().reset();
}

} // namespace tavelmoor::Paths
