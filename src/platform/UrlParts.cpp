#include "platform/UrlParts.h"

#include "platform/GRef.h"

#include <glib.h>

#include <memory>

namespace tavelmoor {

namespace {

// Percent-decodes `text`; unlike g_uri_unescape_string, an escaped NUL is kept rather than refused, so
// that the caller decides what a NUL means.
std::optional<std::string> percentDecoded(const char* text) {
    const auto bytes = GBytesRef::adopt(g_uri_unescape_bytes(text, -1, nullptr, nullptr));
    if (!bytes) {
        return std::nullopt;
    }
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    return std::string(data == nullptr ? "" : data, size);
}

} // namespace

std::optional<UrlParts> splitUrl(const std::string& url) {
    if (url.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    // g_uri_split, unlike g_uri_parse, removes no dot segments; with G_URI_FLAGS_ENCODED it leaves the
    // escapes in place (it only turns escaped unreserved characters, such as %2E, into themselves), so a
    // "%2F" stays inside its step until we decode it ourselves below.
    gchar* scheme = nullptr;
    gchar* host = nullptr;
    gchar* path = nullptr;
    gchar* query = nullptr;
    if (!g_uri_split(url.c_str(), G_URI_FLAGS_ENCODED, &scheme, nullptr, &host, nullptr, &path, &query, nullptr,
                     nullptr)) {
        return std::nullopt;
    }
    const GCharPtr ownedScheme(scheme), ownedHost(host), ownedPath(path), ownedQuery(query);

    UrlParts parts;
    if (scheme != nullptr) {
        // Schemes are case-insensitive: "FILE:" is "file:".
        const GCharPtr lower(g_ascii_strdown(scheme, -1));
        parts.scheme = std::string(lower.get());
    }
    if (host != nullptr) {
        parts.host = percentDecoded(host);
        if (!parts.host) {
            return std::nullopt;
        }
    }
    auto decodedPath = percentDecoded(path == nullptr ? "" : path);
    if (!decodedPath) {
        return std::nullopt;
    }
    parts.path = std::move(*decodedPath);
    if (query != nullptr) {
        parts.query = std::string(query);
    }
    return parts;
}

std::optional<std::vector<QueryItem>> queryItems(const std::string& encodedQuery) {
    std::vector<QueryItem> items;
    std::string::size_type start = 0;
    while (true) {
        const auto end = encodedQuery.find('&', start);
        const std::string item = encodedQuery.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const auto equals = item.find('=');
        auto name = percentDecoded(item.substr(0, equals).c_str());
        if (!name || item.find('\0') != std::string::npos) {
            return std::nullopt;
        }
        QueryItem decoded{std::move(*name), std::nullopt};
        if (equals != std::string::npos) {
            decoded.value = percentDecoded(item.substr(equals + 1).c_str());
            if (!decoded.value) {
                return std::nullopt;
            }
        }
        items.push_back(std::move(decoded));
        if (end == std::string::npos) {
            return items;
        }
        start = end + 1;
    }
}

std::optional<std::string> localPathOfFileUrl(const std::string& url) {
    const auto parts = splitUrl(url);
    if (!parts || parts->scheme != "file") {
        return std::nullopt;
    }
    if (parts->host && !parts->host->empty() && *parts->host != "localhost") {
        return std::nullopt;
    }
    // A NUL would cut the path short where the file system reads it.
    if (parts->path.empty() || parts->path.front() != '/' || parts->path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return parts->path;
}

} // namespace tavelmoor
