#include "platform/AtomicFile.h"

#include "platform/Failure.h"
#include "platform/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tavelmoor {

namespace {

[[noreturn]] void fail(const std::string& path, const char* step) {
    throw Failure(std::string("Cannot write ") + path + " (" + step + "): " + std::strerror(errno));
}

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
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

} // namespace

void writeFileAtomically(const std::string& path, std::string_view bytes) {
    // A short name of its own in the same folder: the path's name followed by a suffix would not fit
    // when that name is already as long as the file system allows.
    std::string pattern = folderOf(path) + "/.writing-XXXXXX";
    std::vector<char> temporaryName(pattern.begin(), pattern.end());
    temporaryName.push_back('\0');
    FileDescriptor file(mkostemp(temporaryName.data(), O_CLOEXEC));
    if (file.get() < 0) {
        fail(path, "create");
    }
    const std::string temporary(temporaryName.data());
    const auto discard = [&](const char* step) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        fail(path, step);
    };
    // mkstemp makes the file 0600; give it the usual mode for a user's file.
    if (::fchmod(file.get(), 0644) != 0) {
        discard("chmod");
    }
    if (!writeAll(file.get(), bytes)) {
        discard("write");
    }
    if (::fsync(file.get()) != 0) {
        discard("flush");
    }
    if (!file.close()) {
        discard("close");
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        discard("rename");
    }
    // Make the rename itself durable.
    FileDescriptor folder(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) {
        ::fsync(folder.get());
    }
}

} // namespace tavelmoor
