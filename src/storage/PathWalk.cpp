/*
 * Any value from stepsBelow, whatever its count, means the path stays inside.
 */
#include "storage/PathWalk.h"

#include "platform/InsideFolder.h"

namespace tavelmoor {

bool staysInsideFolder(std::string_view relativePath) {
    return insideFolder::stepsBelow(relativePath).has_value();
}

} // namespace tavelmoor
