#pragma once

// Answers every request to the "app" scheme by host: the app's own host serves the web application's
// files; "website-data", "url" and "temp-file" serve the page's data; anything else gets 400.
// No GTK or WebKit here: the window adapts requests and answers to the web view.

#include "platform/Cancellation.h"
#include "platform/UrlParts.h"
#include "scheme/SchemeAnswer.h"
#include "scheme/SchemeReply.h"
#include "scheme/SchemeRequest.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavelmoor {

// The app's own host, and the page's origin that follows from it.
inline constexpr const char* appHost = "tavelmoor";
inline constexpr const char* pageOrigin = "app://tavelmoor";

class AppSchemeHandler {
public:
    // The whole answer to one request, worked out synchronously. Never throws: a failure of the host
    // operation is an error status.
    static SchemeAnswer handleRequest(const SchemeRequest& request);

    // The same answer as handleRequest, worked out without holding the main loop on the network or on
    // a data file: "url" reads http and https URLs asynchronously, and the file work of "url",
    // "website-data" and "temp-file" runs on the file worker, in the order the requests came. `done`
    // runs on the main thread with the answer: within this call when the answer needs neither (the
    // app's own files, a refused request), else in a later turn; never once `cancellation` is
    // cancelled. Call on the main thread.
    using AnswerCompletion = std::function<void(SchemeAnswer)>;
    static void answerRequest(SchemeRequest request, const std::shared_ptr<Cancellation>& cancellation,
                              AnswerCompletion done);

    // The same answer as the reply sequence that the web view reads.
    static std::vector<SchemeReplyElement> reply(const SchemeRequest& request);

    // The host operations, each given the request and its split URL. They throw SchemeFailure (or any
    // other error, answered 500) to fail the request.
    static SchemeAnswer handleAssetRequest(const SchemeRequest& request, const UrlParts& url);
    static SchemeAnswer handleDataRequest(const SchemeRequest& request, const UrlParts& url);
    static SchemeAnswer handleUrlRequest(const SchemeRequest& request, const UrlParts& url);
    static SchemeAnswer handleTempFileRequest(const SchemeRequest& request, const UrlParts& url);

    // "Content-Type" when a type is given, "Content-Length" in decimal when a length is given, and
    // always "Access-Control-Allow-Origin" with the page's origin.
    static std::map<std::string, std::string> responseHeaders(const std::optional<std::string>& contentType,
                                                              std::optional<std::int64_t> contentLength);

    // Status 400, no header fields, no body: an unknown or missing host, or a method that the host
    // does not take.
    static SchemeAnswer badRequestAnswer(const SchemeRequest& request);

    // A failed request of "website-data", "url" or "temp-file": the status, and the origin header, so
    // that the page sees the status rather than a network error.
    static SchemeAnswer dataHostFailure(const SchemeRequest& request, int statusCode);
};

} // namespace tavelmoor
