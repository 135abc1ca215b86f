#include "shell/SchemeGate.h"

#include "scheme/AppSchemeHandler.h"
#include "shell/GRef.h"

#include <glib.h>

namespace tavelmoor {

std::optional<std::string> decodedHostOf(const std::string& url) {
    // Parsed without decoding, then the host decoded by itself: "temp%2Dfile" is "temp-file" here as
    // in the dispatch, so an escape cannot slip a host past the gate.
    const auto parsed = GUriRef::adopt(g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr));
    if (!parsed) {
        return std::nullopt;
    }
    const char* encoded = g_uri_get_host(parsed.get());
    if (encoded == nullptr) {
        return std::nullopt;
    }
    // An escape that decodes to nothing valid (a NUL) leaves no host.
    const GCharPtr decoded{g_uri_unescape_string(encoded, nullptr)};
    if (!decoded) {
        return std::nullopt;
    }
    return std::string(decoded.get());
}

SchemeAnswer answerSchemeRequest(const SchemeRequest& request, bool fromAppPage) {
    if (!fromAppPage && decodedHostOf(request.url) != appHost) {
        return SchemeAnswer{request.url, SchemeAnswer::StatusForm{403, {}}, std::nullopt};
    }
    return AppSchemeHandler::handleRequest(request);
}

} // namespace tavelmoor
