#pragma once

// What the window answers to a request of its page to an "app" URL: the app's own files for any page
// (they are public), every other host only for a page on the app's origin, and only when the request
// does not come from another origin inside that page. A frame of a foreign site that the app's page
// shows sends its own origin in the "Origin" header field, or, for a fetch in "no-cors" mode, no
// "Origin" at all; the app's own page sends "app://tavelmoor" with every request that can change
// something. A refused request gets status 403 with no body and only "Cache-Control: no-store" (no
// origin header, so a frame of another origin sees a network error), and the host is never asked.

#include "platform/UrlParts.h"
#include "scheme/SchemeAnswer.h"
#include "scheme/SchemeRequest.h"

#include <optional>
#include <string>

namespace tavelmoor {

// The 403 answer when the gate refuses `request`, whose URL split into `url` and whose "Origin" header
// field is `origin`; none when the request goes to the scheme server. A "GET" or "HEAD" with no
// "Origin" (a plain read or a navigation of the app's page) passes; any other method needs the app's
// origin; "null" is an origin, and not ours.
std::optional<SchemeAnswer> refusedSchemeRequest(const SchemeRequest& request, const std::optional<UrlParts>& url,
                                                 bool fromAppPage, const std::optional<std::string>& origin);

} // namespace tavelmoor
