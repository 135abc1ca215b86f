#include "shell/PageOrigin.h"

#include "platform/UrlParts.h"
#include "scheme/AppSchemeHandler.h"
#include "platform/GRef.h"

#include <glib.h>

namespace tavelmoor {

bool PageOrigin::isAppOrigin(const std::string& url) {
    const auto parts = splitUrl(url);
    if (!parts || parts->scheme != "app" || parts->host != appHost) {
        return false;
    }
    // The split drops the port and the user; an origin with either is another origin.
    const auto parsed = GUriRef::adopt(g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr));
    return parsed && g_uri_get_port(parsed.get()) == -1 && g_uri_get_userinfo(parsed.get()) == nullptr;
}

} // namespace tavelmoor
