#include "storage/FileTypes.h"

#include "platform/ContentTypes.h"

#include <algorithm>
#include <cctype>

namespace tavelmoor {

std::optional<std::string> mimeTypeForPath(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string lastComponent = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = lastComponent.find_last_of('.');
    if (dot == std::string::npos) {
        return std::nullopt;
    }
    std::string extension = lastComponent.substr(dot + 1);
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
