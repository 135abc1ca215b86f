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

// A short name of its own in the same folder: the target's name followed by a suffix would not fit
// when that name is already as long as the file system allows. Random, so that two writers (two
// threads, two processes) never meet; no state is kept between calls.
std::string temporaryName() {
    unsigned char random[6] = {};
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // Only an interrupted or unavailable call lands here; the creation below still refuses to
        // reuse a name, and a clash is tried again.
        const auto mixed = static_cast<unsigned long>(getpid()) ^ static_cast<unsigned long>(time(nullptr));
        std::memcpy(random, &mixed, std::min(sizeof random, sizeof mixed));
    }
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = ".writing-";
    for (const unsigned char byte : random) {
        name += letters[byte % (sizeof letters - 1)];
    }
    return name;
}

} // namespace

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
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = temporaryName();
        fd = ::openat(folderFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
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
