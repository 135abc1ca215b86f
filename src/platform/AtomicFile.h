#pragma once

// Writing a whole file so that a crash leaves either the old file or the new one, never a mix.

#include <string>
#include <string_view>

namespace tavelmoor {

// Writes `bytes` to a new file in the folder of `path`, flushes it to disk and renames it over
// `path`. The folder must exist; it is never created. Throws Failure when any step fails, and then
// leaves no stray file behind and `path` as it was.
void writeFileAtomically(const std::string& path, std::string_view bytes);

} // namespace tavelmoor
