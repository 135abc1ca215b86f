#pragma once

// File-type lookups: the MIME type that a scheme answer gives a file, and the content type by which the
// file chooser filters.

#include <optional>
#include <string>

namespace tavelmoor {

// The MIME type for the extension of the path's last component (after its last "."), in any letter
// case; none when the last component has no extension or the registry does not know it.
std::optional<std::string> mimeTypeForPath(const std::string& path);

// The chooser's content type for a MIME type: "image/*" exactly (same case) stands for every image and
// is given back as it is; any other text is looked up as a MIME type, none when it is unknown.
std::optional<std::string> utTypeForMimeType(const std::string& mimeType);

// The content type that utTypeForMimeType gives for every image.
inline constexpr const char* anyImageType = "image/*";

} // namespace tavelmoor
