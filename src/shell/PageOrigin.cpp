#include "shell/PageOrigin.h"

#include "scheme/AppSchemeHandler.h"
#include "shell/GRef.h"
#include "shell/SchemeGate.h"

#include <glib.h>

#include <cstring>

namespace tavelmoor {

bool PageOrigin::isAppOrigin(const std::string& url) {
    const auto parsed = GUriRef::adopt(g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr));
    if (!parsed) {
        return false;
    }
    // GUri gives the scheme in lowercase, as the view does.
    const bool appScheme = std::strcmp(g_uri_get_scheme(parsed.get()), "app") == 0;
    const bool plain = g_uri_get_port(parsed.get()) == -1 && g_uri_get_userinfo(parsed.get()) == nullptr;
    return appScheme && plain && decodedHostOf(url) == appHost;
}

} // namespace tavelmoor
