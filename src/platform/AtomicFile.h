#pragma once

// Writing a whole file so that a crash leaves either the old file or the new one, never a mix.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavelmoor {

// Writes `bytes` to a new file in the folder of `path`, flushes it to disk, renames it over `path` and
// flushes the folder, so that the rename itself is on disk. The file is private to the user (0600).
// The folder must exist; it is never created. Throws Failure when any step fails: before the rename
// it leaves no stray file behind and `path` as it was; a folder that cannot be flushed after it is
// reported too, since the new file may not survive a crash.
void writeFileAtomically(const std::string& path, std::string_view bytes);

// The same for the file `name` in the open folder `folderFd`, which the caller has reached as it
// must. `name` is one step, with no "/"; a link standing there is replaced, never followed. `shownPath`
// names the file in the error text.
void writeFileAtomicallyIn(int folderFd, const std::string& name, std::string_view bytes,
                           const std::string& shownPath);

// The contents in pieces, each valid until the next call; none: the end. What it throws leaves no
// stray file behind, `name` as it was, and is passed on.
using NextPiece = std::function<std::optional<std::string_view>()>;

// `bytes` as one piece; they must outlive the calls.
NextPiece onePiece(std::string_view bytes);

// writeFileAtomicallyIn with contents that arrive piece by piece, written as they come.
void writeFileAtomicallyIn(int folderFd, const std::string& name, const NextPiece& nextPiece,
                           const std::string& shownPath);

// Whether `name` is one that these writes give their new files (".writing-" and six letters or
// digits). No other file may be given such a name: a tidy pass would take it for a write cut short.
bool isUnfinishedWriteName(std::string_view name);

// Removes the file `name` of the open folder `folderFd` when it is the new file of a write above that
// no process is making any longer: what the end of a run left of a write it cut short. Only a regular
// file named as these writes name their new files goes, and only when no writer holds its lock (each
// write holds one on its new file until after its rename); whether it went.
bool removeIfUnfinishedWrite(int folderFd, const char* name);

} // namespace tavelmoor
