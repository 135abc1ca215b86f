#pragma once

// Handing a URI to the desktop: the default application for its scheme (a browser for "https") opens
// it outside the program.

#include <functional>
#include <string>

namespace tavelmoor::launching {

// Starts the default handler of the URI's scheme and returns at once; `completion` runs later on the
// main loop with true when the handler was started, false otherwise.
void openUri(const std::string& uri, std::function<void(bool launched)> completion);

} // namespace tavelmoor::launching
