#pragma once

// A per-user store of string values under string keys that outlives the process and is shared by
// every process of the user: a JSON object in one file, private to the user (0600).
//
// Every change is made to the file as it is on disk, under a lock (a file beside it) that each change
// of any process holds from its read to the rename of its new file, so two processes never lose each
// other's keys; a read sees what another process wrote. A change waits for another process's lock at
// most fileLock::longestWait, then fails. A read takes no lock (each write renames a whole file into
// place), so it works where no lock can be had. A file that was read whole and does not hold a JSON
// object is moved aside under the lock (kept, never deleted) and the store starts empty; while it
// cannot be moved aside, every change fails rather than replace it. A file that cannot be read at all
// (no descriptor to spare, an I/O error, no permission) is left as it is: that read or change fails,
// and the next one tries again.
//
// One thread at a time: the program keeps all its use of the store in one line of file work.

#include "platform/FileDescriptor.h"

#include <sys/stat.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tavelmoor {

class UserDefaults {
public:
    // The store kept in `filePath`. Nothing is read before the first use; the folder is made on the
    // first write. The first use that takes the lock removes from the folder the new files of writes
    // that an earlier process's end cut short (the lock keeps another process's write under way from
    // them).
    explicit UserDefaults(std::string filePath);

    const std::string& filePath() const { return filePath_; }

    // The string under `key`, or none when nothing, or something other than a string, is stored there.
    // Throws Failure when the file cannot be read; never waits for the lock.
    std::optional<std::string> stringForKey(const std::string& key);
    // Stores or replaces the string under `key`. Throws Failure when the file cannot be read or
    // written, or the lock cannot be had; the file then stays as it was.
    void setObject(const std::string& value, const std::string& key);
    // Removes `key`; a key that holds nothing is no error. Throws Failure like setObject.
    void removeObject(const std::string& key);

private:
    // What the file held when this process last read or wrote it. The file stays open, so that its
    // inode cannot be freed and given to a later file: a file at the path with the same device, inode,
    // size and time of change is this one, and the file need not be read again.
    struct Snapshot {
        nlohmann::json values;
        FileDescriptor file;
        struct stat status;
        // It was read whole and is no JSON object, and it could not be moved aside (or the lock to move
        // it was not to be had).
        bool unreadableInPlace = false;

        bool describes(const struct stat& now) const;
    };

    const nlohmann::json& current();
    void change(const std::string& key, const std::optional<std::string>& value);
    FileDescriptor lock();
    std::optional<FileDescriptor> tryLock();
    FileDescriptor openLock() const;
    void tidyOnce();
    bool statFile(struct stat& status) const;
    void readFile(bool underLock);
    void holdWritten(nlohmann::json values);

    std::string filePath_;
    std::string lockPath_;
    bool tidied_ = false;
    // None: nothing read yet, or no file there when last looked at.
    std::optional<Snapshot> snapshot_;
};

} // namespace tavelmoor
