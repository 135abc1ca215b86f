#pragma once

// An exclusive lock on a file that other processes of the user take too (flock), waited for a bounded
// time: a process that holds it and does not let go (stopped at a terminal or in a debugger, hung on a
// network home) makes the work that wants it fail with its reason, instead of holding that work, the
// work queued behind it and the program's end for as long as it holds on.

#include <chrono>

namespace tavelmoor::fileLock {

// How long one piece of work waits for another process to let go of a lock. Far longer than any
// process of the program holds it (a read and a rename of a small file), short enough for a person
// waiting for an answer.
inline constexpr std::chrono::milliseconds longestWait{3000};

// Locks the open file `fd` exclusively, trying again after short pauses for at most `wait` (none: one
// try). 0 once locked; EWOULDBLOCK when another process held the lock all that time; otherwise the
// errno of the failure. Safe on any thread.
int lockExclusively(int fd, std::chrono::milliseconds wait = longestWait);

// The program is ending: from now on no wait, however many pieces of work wait in turn, goes on past
// longestWait from now, so that the end waits no longer than that for another process's lock. Work
// that holds its lock already is not cut short.
void programEnding();

} // namespace tavelmoor::fileLock
