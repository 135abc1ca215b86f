#include "shell/SchemeGate.h"

#include "platform/UrlParts.h"
#include "scheme/AppSchemeHandler.h"

namespace tavelmoor {

SchemeAnswer answerSchemeRequest(const SchemeRequest& request, bool fromAppPage) {
    // The host is read as the dispatch reads it (decoded: "website%2Ddata" is "website-data"), so no
    // spelling of a data host passes for the app's own.
    const auto url = splitUrl(request.url);
    const bool appsOwnFiles = url && url->host == appHost;
    if (!fromAppPage && !appsOwnFiles) {
        return SchemeAnswer{request.url, SchemeAnswer::StatusForm{403, {}}, std::nullopt};
    }
    return AppSchemeHandler::handleRequest(request);
}

} // namespace tavelmoor
