/*
 * Stands in for fsync and rename within the test executable: each checks state that the guard
 * classes set in their constructors and clear in their destructors, then either fails with an
 * errno or passes the call on to the C library's own function, found through dlsym(RTLD_NEXT).
 */
#include "FailingCalls.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

namespace tavelmoor::testing {
namespace {

// thread_local, so a guard affects only the thread that made it; the atomic below reaches every
// thread.
thread_local bool folderFlushFails = false;
std::atomic<bool> folderFlushFailsEverywhere{false};
thread_local std::optional<std::string> renameFailsFrom;
thread_local std::function<void()> duringFileFlush;

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

FailingFolderFlush::FailingFolderFlush(Where where) {
    folderFlushFails = true;
    folderFlushFailsEverywhere = where == Where::everyThread;
}
FailingFolderFlush::~FailingFolderFlush() {
    folderFlushFails = false;
    folderFlushFailsEverywhere = false;
}

FailingRename::FailingRename(std::string from) { renameFailsFrom = std::move(from); }
FailingRename::~FailingRename() { renameFailsFrom.reset(); }

DuringFileFlush::DuringFileFlush(std::function<void()> meanwhile) { duringFileFlush = std::move(meanwhile); }
DuringFileFlush::~DuringFileFlush() { duringFileFlush = nullptr; }

} // namespace tavelmoor::testing

extern "C" {

int fsync(int fd) {
    struct stat status {};
    const bool folderFlushFails =
        tavelmoor::testing::folderFlushFails || tavelmoor::testing::folderFlushFailsEverywhere;
    // Only directories fail; regular-file flushes still go through.
    if (folderFlushFails && fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        errno = EIO;
        return -1;
    }
    if (tavelmoor::testing::duringFileFlush && fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        // Once: what it runs may flush files of its own.
        const auto meanwhile = std::exchange(tavelmoor::testing::duringFileFlush, nullptr);
        meanwhile();
    }
    // Looked up once on the first call; RTLD_NEXT skips this definition and finds the next one.
    static const auto next = tavelmoor::testing::real<int (*)(int)>("fsync");
    return next(fd);
}

int rename(const char* from, const char* to) {
    // Exact string match: "./a" does not match "a".
    if (tavelmoor::testing::renameFailsFrom && from != nullptr && *tavelmoor::testing::renameFailsFrom == from) {
        errno = EBUSY;
        return -1;
    }
    static const auto next = tavelmoor::testing::real<int (*)(const char*, const char*)>("rename");
    return next(from, to);
}

} // extern "C"
