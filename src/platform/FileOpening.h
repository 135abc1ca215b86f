#pragma once

// Opening a local file with the application that the desktop chooses for its content type.

#include <string>

namespace tavelmoor::launching {

// Opens the file or folder at the absolute `path` with its default application, and says whether that
// application was started. A path ending in "/" is handed over as a folder. False, never a failure,
// when nothing is there or no application takes the file.
bool openFile(const std::string& path);

} // namespace tavelmoor::launching
