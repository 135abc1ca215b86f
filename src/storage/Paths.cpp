#include "storage/Paths.h"

#include "platform/Folders.h"

#include <unistd.h>

#include <optional>

namespace tavelmoor::Paths {

namespace {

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
    auto& root = appSupportRoot();
    if (!root) {
        const std::string path = folders::userDataHome() + "/tavelmoor";
        folders::createDirectories(path);
        root = path + "/";
    }
    return *root;
}

const std::string& temp() {
    auto& root = tempRoot();
    if (!root) {
        const std::string base = folders::tempBase();
        folders::createDirectories(base);
        const std::string path = base + "/tavelmoor-" + std::to_string(getuid());
        folders::createPrivateDirectory(path);
        root = path + "/";
    }
    return *root;
}

std::string websiteData() {
    return appSupport() + "/website-data/";
}

void resetForTesting() {
    appSupportRoot().reset();
    tempRoot().reset();
}

} // namespace tavelmoor::Paths
