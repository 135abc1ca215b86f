#pragma once

// The desktop's type registry (shared-mime-info through GIO): file-name extensions to MIME types, and
// MIME types to the content types by which the file chooser filters.

#include <optional>
#include <string>

namespace tavelmoor::contentTypes {

// The registered MIME type for a file-name extension (given without its "."), or none when the
// registry knows no type for it.
std::optional<std::string> mimeTypeForExtension(const std::string& extension);

// The registered content type for a MIME type (aliases resolved), or none when the registry does not
// know the MIME type.
std::optional<std::string> contentTypeForMimeType(const std::string& mimeType);

} // namespace tavelmoor::contentTypes
