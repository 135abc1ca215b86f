#include "platform/AtomicFile.h"

#include "platform/Failure.h"
#include "platform/FileDescriptor.h"
#include "platform/FileNames.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <set>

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

bool isTemporaryName(std::string_view name) {
    return name.size() == temporaryPrefix.size() + temporaryRandomLength && name.starts_with(temporaryPrefix) &&
           name.substr(temporaryPrefix.size()).find_first_not_of(temporaryLetters) == std::string_view::npos;
}

// The new files of the writes under way in this process, by name, so that the removal of an earlier
// run's leftovers never takes one: a writer names its file here before it makes it and takes the name
// back only once the file is renamed or removed. Never destroyed: a write may still run on another
// thread while the process ends.
std::mutex& underWayLock() {
    static auto* const lock = new std::mutex();
    return *lock;
}

std::multiset<std::string, std::less<>>& underWay() {
    static auto* const names = new std::multiset<std::string, std::less<>>();
    return *names;
}

class WriteUnderWay {
public:
    WriteUnderWay() : name_(temporaryName()) {
        const std::lock_guard hold(underWayLock());
        underWay().insert(name_);
    }
    ~WriteUnderWay() {
        const std::lock_guard hold(underWayLock());
        underWay().erase(underWay().find(name_));
    }
    WriteUnderWay(const WriteUnderWay&) = delete;
    WriteUnderWay& operator=(const WriteUnderWay&) = delete;

    const std::string& name() const { return name_; }

private:
    std::string name_;
};

} // namespace

bool removeIfUnfinishedWrite(int folderFd, const char* name) {
    if (!isTemporaryName(name)) {
        return false;
    }
    // Held until the file is gone: no write of this process can make a file of this name meanwhile.
    const std::lock_guard hold(underWayLock());
    if (underWay().contains(std::string_view(name))) {
        return false;
    }
    struct stat status {};
    // A link or a folder of that name is nothing a write made: it stays.
    return ::fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
           ::unlinkat(folderFd, name, 0) == 0;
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
    std::optional<WriteUnderWay> underWay;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        underWay.emplace();
        fd = ::openat(folderFd, underWay->name().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    const std::string& temporary = underWay->name();
    FileDescriptor file(fd);
    if (file.get() < 0) {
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
