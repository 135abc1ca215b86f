#include "platform/FolderEntries.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

namespace tavelmoor {

namespace {

struct ClosedDirectory {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

} // namespace

int forEachEntry(int folder, const std::function<void(const char* name)>& each) {
    // The listing takes a descriptor of its own: closing it closes that one, never the caller's.
    const int listed = ::dup(folder);
    if (listed < 0) {
        return errno;
    }
    const std::unique_ptr<DIR, ClosedDirectory> entries(::fdopendir(listed));
    if (!entries) {
        const int error = errno;
        ::close(listed);
        return error;
    }
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(entries.get());
        if (entry == nullptr) {
            return errno;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            each(entry->d_name);
        }
    }
}

} // namespace tavelmoor
