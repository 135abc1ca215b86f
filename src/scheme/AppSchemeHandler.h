#pragma once

// Answers every request to the "app" scheme by host: the app's own host serves the web application's
// files; "website-data", "url" and "temp-file" serve the page's data; anything else gets 400.
// No GTK or WebKit here: the window adapts requests and answers to the web view.

#include "scheme/SchemeAnswer.h"
#include "scheme/SchemeRequest.h"

#include <string>

namespace tavelmoor {

// The app's own host, and the page's origin that follows from it.
inline constexpr const char* appHost = "tavelmoor";
inline constexpr const char* pageOrigin = "app://tavelmoor";

class AppSchemeHandler {
public:
    // The whole answer to one request, worked out synchronously. Never throws: a failure of the host
    // operation is an error status.
    static SchemeAnswer handleRequest(const SchemeRequest& request);
};

} // namespace tavelmoor
