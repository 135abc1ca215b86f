#include "storage/PathWalk.h"

namespace tavelmoor {

bool staysInsideFolder(std::string_view relativePath) {
    if (relativePath.find('\0') != std::string_view::npos) {
        return false;
    }
    long depth = 0;
    std::string_view::size_type start = 0;
    while (true) {
        const auto slash = relativePath.find('/', start);
        const std::string_view step = relativePath.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (step == "..") {
            if (--depth < 0) {
                return false;
            }
        } else if (!step.empty() && step != ".") {
            ++depth;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        start = slash + 1;
    }
}

} // namespace tavelmoor
