#pragma once

// Making a folder of the program's, and everything in it, private to the user: the folders and files
// of an earlier run that other users could read.

#include <string>

namespace tavelmoor::folders {

// Takes the group's and other users' permissions from the folder at `path` and from every folder and
// file below it; contents, owner and the user's own permissions stay as they are. Links are left alone
// and never followed. A folder that is not there is nothing to do. It never fails: an entry that
// cannot be changed (another user's, say) is passed over, and the rest is still done.
void makePrivate(const std::string& path);

} // namespace tavelmoor::folders
