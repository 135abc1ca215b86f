#pragma once

// Answers every request to the "app" scheme by host: the app's own host serves the web application's
// files; "website-data", "url" and "temp-file" serve the page's data; anything else gets 400. Every
// answer takes the one asynchronous path: the request is routed once, on the main thread, and its host
// answers it there at once, or after its work on the file worker or on the network.
// No GTK or WebKit here: the window adapts requests and answers to the web view.

#include "platform/Cancellation.h"
#include "platform/Failure.h"
#include "platform/UrlParts.h"
#include "scheme/SchemeAnswer.h"
#include "scheme/SchemeRequest.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tavelmoor {

class PendingAnswer;

// The app's own host, and the page's origin that follows from it.
inline constexpr const char* appHost = "tavelmoor";
inline constexpr const char* pageOrigin = "app://tavelmoor";

namespace AppSchemeHandler {

// Where the answer is given: the producer's handle of the request's one answer.
using AnswerCompletion = std::function<void(SchemeAnswer)>;

// Answers `request`, whose URL split into `url` (none when it cannot be split), without holding the
// main loop on the network or on a data file: "url" reads http and https URLs asynchronously, and the
// file work of "url", "website-data" and "temp-file" runs on the file worker, after the earlier file
// work of the same window and of the same file. `done` runs once on the main thread with the answer: within this call when the
// answer needs neither (the app's own files, a small data file with no work queued before it, a
// request answered 400), else in a later turn; never once `cancellation` is cancelled. A failure of a
// host, or anything that throws on the way, is an error status. Call on the main thread.
void handleRequest(SchemeRequest request, const std::optional<UrlParts>& url,
                   const std::shared_ptr<Cancellation>& cancellation, AnswerCompletion done);

// The host operations that answer in one step, each given the request and its split URL, on whatever
// thread its host runs it. They throw Failure (or any other error, answered 500) to fail the request.
SchemeAnswer handleAssetRequest(const SchemeRequest& request, const UrlParts& url);
SchemeAnswer handleDataRequest(const SchemeRequest& request, const UrlParts& url);
SchemeAnswer handleTempFileRequest(const SchemeRequest& request, const UrlParts& url);

// "website-data" and "temp-file": runs the host's operation on the file worker (a small read of the data
// folder with nothing queued before it at once) and gives its answer. Main thread.
using FileHostOperation = SchemeAnswer (*)(const SchemeRequest&, const UrlParts&);
enum class FileHostFolder { websiteData, temp };
void answerOnFileWorker(const std::shared_ptr<PendingAnswer>& answer, const UrlParts& url,
                        FileHostOperation operation, FileHostFolder folder);

// "url" in its steps: the plan on the main thread, the read on the file worker or the network, the
// answer back on the main thread. Main thread.
void handleUrlRequest(const std::shared_ptr<PendingAnswer>& answer, const UrlParts& url);

// Whether the host answers the page's data ("website-data", "url", "temp-file"), whose failures carry
// the origin header.
bool isDataHost(const std::optional<UrlParts>& url);

// Whether the request's host reads its body: a POST that writes a data file or a temporary file. No
// other request ever has its body looked at.
bool takesBody(const SchemeRequest& request, const std::optional<UrlParts>& url);

// Runs a step of a host that touches files; a Failure of the files below becomes the host's failure of
// `kind` (a missing file, a failed write), except a refusal (a path that leaves its folder), which
// stays what it is.
template <typename Step>
auto failingAs(FailureKind kind, Step&& step) -> decltype(step()) {
    try {
        return std::forward<Step>(step)();
    } catch (const Failure& failure) {
        if (failure.kind() == FailureKind::refused) {
            throw;
        }
        throw Failure(kind, failure.what());
    }
}

// The error status of a failure of `kind`: 400, 403, 404, 500 (a write), 502 (a read of the network),
// 500 (anything unforeseen).
int statusFor(FailureKind kind);

// The header fields of the data hosts' answers, successes and failures alike: "Content-Type" when a
// type is given, "Content-Length" in decimal when a length is given, and always
// "Access-Control-Allow-Origin" with the page's origin and "Cache-Control" with "no-store".
std::map<std::string, std::string> responseHeaders(const std::optional<std::string>& contentType,
                                                   std::optional<std::int64_t> contentLength);

// Status 400, no header fields, no body: an unknown or missing host, or a method that the host does
// not take.
SchemeAnswer badRequestAnswer(const std::string& url);

// A failed request: its status, and for a data host the header fields of responseHeaders, so that the
// page sees the status rather than a network error, and never sees it again from the view's cache.
SchemeAnswer failureAnswer(const std::string& url, int statusCode, bool dataHost);

// The 500 of a request whose answering threw, for the URL as the page named it.
SchemeAnswer unforeseenAnswer(const std::string& url);

} // namespace AppSchemeHandler

} // namespace tavelmoor
