#pragma once

// Offering a file to the other applications of the desktop: a chooser of the applications that take
// the file's type, shown over the application's active window. The one the user picks is started
// with the file.

#include <string>

namespace tavelmoor::sharing {

// Shows the chooser for the file at the absolute `path` and returns once it is on screen; what the
// user then picks is not waited for. The file need not exist. Throws Failure when the application has
// no active window to show it over.
void shareFile(const std::string& path);

} // namespace tavelmoor::sharing
