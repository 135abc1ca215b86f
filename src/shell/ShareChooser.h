#pragma once

// The share chooser: the applications that take a file's type, in a dialog over the application's
// active window; the one the user picks is started with the file.

#include <string>

namespace tavelmoor {

// Shows the chooser for the file at the absolute `path` and returns once it is on screen. Throws
// Failure when the application has no active window to show it over.
void showShareChooser(const std::string& path);

} // namespace tavelmoor
