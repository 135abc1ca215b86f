#pragma once

// The one way in for a request of a page to an "app" URL, in plain values: the window's edge, the
// tests and the fuzzer all answer requests through it. It splits the URL once, runs the gate, refuses
// a body that the page guard did not vouch for, and hands the request to the scheme server.

#include "platform/BodyStream.h"
#include "platform/Cancellation.h"
#include "scheme/AppSchemeHandler.h"
#include "scheme/SchemeRequest.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavelmoor {

// A request as the window saw it arrive.
struct PageRequest {
    SchemeRequest request;                // its URL without the page guard's mark
    bool fromAppPage = false;             // the asking view shows the app's own page
    std::optional<std::string> origin;    // its "Origin" header field
    bool bodyVouched = false;             // the page guard vouched for its body
    bool bodyEmpty = false;               // ... as an empty one, which the view hands over as no body
};

// Asked, within answerPageRequest, for the stream in which an upload's body will arrive, once it is
// known that its host reads it; none when the request has no body. Without it, the request's own
// `body` is the body.
using BodyOpener = std::function<std::shared_ptr<BodyStream>()>;

// Answers `page` as AppSchemeHandler::handleRequest does, after the gate (403) and the check of the
// body (415 for a body that the guard did not vouch for, unread), which answer within the call. Only a
// request that names the app's origin reads the network on the full share of connections. Call on the
// main thread.
void answerPageRequest(PageRequest page, const std::shared_ptr<Cancellation>& cancellation,
                       AppSchemeHandler::AnswerCompletion done, const BodyOpener& openBody = nullptr);

} // namespace tavelmoor
