#include "platform/ContentTypes.h"

#include "platform/GRef.h"

#include <gio/gio.h>

#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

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

std::optional<std::string> lookUpMimeType(const std::string& extension) {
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

// Answers already looked up: the registry's guess costs far more than the small read it names a type
// for. The extensions are the page's to choose, so only so many are kept.
constexpr std::size_t mostKept = 256;

} // namespace

std::optional<std::string> mimeTypeForExtension(const std::string& extension) {
    if (extension.empty()) {
        return std::nullopt;
    }
    static std::mutex guard;
    static auto* const kept = new std::unordered_map<std::string, std::optional<std::string>>();
    {
        const std::lock_guard lock(guard);
        if (const auto found = kept->find(extension); found != kept->end()) {
            return found->second;
        }
    }
    auto type = lookUpMimeType(extension);
    const std::lock_guard lock(guard);
    if (kept->size() < mostKept) {
        kept->emplace(extension, type);
    }
    return type;
}

std::optional<std::string> contentTypeForMimeType(const std::string& mimeType) {
    GCharPtr type(g_content_type_from_mime_type(mimeType.c_str()));
    if (!type || registeredTypes().count(type.get()) == 0) {
        return std::nullopt;
    }
    return std::string(type.get());
}

} // namespace tavelmoor::contentTypes
