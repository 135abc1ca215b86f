#pragma once

// The failure of a file operation, told by what the system answered. Only an answer that nothing is
// there makes it "not found": any other (no descriptor left, no permission, an I/O error) says nothing
// about whether the file exists, and a page told "missing" could write it anew over what is there.

#include "platform/Failure.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace tavelmoor {

// Whether `error` (an errno) says that nothing stands at the path: no such entry, or a step of the path
// that is not a folder.
inline bool meansNothingThere(int error) {
    return error == ENOENT || error == ENOTDIR;
}

// The failure for `error`, its text `text` followed by the system's reason: notFound when nothing is
// there, else unforeseen.
inline Failure fileFailure(const std::string& text, int error) {
    return Failure(meansNothingThere(error) ? FailureKind::notFound : FailureKind::unforeseen,
                   text + ": " + std::strerror(error));
}

} // namespace tavelmoor
