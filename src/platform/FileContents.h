#pragma once

// Reading a whole file into memory.

#include <string>

namespace tavelmoor {

// The bytes of the regular file at `path` (symbolic links followed). Throws Failure when nothing is
// there, when it is a folder or anything else that is not a regular file (a pipe would never end),
// or when reading fails.
std::string readFileContents(const std::string& path);

// The bytes of the regular file open as `fd`, which the caller has opened as it must (O_NONBLOCK, so
// that a pipe never holds the open). Throws Failure as readFileContents does; `shownPath` names the
// file in the error text.
std::string readOpenFile(int fd, const std::string& shownPath);

} // namespace tavelmoor
