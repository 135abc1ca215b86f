#pragma once

// A regular file open for reading, and its size when it was opened: what a read of a large file hands
// on in place of its bytes, so that they are read only as they are taken.

#include "platform/FileDescriptor.h"

#include <cstdint>

namespace tavelmoor {

struct OpenFile {
    FileDescriptor descriptor;
    std::int64_t size = 0;
};

} // namespace tavelmoor
