#pragma once

// Reading the bytes of an "http" or "https" URL, through libsoup.

#include <string>

namespace tavelmoor {

// The body of a GET of `url`, read synchronously (redirects followed). Throws Failure when the URL is
// not an "http" or "https" URL, when the exchange fails, or when the server answers with a status other
// than a success: the body of an error page is not the resource that was asked for.
std::string readHttpUrl(const std::string& url);

} // namespace tavelmoor
