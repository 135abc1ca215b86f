/*
 * Splits a path, read only as text, into its folder, its last component and that component's
 * extension, each found from the last separator, without touching the disk.
 */
#include "platform/FileNames.h"

namespace tavelmoor::fileNames {

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // The root keeps its slash, so "/a" gives "/" and never an empty folder.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string extensionOf(const std::string& path) {
    const std::string name = nameOf(path);
    // A leading dot counts too: ".bashrc" gives "bashrc", and "a.tar.gz" gives "gz".
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string withoutTrailingSlashes(std::string path, std::size_t most) {
    for (std::size_t dropped = 0; dropped < most && path.size() > 1 && path.back() == '/'; ++dropped) {
        path.pop_back();
    }
    return path;
}

} // namespace tavelmoor::fileNames
