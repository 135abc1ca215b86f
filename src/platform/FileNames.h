#pragma once

// The parts of a file path read as text, the one reading for every caller: the folder that holds it,
// its last component, and that component's extension. Nothing here looks at the disk.

#include <string>

namespace tavelmoor::fileNames {

// Everything before the last "/": "/" for a file at the root, "." for a path without any "/".
std::string folderOf(const std::string& path);

// The last component: everything after the last "/" (the whole path when it has none).
std::string nameOf(const std::string& path);

// The text after the last "." of the last component, as it is written; empty when it has none.
std::string extensionOf(const std::string& path);

} // namespace tavelmoor::fileNames
