#pragma once

// Handing a URI or a local file to the desktop: the default application for the URI's scheme (a browser
// for "https") or for the file's type opens it outside the program.

#include <functional>
#include <string>

namespace tavelmoor::launching {

// Starts the default handler of the URI's scheme and returns at once; `completion` runs later on the
// main loop with true when the handler was started, false otherwise.
void openUri(const std::string& uri, std::function<void(bool launched)> completion);

// Opens the file or folder at the absolute `path` with its default application, and says whether that
// application was started. A path ending in "/" is handed over as a folder. False, never a failure,
// when nothing is there or no application takes the file.
bool openFile(const std::string& path);

} // namespace tavelmoor::launching
