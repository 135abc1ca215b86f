#pragma once

// Where the per-user folders lie on this desktop, and creating them.

#include <string>

namespace tavelmoor::folders {

// $XDG_DATA_HOME, or ~/.local/share when it is unset, empty or not absolute. No trailing "/".
std::string userDataHome();

// $XDG_CONFIG_HOME, or ~/.config when it is unset, empty or not absolute. No trailing "/".
std::string userConfigHome();

// $XDG_CACHE_HOME, or ~/.cache when it is unset, empty or not absolute. No trailing "/".
std::string userCacheHome();

// $TMPDIR, or /tmp when it is unset, empty or not absolute. No trailing "/".
std::string tempBase();

// Creates `path` and its missing parents; an existing folder is success. Throws Failure otherwise.
void createDirectories(const std::string& path);

// Creates `path` (its parent must exist) with mode 0700 and checks that it is a real folder, not a
// symbolic link, and owned by this user. Throws Failure when it is not.
void createPrivateDirectory(const std::string& path);

} // namespace tavelmoor::folders
