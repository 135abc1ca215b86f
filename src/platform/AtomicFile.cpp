#include "platform/AtomicFile.h"

#include "platform/Failure.h"
#include "platform/FileDescriptor.h"
#include "platform/FileNames.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>

namespace tavelmoor {

namespace {

[[noreturn]] void fail(const std::string& path, const char* step) {
    throw Failure(std::string("Cannot write ") + path + " (" + step + "): " + std::strerror(errno));
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

constexpr std::string_view temporaryPrefix = ".writing-";
constexpr std::size_t temporaryRandomLength = 6;
constexpr std::string_view temporaryLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// A short name of its own in the same folder: the target's name followed by a suffix would not fit
// when that name is already as long as the file system allows. Random, so that two writers (two
// threads, two processes) never meet; no state is kept between calls.
std::string temporaryName() {
    unsigned char random[temporaryRandomLength] = {};
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // Only an interrupted or unavailable call lands here; the creation below still refuses to
        // reuse a name, and a clash is tried again.
        const auto mixed = static_cast<unsigned long>(getpid()) ^ static_cast<unsigned long>(time(nullptr));
        std::memcpy(random, &mixed, std::min(sizeof random, sizeof mixed));
    }
    std::string name(temporaryPrefix);
    for (const unsigned char byte : random) {
        name += temporaryLetters[byte % temporaryLetters.size()];
    }
    return name;
}

bool isSameFile(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Whether `name` in `folderFd` still names the open file `fd`.
bool namesFile(int folderFd, const char* name, int fd) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::fstatat(folderFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           isSameFile(opened, named);
}

// A write's new file, locked (flock, exclusive) from its making until after its rename: the tidy pass
// of every process removes only the new files that it can lock, so a write under way in this process
// or in another one (a second start of the program runs its own tidy pass) keeps its file.
struct NewFile {
    FileDescriptor locked;
    std::string name;
};

// Between the making and the lock a tidy pass may have locked the file and removed it: then another
// name is tried. Fails with errno set.
std::optional<NewFile> makeNewFile(int folderFd) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporaryName();
        FileDescriptor file(
            ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.get() < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return std::nullopt;
        }
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            // A tidy pass holds it and removes it.
            continue;
        }
        // Any other refusal is a file system without locks: no tidy pass can lock the file there
        // either, so none takes it.
        if (namesFile(folderFd, name.c_str(), file.get())) {
            return NewFile{std::move(file), std::move(name)};
        }
    }
    errno = EEXIST;
    return std::nullopt;
}

} // namespace

bool isUnfinishedWriteName(std::string_view name) {
    return name.size() == temporaryPrefix.size() + temporaryRandomLength && name.starts_with(temporaryPrefix) &&
           name.substr(temporaryPrefix.size()).find_first_not_of(temporaryLetters) == std::string_view::npos;
}

bool removeIfUnfinishedWrite(int folderFd, const char* name) {
    if (!isUnfinishedWriteName(name)) {
        return false;
    }
    // O_NONBLOCK: a pipe of that name must not hold the tidy pass at its open.
    const FileDescriptor file(::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    // A link or a folder of that name is nothing a write made: it stays. So does a file whose writer
    // still holds it, in this process or another.
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        ::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        return false;
    }
    // Removed while locked, and only while the name is still the locked file's: a writer that let go
    // of its lock has renamed its file away, and the name may stand for another file by now.
    return namesFile(folderFd, name, file.get()) && ::unlinkat(folderFd, name, 0) == 0;
}

void writeFileAtomicallyIn(int folderFd, const std::string& name, std::string_view bytes,
                           const std::string& shownPath) {
    writeFileAtomicallyIn(folderFd, name, onePiece(bytes), shownPath);
}

NextPiece onePiece(std::string_view bytes) {
    return [bytes, given = false]() mutable -> std::optional<std::string_view> {
        if (given) {
            return std::nullopt;
        }
        given = true;
        return bytes;
    };
}

void writeFileAtomicallyIn(int folderFd, const std::string& name, const NextPiece& nextPiece,
                           const std::string& shownPath) {
    std::optional<NewFile> made = makeNewFile(folderFd);
    if (!made) {
        fail(shownPath, "create");
    }
    const std::string& temporary = made->name;
    // The lock goes with the last descriptor of the file: this one is closed (and its failure seen)
    // before the rename, the locked one only after it.
    FileDescriptor file(::fcntl(made->locked.get(), F_DUPFD_CLOEXEC, 0));
    if (file.get() < 0) {
        const int saved = errno;
        ::unlinkat(folderFd, temporary.c_str(), 0);
        errno = saved;
        fail(shownPath, "create");
    }
    const auto discard = [&](const char* step) {
        const int saved = errno;
        ::unlinkat(folderFd, temporary.c_str(), 0);
        errno = saved;
        fail(shownPath, step);
    };
    // Exactly 0600 whatever the umask: the files are the user's records.
    if (::fchmod(file.get(), 0600) != 0) {
        discard("chmod");
    }
    bool written = true;
    try {
        while (const auto piece = nextPiece()) {
            if (!writeAll(file.get(), *piece)) {
                written = false;
                break;
            }
        }
    } catch (...) {
        // The contents could not be had: nothing of them stays.
        ::unlinkat(folderFd, temporary.c_str(), 0);
        throw;
    }
    if (!written) {
        discard("write");
    }
    if (::fsync(file.get()) != 0) {
        discard("flush");
    }
    if (!file.close()) {
        discard("close");
    }
    if (::renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) != 0) {
        discard("rename");
    }
    // Make the rename itself durable. A file system that cannot flush a folder at all says EINVAL:
    // there is nothing to report then.
    if (::fsync(folderFd) != 0 && errno != EINVAL) {
        fail(shownPath, "flush the folder");
    }
}

void writeFileAtomically(const std::string& path, std::string_view bytes) {
    const FileDescriptor folder(::open(fileNames::folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        fail(path, "open the folder");
    }
    writeFileAtomicallyIn(folder.get(), fileNames::nameOf(path), bytes, path);
}

} // namespace tavelmoor
