#pragma once

// The parts of a file path read as text, the one reading for every caller: the folder that holds it,
// its last component, and that component's extension. Nothing here looks at the disk.

#include <cstddef>
#include <string>

namespace tavelmoor::fileNames {

// Everything before the last "/": "/" for a file at the root, "." for a path without any "/".
std::string folderOf(const std::string& path);

// The last component: everything after the last "/" (the whole path when it has none).
std::string nameOf(const std::string& path);

// The text after the last "." of the last component, as it is written; empty when it has none.
std::string extensionOf(const std::string& path);

// `path` without the "/" at its end, at most `most` of them, and never its first character: "/a//" is
// "/a" (or "/a/" with `most` 1), and "/" stays "/".
std::string withoutTrailingSlashes(std::string path, std::size_t most = std::string::npos);

} // namespace tavelmoor::fileNames
