#include "scheme/SchemeGate.h"

#include "scheme/AppSchemeHandler.h"

namespace tavelmoor {

std::optional<SchemeAnswer> refusedSchemeRequest(const SchemeRequest& request, const std::optional<UrlParts>& url,
                                                 bool fromAppPage, const std::optional<std::string>& origin) {
    // The host is read as the dispatch reads it (decoded: "website%2Ddata" is "website-data"), so no
    // spelling of a data host passes for the app's own.
    const bool appsOwnFiles = url && url->host == appHost;
    // A read without an origin is the app page's own; a write must say that it is.
    const bool onlyReads = request.method == "GET" || request.method == "HEAD" || !request.method;
    const bool fromAnotherOrigin = origin ? *origin != pageOrigin : !onlyReads;
    if (appsOwnFiles || (fromAppPage && !fromAnotherOrigin)) {
        return std::nullopt;
    }
    // The refusal depends on who asked, not on the URL: the view must not keep it and hand it to the
    // app's page later.
    return SchemeAnswer{request.url, SchemeAnswer::StatusForm{403, {{"Cache-Control", "no-store"}}}, std::nullopt};
}

} // namespace tavelmoor
