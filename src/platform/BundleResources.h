#pragma once

// Where the web application's files lie: the folder "web-app" beside the executable (a build tree), or
// else the installed one in "tavelmoor/web-app" of the data folder that the build was configured with.

#include <optional>
#include <string>

namespace tavelmoor::bundle {

// The web application's folder, with no trailing "/", or none when neither place holds a folder.
// Looked up anew on each call.
std::optional<std::string> webAppFolder();

// Makes webAppFolder() give `folder` (none: look it up again). Tests only: they serve their own files.
void setWebAppFolderForTesting(std::optional<std::string> folder);

} // namespace tavelmoor::bundle
