#pragma once

// Reading, writing, making, testing and removing what a relative path names inside one folder, never
// through a symbolic link: the one place where a path taken from the page meets the disk.
//
// The folder is given by its absolute path. What lies above it is the user's own setup and is taken as
// the system finds it; from the folder's own name down, every step is opened without following a link,
// so a link planted in the folder (or standing at the folder's own name) can never carry a read or a
// write somewhere else. Every operation here is safe to run on any thread: it keeps no state.

#include "platform/AtomicFile.h"
#include "platform/Failure.h"
#include "platform/OpenFile.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavelmoor::insideFolder {

// A path that leaves its folder, above its top by ".." or elsewhere through a symbolic link: a refusal,
// not a missing file.
//
// Every other Failure here is of the kind notFound only when the system answered that nothing is there
// (see fileFailure); any other failure to open or read (no descriptor left, no permission, an I/O
// error) is unforeseen, with the system's reason in its text.
class LeavesFolder : public Failure {
public:
    explicit LeavesFolder(const std::string& text) : Failure(FailureKind::refused, text) {}
};

// The steps that `relativePath` names below its folder, read as text: split at every "/", an empty
// step and "." stay where they are, ".." takes back the step before it. None when some ".." would
// climb above the folder at any point, even if later steps come back, or when the path holds a NUL
// (the file system would read it cut short). An empty result names the folder itself.
std::optional<std::vector<std::string>> stepsBelow(std::string_view relativePath);

// The bytes of the regular file. Throws LeavesFolder for a path that leaves the folder (a link as the
// file itself included), Failure of the kind notFound when nothing readable is there (missing, a
// folder, a pipe), and Failure when the open or the read fails otherwise.
std::string readFile(const std::string& folder, std::string_view relativePath);

// The regular file opened for reading, as readFile opens it, with its size now; throws as readFile does.
// Its bytes are read later, by whoever takes the descriptor.
OpenFile openFile(const std::string& folder, std::string_view relativePath);

// Replaces the file whole with `bytes` (a new file beside it, flushed, renamed over it, the folder
// flushed), mode 0600. No folder is made. Throws LeavesFolder as readFile does (a link standing at the
// file's name is refused, not replaced), a refusal (FailureKind::refused) when a step of the path is
// named as an unfinished write is (isUnfinishedWriteName), Failure when the file cannot be written; the
// earlier file then stays as it was.
void writeFile(const std::string& folder, std::string_view relativePath, std::string_view bytes);
// The same, with contents that arrive piece by piece.
void writeFile(const std::string& folder, std::string_view relativePath, const NextPiece& nextPiece);

// Makes the folder that the path names, and every missing folder on the way to it, the folder itself
// included (its parent must exist), each with mode 0700 and flushed into its parent (fsync) before the
// next step; one that exists already is success. Throws LeavesFolder, the refusal of writeFile for a
// step named as an unfinished write is, or Failure when a file stands in the way or the file system
// refuses; what was made before that stays.
void makeFolders(const std::string& folder, std::string_view relativePath);

// Whether a file or a folder stands at the path: "no" only when nothing is there. Throws LeavesFolder,
// and Failure when the system cannot tell (no descriptor left to walk the path, no permission).
bool exists(const std::string& folder, std::string_view relativePath);

// Removes the file, or the folder with everything in it, that the path names; a link standing there
// is removed itself, and a link inside a removed folder goes alone, never followed. Throws
// LeavesFolder, or Failure when nothing is there or a removal is refused; what was removed before that
// stays removed.
void removeItem(const std::string& folder, std::string_view relativePath);

} // namespace tavelmoor::insideFolder
