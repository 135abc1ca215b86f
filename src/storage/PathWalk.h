#pragma once

// The one test that every path taken from the page (a URL path, a message's "path") passes before it
// is joined to its folder and used.

#include <string_view>

namespace tavelmoor {

// Whether `relativePath` stays inside the folder that it is joined to. The text is split at every "/"
// and walked from that folder: an empty step and "." stay, ".." goes up one folder, any other step
// goes down into it. A walk that would go above the folder at any step leaves it, even if later steps
// come back; the folder itself counts as inside. Only the text is looked at, never the disk. A path
// holding a NUL character never stays inside: the file system would read it cut short at the NUL.
bool staysInsideFolder(std::string_view relativePath);

} // namespace tavelmoor
