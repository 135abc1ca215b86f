#pragma once

// Reading a whole file into memory, or taking it as an open file to be read later.

#include "platform/OpenFile.h"

#include <string>

namespace tavelmoor {

// The bytes of the regular file at `path` (symbolic links followed). Throws Failure: notFound when
// nothing is there, or when it is a folder or anything else that is not a regular file (a pipe would
// never end); unforeseen, with the system's reason, when opening or reading fails otherwise (no
// descriptor left, no permission, an I/O error).
std::string readFileContents(const std::string& path);

// The regular file at `path` opened as readFileContents opens it, with its size now; its bytes are
// read later, by whoever takes the descriptor. Throws as readFileContents does.
OpenFile openRegularFile(const std::string& path);

// The bytes of the regular file open as `fd`, which the caller has opened as it must (O_NONBLOCK, so
// that a pipe never holds the open). Throws Failure as readFileContents does; `shownPath` names the
// file in the error text.
std::string readOpenFile(int fd, const std::string& shownPath);

// The bytes of `file`, a regular file opened as above, as far as the size it had when it was opened:
// one read for a small file, no look at it again. Fewer when it has shrunk since.
std::string readOpenFile(const OpenFile& file, const std::string& shownPath);

// `fd`, opened as readOpenFile asks, with its size now. Throws Failure as readOpenFile does for what is
// not a regular file.
OpenFile regularFile(FileDescriptor fd, const std::string& shownPath);

} // namespace tavelmoor
