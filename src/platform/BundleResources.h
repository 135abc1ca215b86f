#pragma once

// Where the web application's files lie: the folder "web-app" beside the executable (a build tree), or
// else the installed one in "tavelmoor/web-app" of the data folder that the build was configured with.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavelmoor::bundle {

// The web application's folder, with no trailing "/", or none when neither place holds a folder.
// Looked up anew on each call.
std::optional<std::string> webAppFolder();

// The first of `candidates` for which `holds` is true, normalised: a relative one is taken from the
// program's own folder, so that a build tree or a moved installation finds what lies beside it. None
// when no candidate holds, or the program's folder cannot be known.
std::optional<std::string> firstBesideProgram(const std::vector<std::filesystem::path>& candidates,
                                              const std::function<bool(const std::filesystem::path&)>& holds);

// Makes webAppFolder() give `folder` (none: look it up again). Tests only: they serve their own files.
void setWebAppFolderForTesting(std::optional<std::string> folder);

} // namespace tavelmoor::bundle
