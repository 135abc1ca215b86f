#pragma once

// Offering a file to the other applications of the desktop. The chooser is a window of the application,
// so the shell installs it; below the shell this is the one way to ask for it.

#include <functional>
#include <string>

namespace tavelmoor::sharing {

// Shows a chooser for the file at the absolute path and returns once it is on screen; throws Failure
// when it cannot be shown.
using Chooser = std::function<void(const std::string& path)>;

// The failure of a share when there is nothing to show the chooser over.
inline constexpr const char* noWindowText = "There is no active window to show the share chooser over.";

// Installs the chooser that shareFile() shows (none: no chooser).
void setChooser(Chooser chooser);

// Shows the chooser for the file at the absolute `path` and returns once it is on screen; what the
// user then picks is not waited for. The file need not exist. Throws Failure when there is nothing
// to show the chooser over.
void shareFile(const std::string& path);

} // namespace tavelmoor::sharing
