#pragma once

// Makes chosen file-system calls fail, for the tests of what the program does when the disk refuses a
// step that a real disk refuses only rarely, or runs something in their midst, for what another thread
// may do at that moment. The C library's calls are stood in for within the test executable
// (FailingCalls.cpp); outside a guard's lifetime they pass straight through.

#include <functional>
#include <string>

namespace tavelmoor::testing {

// While it lives, flushing a folder (fsync of a directory) fails with EIO on this thread, or on every
// thread (the file worker's too) when asked.
class FailingFolderFlush {
public:
    enum class Where { thisThread, everyThread };
    explicit FailingFolderFlush(Where where = Where::thisThread);
    ~FailingFolderFlush();
    FailingFolderFlush(const FailingFolderFlush&) = delete;
    FailingFolderFlush& operator=(const FailingFolderFlush&) = delete;
};

// While it lives, renaming the file at `from` away fails with EBUSY on this thread.
class FailingRename {
public:
    explicit FailingRename(std::string from);
    ~FailingRename();
    FailingRename(const FailingRename&) = delete;
    FailingRename& operator=(const FailingRename&) = delete;
};

// While it lives, flushing a regular file (fsync) on this thread first runs `meanwhile`: in the midst
// of a write, between the making of its new file and the rename.
class DuringFileFlush {
public:
    explicit DuringFileFlush(std::function<void()> meanwhile);
    ~DuringFileFlush();
    DuringFileFlush(const DuringFileFlush&) = delete;
    DuringFileFlush& operator=(const DuringFileFlush&) = delete;
};

} // namespace tavelmoor::testing
