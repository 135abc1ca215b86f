#include "platform/FileContents.h"

#include "platform/Failure.h"
#include "platform/FileDescriptor.h"
#include "platform/FileFailure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tavelmoor {

namespace {

[[noreturn]] void fail(const std::string& path, int error) {
    throw fileFailure("Cannot read " + path, error);
}

off_t regularFileSize(int fd, const std::string& shownPath) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        fail(shownPath, errno);
    }
    // A folder or a pipe holds no file to read: as good as none there.
    if (!S_ISREG(status.st_mode)) {
        throw Failure(FailureKind::notFound, "Cannot read " + shownPath + ": it is not a file");
    }
    return status.st_size;
}

} // namespace

OpenFile openRegularFile(const std::string& path) {
    if (path.find('\0') != std::string::npos) {
        throw Failure(FailureKind::notFound, "Cannot read " + path + ": the path holds a NUL character");
    }
    // O_NONBLOCK keeps the open itself from waiting for a writer when a pipe stands at the path.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        fail(path, errno);
    }
    return regularFile(std::move(file), path);
}

std::string readFileContents(const std::string& path) {
    const OpenFile file = openRegularFile(path);
    return readOpenFile(file, path);
}

namespace {

// Reads `fd` into a text of `size` bytes: up to its end when `toEnd`, else no further than `size`.
std::string readFrom(int fd, off_t size, bool toEnd, const std::string& shownPath) {
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t filled = 0;
    while (true) {
        if (filled == bytes.size()) {
            if (!toEnd) {
                break;
            }
            // The file may have grown since fstat: read on until its real end.
            bytes.resize(bytes.size() + 4096);
        }
        const ssize_t count = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(shownPath, errno);
        }
        if (count == 0) {
            break;
        }
        filled += static_cast<std::size_t>(count);
    }
    bytes.resize(filled);
    return bytes;
}

} // namespace

std::string readOpenFile(int fd, const std::string& shownPath) {
    return readFrom(fd, regularFileSize(fd, shownPath), true, shownPath);
}

std::string readOpenFile(const OpenFile& file, const std::string& shownPath) {
    return readFrom(file.descriptor.get(), static_cast<off_t>(file.size), false, shownPath);
}

OpenFile regularFile(FileDescriptor fd, const std::string& shownPath) {
    const off_t size = regularFileSize(fd.get(), shownPath);
    return OpenFile{std::move(fd), static_cast<std::int64_t>(size)};
}

} // namespace tavelmoor
