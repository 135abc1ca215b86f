#include "platform/PrivateFolder.h"

#include "platform/FileDescriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string_view>

namespace tavelmoor::folders {

namespace {

constexpr mode_t othersBits = S_IRWXG | S_IRWXO;

struct ClosedDirectory {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

// `folder` is open, reached without following a link.
void makeFolderPrivate(int folder) {
    struct stat status {};
    if (::fstat(folder, &status) == 0 && (status.st_mode & othersBits) != 0) {
        ::fchmod(folder, status.st_mode & 07777 & ~othersBits);
    }
    const int listed = ::dup(folder);
    if (listed < 0) {
        return;
    }
    std::unique_ptr<DIR, ClosedDirectory> entries(::fdopendir(listed));
    if (!entries) {
        ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(entries.get())) {
        const char* name = entry->d_name;
        if (std::string_view(name) == "." || std::string_view(name) == "..") {
            continue;
        }
        struct stat inner {};
        if (::fstatat(folder, name, &inner, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (S_ISDIR(inner.st_mode)) {
            const FileDescriptor below(::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (below.get() >= 0) {
                makeFolderPrivate(below.get());
            }
        } else if (S_ISREG(inner.st_mode) && (inner.st_mode & othersBits) != 0) {
            // With AT_SYMLINK_NOFOLLOW the change goes to the entry itself: should a link have taken
            // the file's place since the look above, it is refused rather than followed.
            ::fchmodat(folder, name, inner.st_mode & 07777 & ~othersBits, AT_SYMLINK_NOFOLLOW);
        }
    }
}

} // namespace

void makePrivate(const std::string& path) {
    // The folder's own path is the user's setup; below it, nothing is followed.
    const FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) {
        makeFolderPrivate(folder.get());
    }
}

} // namespace tavelmoor::folders
