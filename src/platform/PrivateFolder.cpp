#include "platform/PrivateFolder.h"

#include "platform/AtomicFile.h"
#include "platform/FileDescriptor.h"
#include "platform/FileWorker.h"
#include "platform/FolderEntries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavelmoor::folders {

namespace {

constexpr mode_t othersBits = S_IRWXG | S_IRWXO;

void closeToOthers(int folder) {
    struct stat status {};
    if (::fstat(folder, &status) == 0 && (status.st_mode & othersBits) != 0) {
        ::fchmod(folder, status.st_mode & 07777 & ~othersBits);
    }
}

// The folder's own path is the user's setup; below it, nothing is followed.
FileDescriptor openFolder(const std::string& path) {
    return FileDescriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// `folder` is open, reached without following a link.
void tidyFolder(int folder, const Tidying& what) {
    if (what.makePrivate) {
        closeToOthers(folder);
    }
    // What the listing cannot reach (a folder that cannot be opened or read to its end) stays as it is:
    // a tidying never fails.
    forEachEntry(folder, [&](const char* name) {
        struct stat inner {};
        if (::fstatat(folder, name, &inner, AT_SYMLINK_NOFOLLOW) != 0) {
            return;
        }
        if (S_ISDIR(inner.st_mode)) {
            const FileDescriptor below(::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (below.get() >= 0) {
                tidyFolder(below.get(), what);
            }
        } else if (S_ISREG(inner.st_mode) && what.removeUnfinishedWrites && removeIfUnfinishedWrite(folder, name)) {
            return;
        } else if (S_ISREG(inner.st_mode) && what.makePrivate && (inner.st_mode & othersBits) != 0) {
            // With AT_SYMLINK_NOFOLLOW the change goes to the entry itself: should a link have taken
            // the file's place since the look above, it is refused rather than followed.
            ::fchmodat(folder, name, inner.st_mode & 07777 & ~othersBits, AT_SYMLINK_NOFOLLOW);
        }
    });
}

} // namespace

void tidy(const std::string& path, Tidying what) {
    const FileDescriptor folder = openFolder(path);
    if (folder.get() >= 0) {
        tidyFolder(folder.get(), what);
    }
}

void tidyOnFileWorker(const std::string& path, Tidying what) {
    if (what.makePrivate) {
        // One change, at once: a folder that others cannot enter keeps them from everything below it,
        // however long the walk takes to reach it.
        const FileDescriptor folder = openFolder(path);
        if (folder.get() >= 0) {
            closeToOthers(folder.get());
        }
    }
    fileWorker::submit([path, what] { tidy(path, what); });
}

} // namespace tavelmoor::folders
