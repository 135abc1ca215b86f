#include "scheme/SchemeEntry.h"

#include "platform/UrlParts.h"
#include "scheme/SchemeGate.h"

#include <utility>

namespace tavelmoor {

namespace {

// A body that the page guard did not vouch for may refer to a file or blob of the page, which asking
// the view for it would make this process resolve, and fail at: such a request is refused unread.
SchemeAnswer unreadBodyAnswer(const SchemeRequest& request) {
    return SchemeAnswer{request.url,
                        SchemeAnswer::StatusForm{415, AppSchemeHandler::responseHeaders(std::nullopt, std::nullopt)},
                        std::nullopt};
}

} // namespace

void answerPageRequest(PageRequest page, const std::shared_ptr<Cancellation>& cancellation,
                       AppSchemeHandler::AnswerCompletion done, const BodyOpener& openBody) {
    const std::optional<UrlParts> url = splitUrl(page.request.url);
    // Refused at once: nothing of a refused request is read, and no host is asked.
    if (auto refused = refusedSchemeRequest(page.request, url, page.fromAppPage, page.origin)) {
        done(std::move(*refused));
        return;
    }
    page.request.httpReadShare = page.origin == pageOrigin ? HttpReadShare::full : HttpReadShare::lesser;
    if (AppSchemeHandler::takesBody(page.request, url)) {
        if (!page.bodyVouched) {
            done(unreadBodyAnswer(page.request));
            return;
        }
        // The body, which may be a large upload, arrives while its host already takes it on the file
        // worker: requests reach the hosts in the order they came.
        if (openBody) {
            page.request.bodyStream = openBody();
        }
        // The view gives no body for an empty one; the guard said that the page sent one.
        if (page.bodyEmpty && !page.request.bodyStream && !page.request.body) {
            page.request.body = std::string();
        }
    }
    AppSchemeHandler::handleRequest(std::move(page.request), url, cancellation, std::move(done));
}

} // namespace tavelmoor
