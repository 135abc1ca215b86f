#include "platform/FileAccessGrants.h"

#include "platform/UrlParts.h"

#include <map>

namespace tavelmoor::fileAccess {

namespace {

// Keyed by the decoded local path, so that two spellings of one file URL ("%20" or a blank, a
// "localhost" host or none) share their grants. Touched only on the main thread.
std::map<std::string, int>& grants() {
    static std::map<std::string, int> table;
    return table;
}

} // namespace

void beginAccess(const std::string& fileUrl) {
    if (const auto path = localPathOfFileUrl(fileUrl)) {
        ++grants()[*path];
    }
}

bool endAccess(const std::string& fileUrl) {
    const auto path = localPathOfFileUrl(fileUrl);
    if (!path) {
        return false;
    }
    const auto found = grants().find(*path);
    if (found == grants().end()) {
        return false;
    }
    if (--found->second == 0) {
        grants().erase(found);
    }
    return true;
}

bool isGranted(const std::string& path) {
    return grants().count(path) != 0;
}

void resetForTesting() {
    grants().clear();
}

} // namespace tavelmoor::fileAccess
