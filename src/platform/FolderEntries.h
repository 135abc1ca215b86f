#pragma once

// Reading the names in an open folder, for the walks that go through a folder by its descriptor.

#include <functional>

namespace tavelmoor {

// Calls `each` with the name of every entry of the open folder `folder` but "." and "..", in the
// order the listing gives them; an entry added or removed meanwhile (`each` may remove them) may or may
// not be given. The descriptor stays the caller's and stays open. Returns 0, or the errno of the step
// that failed: the listing could not be opened, or a read of it failed after the names given so far.
// What `each` throws goes to the caller.
int forEachEntry(int folder, const std::function<void(const char* name)>& each);

} // namespace tavelmoor
