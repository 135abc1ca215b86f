#include "platform/ContentTypes.h"

#include "platform/GRef.h"

#include <gio/gio.h>

#include <memory>
#include <set>

namespace tavelmoor::contentTypes {

namespace {

// GIO's answer for a type it does not know; never a useful answer for us.
constexpr const char* unknownType = "application/octet-stream";

const std::set<std::string>& registeredTypes() {
    static const std::set<std::string> types = [] {
        std::set<std::string> names;
        GList* list = g_content_types_get_registered();
        for (GList* item = list; item != nullptr; item = item->next) {
            names.emplace(static_cast<const char*>(item->data));
        }
        g_list_free_full(list, g_free);
        return names;
    }();
    return types;
}

} // namespace

std::optional<std::string> mimeTypeForExtension(const std::string& extension) {
    if (extension.empty()) {
        return std::nullopt;
    }
    // Guessing by name alone looks only at the name's globs, never at a file.
    const std::string name = "file." + extension;
    GCharPtr type(g_content_type_guess(name.c_str(), nullptr, 0, nullptr));
    if (!type || g_content_type_is_unknown(type.get()) || std::string(type.get()) == unknownType) {
        return std::nullopt;
    }
    GCharPtr mime(g_content_type_get_mime_type(type.get()));
    if (!mime) {
        return std::nullopt;
    }
    return std::string(mime.get());
}

std::optional<std::string> contentTypeForMimeType(const std::string& mimeType) {
    GCharPtr type(g_content_type_from_mime_type(mimeType.c_str()));
    if (!type || registeredTypes().count(type.get()) == 0) {
        return std::nullopt;
    }
    return std::string(type.get());
}

} // namespace tavelmoor::contentTypes
