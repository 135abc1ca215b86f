/*
 * Works out the per-user folders from the environment, taking only absolute values with trailing
 * slashes dropped and falling back to paths under the home folder, and creates folders either as a
 * chain of missing parents or as one private folder it then checks. Every failure throws Failure
 * with a message that names the path.
 */
#include "platform/Folders.h"

#include "platform/Failure.h"
#include "platform/FileNames.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tavelmoor::folders {

namespace {

using fileNames::withoutTrailingSlashes;

// An environment folder counts only when it is an absolute path, as the XDG rules say.
const char* absoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? value : nullptr;
}

std::string homeFolder() {
    if (const char* home = absoluteEnv("HOME")) {
        return withoutTrailingSlashes(home);
    }
    // Reached only when $HOME is unset or not absolute; the password entry of the real user id is
    // asked next.
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return withoutTrailingSlashes(entry->pw_dir);
    }
    throw Failure("The home folder is unknown.");
}

std::string envFolderOr(const char* name, const char* fallbackUnderHome) {
    if (const char* value = absoluteEnv(name)) {
        return withoutTrailingSlashes(value);
    }
    // The fallback starts with "/" and the home folder has no trailing slash, so "/home/u" plus
    // "/.config" gives "/home/u/.config".
    return homeFolder() + fallbackUnderHome;
}

} // namespace

std::string userDataHome() {
    return envFolderOr("XDG_DATA_HOME", "/.local/share");
}

std::string userConfigHome() {
    return envFolderOr("XDG_CONFIG_HOME", "/.config");
}

std::string userCacheHome() {
    return envFolderOr("XDG_CACHE_HOME", "/.cache");
}

std::string tempBase() {
    if (const char* value = absoluteEnv("TMPDIR")) {
        return withoutTrailingSlashes(value);
    }
    return "/tmp";
}

void createDirectories(const std::string& path) {
    // Every missing folder from the top down, each private to the user as it is made (as the XDG rules
    // ask of the folders a program makes); folders that exist already are left as they are.
    int lastError = 0;
    std::string::size_type slash = 0;
    do {
        // Searching from slash + 1 skips a leading "/": for "/a/b" the steps are "/a" (slash 2),
        // then "/a/b" (npos, so substr takes the whole path).
        slash = path.find('/', slash + 1);
        const std::string step = path.substr(0, slash);
        lastError = 0;
        // A step ending in "/" comes from a doubled slash ("/a/" in "/a//b") and is skipped.
        if (!step.empty() && step.back() != '/' && ::mkdir(step.c_str(), 0700) != 0 && errno != EEXIST) {
            lastError = errno;
        }
    } while (slash != std::string::npos);
    struct stat status {};
    // Success is judged by the final path alone; when mkdir met EEXIST on a file, lastError stays
    // 0 and the message says a file stands there.
    if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        return;
    }
    throw Failure("Cannot create the folder " + path + ": " +
                  (lastError != 0 ? std::string(std::strerror(lastError)) : std::string("a file stands in its place")));
}

void createPrivateDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        throw Failure("Cannot create the folder " + path + ": " + std::strerror(errno));
    }
    struct stat status {};
    // lstat, not stat, so that a symbolic link which mkdir's EEXIST let through is seen as a link
    // and refused.
    if (lstat(path.c_str(), &status) != 0) {
        throw Failure("Cannot read the folder " + path + ": " + std::strerror(errno));
    }
    if (S_ISLNK(status.st_mode) || !S_ISDIR(status.st_mode)) {
        throw Failure("Refusing " + path + ": it is not a folder.");
    }
    if (status.st_uid != getuid()) {
        throw Failure("Refusing " + path + ": it belongs to another user.");
    }
}

} // namespace tavelmoor::folders
