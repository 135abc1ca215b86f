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

std::optional<std::string> firstBesideProgram(const std::vector<std::filesystem::path>& candidates,
                                              const std::function<bool(const std::filesystem::path&)>& holds) {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    for (const auto& candidate : candidates) {
        const std::filesystem::path place = executable.parent_path() / candidate;
        if (holds(place)) {
            return place.lexically_normal().string();
        }
    }
    return std::nullopt;
}

std::optional<std::string> webAppFolder() {
    if (folderForTesting()) {
        return folderForTesting();
    }
    // Beside the program in a build tree; else where the installation put it, found from the program's
    // folder first so that a moved installation still finds its own copy.
    return firstBesideProgram({"web-app", TAVELMOOR_WEB_APP_FROM_BINDIR, TAVELMOOR_WEB_APP_INSTALLED},
                              [](const std::filesystem::path& place) {
                                  std::error_code error;
                                  return std::filesystem::is_directory(place, error);
                              });
}

void setWebAppFolderForTesting(std::optional<std::string> folder) {
    folderForTesting() = std::move(folder);
}

} // namespace tavelmoor::bundle
