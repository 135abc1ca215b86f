#include "storage/FileTypes.h"

#include "platform/ContentTypes.h"
#include "platform/FileNames.h"

#include <algorithm>
#include <cctype>

namespace tavelmoor {

std::optional<std::string> mimeTypeForPath(const std::string& path) {
    // No extension (empty) is a type that the registry does not know.
    std::string extension = fileNames::extensionOf(path);
    // Lowercased so that "PNG" and "png" find the same entry; the cast through unsigned char keeps
    // bytes above 127 valid input for tolower.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return contentTypes::mimeTypeForExtension(extension);
}

std::optional<std::string> utTypeForMimeType(const std::string& mimeType) {
    if (mimeType == anyImageType) {
        return std::string(anyImageType);
    }
    return contentTypes::contentTypeForMimeType(mimeType);
}

} // namespace tavelmoor
