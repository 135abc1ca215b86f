#include "scheme/AppSchemeHandler.h"

#include "scheme/PendingAnswer.h"

#include <utility>

namespace tavelmoor {

namespace {

// How a host's requests are answered, from the main thread on.
using HostHandling = void (*)(const std::shared_ptr<PendingAnswer>& answer, const UrlParts& url);

struct HostRoute {
    const char* host;
    bool dataHost;
    bool takesUploads; // its POST writes the request's body
    HostHandling handling;
};

void answerAsset(const std::shared_ptr<PendingAnswer>& answer, const UrlParts& url) {
    // The app's own files are small and in the program's folder: read at once.
    answer->give(AppSchemeHandler::handleAssetRequest(answer->request(), url));
}

void answerData(const std::shared_ptr<PendingAnswer>& answer, const UrlParts& url) {
    AppSchemeHandler::answerOnFileWorker(answer, url, &AppSchemeHandler::handleDataRequest,
                                         AppSchemeHandler::FileHostFolder::websiteData);
}

void answerTempFile(const std::shared_ptr<PendingAnswer>& answer, const UrlParts& url) {
    AppSchemeHandler::answerOnFileWorker(answer, url, &AppSchemeHandler::handleTempFileRequest,
                                         AppSchemeHandler::FileHostFolder::temp);
}

// Tested in this order; the first host equal to the request's (exact text, letter case counting) answers.
constexpr HostRoute hostTable[] = {
    {appHost, false, false, &answerAsset},
    {"website-data", true, true, &answerData},
    {"url", true, false, &AppSchemeHandler::handleUrlRequest},
    {"temp-file", true, true, &answerTempFile},
};

const HostRoute* routeOf(const std::optional<UrlParts>& url) {
    if (!url || !url->host) {
        return nullptr;
    }
    for (const HostRoute& route : hostTable) {
        if (*url->host == route.host) {
            return &route;
        }
    }
    return nullptr;
}

} // namespace

void AppSchemeHandler::handleRequest(SchemeRequest request, const std::optional<UrlParts>& url,
                                     const std::shared_ptr<Cancellation>& cancellation, AnswerCompletion done) {
    const HostRoute* route = routeOf(url);
    const auto answer = std::make_shared<PendingAnswer>(std::move(request), route != nullptr && route->dataHost,
                                                        cancellation, std::move(done));
    answer->continueWith("The answer of an app scheme request", [&] {
        if (route == nullptr) {
            answer->give(badRequestAnswer(answer->request().url));
            return;
        }
        route->handling(answer, *url);
    });
}

bool AppSchemeHandler::isDataHost(const std::optional<UrlParts>& url) {
    const HostRoute* route = routeOf(url);
    return route != nullptr && route->dataHost;
}

bool AppSchemeHandler::takesBody(const SchemeRequest& request, const std::optional<UrlParts>& url) {
    const HostRoute* route = routeOf(url);
    return request.method == "POST" && route != nullptr && route->takesUploads;
}

int AppSchemeHandler::statusFor(FailureKind kind) {
    switch (kind) {
    case FailureKind::malformed:
        return 400;
    case FailureKind::refused:
        return 403;
    case FailureKind::notFound:
        return 404;
    case FailureKind::writeFailed:
        return 500;
    case FailureKind::readFailed:
        return 502;
    case FailureKind::unforeseen:
        break;
    }
    return 500;
}

std::map<std::string, std::string> AppSchemeHandler::responseHeaders(const std::optional<std::string>& contentType,
                                                                     std::optional<std::int64_t> contentLength) {
    std::map<std::string, std::string> fields;
    if (contentType) {
        fields["Content-Type"] = *contentType;
    }
    if (contentLength) {
        fields["Content-Length"] = std::to_string(*contentLength);
    }
    fields["Access-Control-Allow-Origin"] = pageOrigin;
    // What a data host answers for a URL changes without the URL changing (a write to another spelling
    // of it, a file that a message deletes): the view must never answer a read from its cache.
    fields["Cache-Control"] = "no-store";
    return fields;
}

SchemeAnswer AppSchemeHandler::failureAnswer(const std::string& url, int statusCode, bool dataHost) {
    // The data hosts are read across origins: without the origin header the page would see a network
    // error instead of the status, and could not tell a missing file from a failed write.
    auto fields = dataHost ? responseHeaders(std::nullopt, std::nullopt) : std::map<std::string, std::string>{};
    return SchemeAnswer{url, SchemeAnswer::StatusForm{statusCode, std::move(fields)}, std::nullopt};
}

SchemeAnswer AppSchemeHandler::badRequestAnswer(const std::string& url) {
    return SchemeAnswer{url, SchemeAnswer::StatusForm{400, {}}, std::nullopt};
}

SchemeAnswer AppSchemeHandler::unforeseenAnswer(const std::string& url) {
    return failureAnswer(url, statusFor(FailureKind::unforeseen), isDataHost(splitUrl(url)));
}

} // namespace tavelmoor
