#pragma once

// The process-wide table of file-access grants: the files outside the program's own folders that the
// page may read, because the user picked them. Picking a file begins a grant for its URL and one read
// of it through the "url" host ends it. Grants are counted per file: each begin is balanced by one end,
// and a file stays readable while any of its grants is held.

#include <string>

namespace tavelmoor::fileAccess {

// Begins a grant for the file that `fileUrl` names. URLs that name no local file grant nothing.
void beginAccess(const std::string& fileUrl);

// Ends one grant for the file that `fileUrl` names; without one held it does nothing. Says whether one
// was held.
bool endAccess(const std::string& fileUrl);

// Whether a grant is held for the file at `path` (an absolute local path, compared as text).
bool isGranted(const std::string& path);

// Ends every grant. Tests only: each test starts with none.
void resetForTesting();

} // namespace tavelmoor::fileAccess
