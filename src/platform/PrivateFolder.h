#pragma once

// The tidying that a folder of the program gets on its first use in a run, for what an earlier run
// left in it: folders and files that other users could read, and the new files of writes that the
// end of that run cut short.

#include <string>

namespace tavelmoor::folders {

// What a tidying does to the folder and to every folder and file below it. Links are left alone and
// never followed, and contents are never changed.
struct Tidying {
    // Takes the group's and other users' permissions from the folder and from every folder and file
    // below it; owner and the user's own permissions stay as they are.
    bool makePrivate = false;
    // Removes the new files of atomic writes that an earlier run's end cut short
    // (removeIfUnfinishedWrite); the writes under way, in this process or another, stay.
    bool removeUnfinishedWrites = false;
};

// Tidies the folder at `path` now. A folder that is not there is nothing to do. It never fails: an
// entry that cannot be changed (another user's, say) is passed over, and the rest is still done.
void tidy(const std::string& path, Tidying what);

// Tidies the folder on the file worker, after the work already handed to it and before the work
// handed to it later, so that the calling thread never walks the folder. With `makePrivate` the folder
// itself is closed to others before this returns: from then on no other user reaches anything inside
// it, whatever the walk below has yet to change.
void tidyOnFileWorker(const std::string& path, Tidying what);

} // namespace tavelmoor::folders
