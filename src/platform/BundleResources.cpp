#include "platform/BundleResources.h"

#include <filesystem>
#include <system_error>

namespace tavelmoor::bundle {

namespace {

std::optional<std::string>& folderForTesting() {
    static std::optional<std::string> folder;
    return folder;
}

} // namespace

std::optional<std::string> webAppFolder() {
    if (folderForTesting()) {
        return folderForTesting();
    }
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    // Beside the program in a build tree; else where the installation put it, found from the program's
    // folder first so that a moved installation still finds its own copy.
    const std::filesystem::path beside = executable.parent_path();
    for (const auto& candidate : {beside / "web-app", beside / TAVELMOOR_WEB_APP_FROM_BINDIR,
                                  std::filesystem::path(TAVELMOOR_WEB_APP_INSTALLED)}) {
        if (std::filesystem::is_directory(candidate, error)) {
            return candidate.lexically_normal().string();
        }
    }
    return std::nullopt;
}

void setWebAppFolderForTesting(std::optional<std::string> folder) {
    folderForTesting() = std::move(folder);
}

} // namespace tavelmoor::bundle
