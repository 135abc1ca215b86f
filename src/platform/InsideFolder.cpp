#include "platform/InsideFolder.h"

#include "platform/AtomicFile.h"
#include "platform/FileContents.h"
#include "platform/FileDescriptor.h"
#include "platform/FileFailure.h"
#include "platform/FileNames.h"
#include "platform/FolderEntries.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace tavelmoor::insideFolder {

namespace {

[[noreturn]] void fail(const std::string& shown, const char* why) {
    throw Failure(shown + ": " + why);
}

// Not found only when nothing is there: see fileFailure.
[[noreturn]] void failWithErrno(const std::string& shown, int error) {
    throw fileFailure(shown, error);
}

[[noreturn]] void leaves(const std::string& shown) {
    throw LeavesFolder("The path leads out of its folder through a link: " + shown);
}

bool isLink(int at, const std::string& name) {
    struct stat status {};
    return ::fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

// Makes the new entry of the folder `at` durable, as a write makes its rename: a file saved and
// acknowledged in a folder made just before must not vanish with that folder in a crash. A file system
// that cannot flush a folder at all says EINVAL: there is nothing to report then.
void flushFolder(int at, const std::string& shown) {
    // `at` may be a place to start from only (O_PATH), which cannot be flushed.
    const FileDescriptor folder(::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 || (::fsync(folder.get()) != 0 && errno != EINVAL)) {
        fail(shown, (std::string("cannot flush the folder that holds a new folder: ") + std::strerror(errno)).c_str());
    }
}

// The folder `name` in `at`, opened without following a link; with `create`, made (0700) when missing,
// and made durable in `at`.
FileDescriptor openFolderStep(int at, const std::string& name, bool create, const std::string& shown) {
    const bool made = create && ::mkdirat(at, name.c_str(), 0700) == 0;
    if (create && !made && errno != EEXIST) {
        failWithErrno(shown, errno);
    }
    if (made) {
        flushFolder(at, shown);
    }
    FileDescriptor folder(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) {
        // A link is reported as ENOTDIR or ELOOP: only a look at the step itself tells it from a file.
        const int error = errno;
        if (isLink(at, name)) {
            leaves(shown);
        }
        failWithErrno(shown, error);
    }
    return folder;
}

// Where the item that a path names stands: the open folder that holds it and its name there. The
// folder's own name is the first step, so that a link in its place is refused like any other.
struct Place {
    FileDescriptor holder;
    std::string name;
    bool isTheFolder; // the path names the folder itself, so `holder` lies above it
};

Place reach(const std::string& folder, std::string_view relativePath, bool createFolders) {
    const std::string shown = folder + std::string(relativePath);
    auto steps = stepsBelow(relativePath);
    if (!steps) {
        throw LeavesFolder("The path leaves its folder: " + std::string(relativePath));
    }
    const std::string itself = fileNames::withoutTrailingSlashes(folder);
    const auto slash = itself.find_last_of('/');
    if (slash == std::string::npos || itself.size() == 1) {
        throw Failure("Not a folder of its own: " + folder);
    }
    const bool isTheFolder = steps->empty();
    // From `holder`, through every step but the last.
    const auto walk = [&](FileDescriptor holder) {
        for (std::size_t index = 0; index + 1 < steps->size(); ++index) {
            holder = openFolderStep(holder.get(), (*steps)[index], createFolders, shown);
        }
        return Place{std::move(holder), std::move(steps->back()), isTheFolder};
    };
    if (!isTheFolder) {
        // The common case in one call, taking the path as the walk below does: what lies above the
        // folder as the system finds it, the folder's own name not followed. Missing, a link or not to
        // be opened, the folder is left to that walk, which makes it or says why.
        FileDescriptor opened(::open(itself.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (opened.get() >= 0) {
            return walk(std::move(opened));
        }
    }
    steps->insert(steps->begin(), itself.substr(slash + 1));

    // What lies above the folder is the user's; links there are taken as the system finds them. It is
    // only a place to start from: O_PATH, nothing in it is read.
    FileDescriptor above(::open(itself.substr(0, slash == 0 ? 1 : slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (above.get() < 0) {
        failWithErrno(shown, errno);
    }
    return walk(std::move(above));
}

// How a file is opened for reading: O_NONBLOCK keeps the open itself from waiting for a writer when a
// pipe stands there.
constexpr int readFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Whether the system takes openat2 (Linux 5.6 on); a sandbox may also refuse it.
std::atomic<bool>& takesOpenat2() {
    static std::atomic<bool> takes{true};
    return takes;
}

// The file that the path names in the folder, opened for reading in one call when no step of the whole
// path is a link: the folder's own name and every step below it, as the walk requires, but also every
// folder above it, which the walk would follow. Not open (-1) when that call fails for any reason, a
// link above the folder included: the walk then opens the file or says why.
FileDescriptor openedWithoutAnyLink(const std::string& folder, std::string_view relativePath) {
    const auto steps = stepsBelow(relativePath);
    if (!steps || steps->empty() || folder.empty() || folder.front() != '/' ||
        !takesOpenat2().load(std::memory_order_relaxed)) {
        return FileDescriptor(-1);
    }
    std::string path = fileNames::withoutTrailingSlashes(folder);
    if (path.size() == 1) {
        return FileDescriptor(-1);
    }
    for (const std::string& step : *steps) {
        path += '/';
        path += step;
    }
    open_how how{};
    how.flags = readFlags;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long opened = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (opened < 0 && (errno == ENOSYS || errno == EPERM)) {
        takesOpenat2().store(false, std::memory_order_relaxed);
    }
    return FileDescriptor(opened < 0 ? -1 : static_cast<int>(opened));
}

// The tidy pass of every start removes the files named as the program's unfinished writes are that no
// writer holds, so a file the page saves under such a name would be lost at the next start. Such names
// are refused at every step of a path the page writes or makes, folders included: one rule for the page.
void refuseUnfinishedWriteNames(const std::string& shown, std::string_view relativePath) {
    const auto steps = stepsBelow(relativePath);
    if (!steps) {
        return; // refused as a path that leaves its folder
    }
    for (const std::string& step : *steps) {
        if (isUnfinishedWriteName(step)) {
            throw Failure(FailureKind::refused, "Refusing " + shown + ": a name such as \"" + step +
                                                    "\" is kept for the program's unfinished writes.");
        }
    }
}

// Removes everything in the open folder `folder`; links are removed themselves, never followed.
void removeContents(int folder, const std::string& shown) {
    const int error = forEachEntry(folder, [&](const char* entry) {
        const std::string name = entry;
        // An entry gone since the listing is as good as removed: the file worker's tidying of an
        // earlier run's leftovers may take one at the same time.
        struct stat status {};
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                return;
            }
            failWithErrno(shown + "/" + name, errno);
        }
        if (S_ISDIR(status.st_mode)) {
            const FileDescriptor inner = openFolderStep(folder, name, false, shown + "/" + name);
            removeContents(inner.get(), shown + "/" + name);
        }
        if (::unlinkat(folder, name.c_str(), S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT) {
            failWithErrno(shown + "/" + name, errno);
        }
    });
    if (error != 0) {
        failWithErrno(shown, error);
    }
}

} // namespace

std::optional<std::vector<std::string>> stepsBelow(std::string_view relativePath) {
    if (relativePath.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::vector<std::string> steps;
    std::string_view::size_type start = 0;
    while (true) {
        const auto slash = relativePath.find('/', start);
        const std::string_view step = relativePath.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (step == "..") {
            if (steps.empty()) {
                return std::nullopt;
            }
            steps.pop_back();
        } else if (!step.empty() && step != ".") {
            steps.emplace_back(step);
        }
        if (slash == std::string_view::npos) {
            return steps;
        }
        start = slash + 1;
    }
}

OpenFile openFile(const std::string& folder, std::string_view relativePath) {
    const std::string shown = folder + std::string(relativePath);
    FileDescriptor file = openedWithoutAnyLink(folder, relativePath);
    if (file.get() < 0) {
        const Place place = reach(folder, relativePath, false);
        file = FileDescriptor(::openat(place.holder.get(), place.name.c_str(), readFlags));
        if (file.get() < 0) {
            const int error = errno;
            if (isLink(place.holder.get(), place.name)) {
                leaves(shown);
            }
            failWithErrno(shown, error);
        }
    }
    return regularFile(std::move(file), shown);
}

std::string readFile(const std::string& folder, std::string_view relativePath) {
    const OpenFile file = openFile(folder, relativePath);
    return readOpenFile(file.descriptor.get(), folder + std::string(relativePath));
}

void writeFile(const std::string& folder, std::string_view relativePath, std::string_view bytes) {
    writeFile(folder, relativePath, onePiece(bytes));
}

void writeFile(const std::string& folder, std::string_view relativePath, const NextPiece& nextPiece) {
    const std::string shown = folder + std::string(relativePath);
    refuseUnfinishedWriteNames(shown, relativePath);
    const Place place = reach(folder, relativePath, false);
    // Not even the new file beside it may be made above the folder.
    if (place.isTheFolder) {
        fail(shown, "a folder stands there");
    }
    // The rename below would replace a link rather than follow it; a link there is refused all the
    // same, as a read of it is, so that what the page wrote is what it reads back.
    if (isLink(place.holder.get(), place.name)) {
        leaves(shown);
    }
    writeFileAtomicallyIn(place.holder.get(), place.name, nextPiece, shown);
}

void makeFolders(const std::string& folder, std::string_view relativePath) {
    const std::string shown = folder + std::string(relativePath);
    refuseUnfinishedWriteNames(shown, relativePath);
    const Place place = reach(folder, relativePath, true);
    openFolderStep(place.holder.get(), place.name, true, shown);
}

bool exists(const std::string& folder, std::string_view relativePath) {
    const std::string shown = folder + std::string(relativePath);
    struct stat status {};
    try {
        const Place place = reach(folder, relativePath, false);
        if (::fstatat(place.holder.get(), place.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            failWithErrno(shown, errno);
        }
    } catch (const Failure& failure) {
        if (failure.kind() == FailureKind::notFound) {
            return false;
        }
        throw;
    }
    if (S_ISLNK(status.st_mode)) {
        leaves(shown);
    }
    return true;
}

void removeItem(const std::string& folder, std::string_view relativePath) {
    const Place place = reach(folder, relativePath, false);
    const std::string shown = folder + std::string(relativePath);
    struct stat status {};
    if (::fstatat(place.holder.get(), place.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            throw Failure(FailureKind::notFound, shown + ": nothing exists there");
        }
        failWithErrno(shown, errno);
    }
    if (S_ISDIR(status.st_mode)) {
        const FileDescriptor item = openFolderStep(place.holder.get(), place.name, false, shown);
        removeContents(item.get(), shown);
    }
    if (::unlinkat(place.holder.get(), place.name.c_str(), S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0) != 0) {
        failWithErrno(shown, errno);
    }
}

} // namespace tavelmoor::insideFolder
