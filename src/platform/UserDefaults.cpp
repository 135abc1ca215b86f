#include "platform/UserDefaults.h"

#include "platform/AtomicFile.h"
#include "platform/Failure.h"
#include "platform/FileContents.h"
#include "platform/FileLock.h"
#include "platform/FileNames.h"
#include "platform/Folders.h"
#include "platform/PrivateFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace tavelmoor {

namespace {

const nlohmann::json& noValues() {
    static const nlohmann::json empty = nlohmann::json::object();
    return empty;
}

[[noreturn]] void failToRead(const std::string& path) {
    throw Failure("Cannot read the preferences file " + path + ": " + std::strerror(errno));
}

// Moves an unusable file out of the way under a name that says when, so nothing of it is lost. False
// when it could not be moved: it is still in the way then.
bool moveAside(const std::string& path) {
    const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    std::string target = path + ".unreadable-" + std::to_string(stamp);
    std::error_code error;
    for (int attempt = 1; std::filesystem::exists(std::filesystem::symlink_status(target, error)); ++attempt) {
        target = path + ".unreadable-" + std::to_string(stamp) + "-" + std::to_string(attempt);
    }
    // A file that is gone meanwhile is in nobody's way.
    return std::rename(path.c_str(), target.c_str()) == 0 || errno == ENOENT;
}

} // namespace

bool UserDefaults::Snapshot::describes(const struct stat& now) const {
    return file.get() >= 0 && now.st_dev == status.st_dev && now.st_ino == status.st_ino &&
           now.st_size == status.st_size && now.st_mtim.tv_sec == status.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == status.st_mtim.tv_nsec;
}

UserDefaults::UserDefaults(std::string filePath)
    : filePath_(std::move(filePath)), lockPath_(filePath_ + ".lock") {}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) {
    const nlohmann::json& values = current();
    const auto found = values.find(key);
    if (found == values.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

void UserDefaults::setObject(const std::string& value, const std::string& key) {
    change(key, value);
}

void UserDefaults::removeObject(const std::string& key) {
    change(key, std::nullopt);
}

// Whether a file is there; the file system's answer when it cannot tell. A path whose folder is
// missing, or is no folder, holds no file.
bool UserDefaults::statFile(struct stat& status) const {
    if (::stat(filePath_.c_str(), &status) == 0) {
        return true;
    }
    if (errno == ENOENT || errno == ENOTDIR) {
        return false;
    }
    failToRead(filePath_);
}

const nlohmann::json& UserDefaults::current() {
    if (!tidied_) {
        // One try: taking the lock tidies the folder, and a read waits for no other process.
        tryLock();
    }
    struct stat now {};
    if (!statFile(now)) {
        snapshot_.reset();
        return noValues();
    }
    // The ordinary read: one look at the file, which has not changed since it was last read.
    if (snapshot_ && snapshot_->describes(now)) {
        return snapshot_->values;
    }
    // No lock: every write puts a whole new file in place by a rename, so the file opened is either the
    // one before or the one after, and a read works where the lock cannot be had (a folder the program
    // may not write, another process holding on to it).
    readFile(false);
    return snapshot_ ? snapshot_->values : noValues();
}

void UserDefaults::change(const std::string& key, const std::optional<std::string>& value) {
    struct stat now {};
    if (!value && !statFile(now)) {
        return;
    }
    folders::createDirectories(fileNames::folderOf(filePath_));
    const FileDescriptor held = lock();
    // The change goes to the file as it is now, whatever another process wrote since the last look.
    if (!statFile(now)) {
        snapshot_.reset();
    } else if (!snapshot_ || !snapshot_->describes(now)) {
        readFile(true);
    }
    nlohmann::json values = snapshot_ ? snapshot_->values : noValues();
    if (value) {
        values[key] = *value;
    } else if (values.erase(key) == 0) {
        return;
    }
    // The unreadable file is the user's only copy of what was kept: it is never written over.
    if (snapshot_ && snapshot_->unreadableInPlace) {
        if (!moveAside(filePath_)) {
            throw Failure("The unreadable preferences file " + filePath_ +
                          " cannot be moved aside; it is kept and nothing is written.");
        }
        snapshot_.reset();
    }
    // Keys and values are the page's: invalid UTF-8 is replaced rather than refused.
    writeFileAtomically(filePath_, values.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    holdWritten(std::move(values));
}

// Every change of the file, in any process, holds this lock from its read to its rename; it goes
// when the descriptor is closed. Another process that holds on to it fails the change after a while
// instead of holding it, and all preference work queued behind it, without end.
FileDescriptor UserDefaults::lock() {
    FileDescriptor held = openLock();
    if (held.get() < 0) {
        throw Failure("Cannot open the lock of the preferences file " + lockPath_ + ": " + std::strerror(errno));
    }
    const int failure = fileLock::lockExclusively(held.get());
    if (failure == EWOULDBLOCK) {
        throw Failure("The preferences file is locked by another process (" + lockPath_ + "); nothing was written.");
    }
    if (failure != 0) {
        throw Failure("Cannot lock the preferences file " + lockPath_ + ": " + std::strerror(failure));
    }
    tidyOnce();
    return held;
}

// The lock at once, or none: it cannot be made, or another process holds it.
std::optional<FileDescriptor> UserDefaults::tryLock() {
    FileDescriptor held = openLock();
    if (held.get() < 0 || fileLock::lockExclusively(held.get(), std::chrono::milliseconds(0)) != 0) {
        return std::nullopt;
    }
    tidyOnce();
    return held;
}

FileDescriptor UserDefaults::openLock() const {
    return FileDescriptor(::open(lockPath_.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
}

// With the lock held.
void UserDefaults::tidyOnce() {
    if (!tidied_) {
        // Only this store's writes make new files in its folder, and every one of them holds the lock:
        // what is there now is what an earlier process's end cut short.
        folders::tidy(fileNames::folderOf(filePath_), {.removeUnfinishedWrites = true});
        tidied_ = true;
    }
}

void UserDefaults::readFile(bool underLock) {
    // O_NONBLOCK keeps the open from waiting for a writer when a pipe stands at the path.
    FileDescriptor file(::open(filePath_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            snapshot_.reset();
            return;
        }
        failToRead(filePath_);
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        failToRead(filePath_);
    }
    // A read that fails throws here: the file is kept, and the next use reads it again.
    nlohmann::json parsed = nlohmann::json::parse(readOpenFile(file.get(), filePath_), nullptr, false);
    if (parsed.is_object()) {
        snapshot_.emplace(Snapshot{std::move(parsed), std::move(file), status});
        return;
    }
    if (!underLock) {
        // Moved aside only under the lock, so that a good file that another process puts in place just
        // now is not moved aside instead; read again then, as it may be that one. Without the lock the
        // read goes on with no values, and the next write moves the file aside.
        if (const auto held = tryLock()) {
            readFile(true);
            return;
        }
        snapshot_.emplace(Snapshot{nlohmann::json::object(), std::move(file), status, true});
        return;
    }
    // Read whole, and not a store: kept aside under a name of its own.
    if (moveAside(filePath_)) {
        snapshot_.reset();
        return;
    }
    snapshot_.emplace(Snapshot{nlohmann::json::object(), std::move(file), status, true});
}

// With the lock held, after `values` replaced the file.
void UserDefaults::holdWritten(nlohmann::json values) {
    FileDescriptor file(::open(filePath_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0) {
        // The write is done; only the next read has to read the file again.
        snapshot_.reset();
        return;
    }
    snapshot_.emplace(Snapshot{std::move(values), std::move(file), status});
}

} // namespace tavelmoor
