#pragma once

// Makes chosen file-system calls fail, for the tests of what the program does when the disk refuses a
// step that a real disk refuses only rarely. The C library's calls are stood in for within the test
// executable (FailingCalls.cpp); outside a guard's lifetime they pass straight through.

#include <string>

namespace tavelmoor::testing {

// While it lives, flushing a folder (fsync of a directory) fails with EIO on this thread.
class FailingFolderFlush {
public:
    FailingFolderFlush();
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

} // namespace tavelmoor::testing
