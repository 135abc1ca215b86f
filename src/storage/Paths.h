#pragma once

// The two folder roots under which every file of the program lies, each found and created on its
// first read and then kept for the life of the process. Both are absolute and end with "/"; names are
// joined to them by plain concatenation. A root removed while the program runs is made again, as on
// first use, by its next read. Safe to read from any thread.

#include <string>

namespace tavelmoor::Paths {

// $XDG_DATA_HOME/tavelmoor/ (by default ~/.local/share/tavelmoor/), private to the user: the first
// read makes it (0700) or, when an earlier run made it, takes the others' permissions from it at once
// and, on the file worker, from everything in it, where it also removes what writes cut short by the
// end of an earlier run left. Throws Failure when the folder cannot be created; a later read tries again.
const std::string& appSupport();

// ${TMPDIR:-/tmp}/tavelmoor-<uid>/, mode 0700. The first read has the file worker remove what writes
// cut short by the end of an earlier run left in it. Throws Failure when it cannot be created or when
// what stands there is a symbolic link, not a folder, or another user's; a later read tries again.
const std::string& temp();

// The web application's data folder: appSupport() followed by "website-data/". Never created here.
std::string websiteData();

// The same text without looking whether the root still stands (made by the first read, as by
// appSupport): for a read of a file in it, whose open shows that the root stands, and which reads
// websiteData() when it fails, so that a root removed meanwhile is made again at that use.
std::string websiteDataAsMade();

// Forgets both roots, so that the next read finds them again. Tests only: each test has its own folders.
void resetForTesting();

} // namespace tavelmoor::Paths
