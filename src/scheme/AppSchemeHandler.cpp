#include "scheme/AppSchemeHandler.h"

#include "scheme/SchemeFailure.h"

#include <exception>
#include <utility>

namespace tavelmoor {

namespace {

using HostOperation = SchemeAnswer (*)(const SchemeRequest&, const UrlParts&);

struct HostEntry {
    const char* host;
    HostOperation operation;
};

// Tested in this order; the first host equal to the request's (exact text, letter case counting) answers.
constexpr HostEntry hostTable[] = {
    {appHost, &AppSchemeHandler::handleAssetRequest},
    {"website-data", &AppSchemeHandler::handleDataRequest},
    {"url", &AppSchemeHandler::handleUrlRequest},
    {"temp-file", &AppSchemeHandler::handleTempFileRequest},
};

SchemeAnswer failureAnswer(const SchemeRequest& request, int statusCode, bool crossOrigin) {
    if (crossOrigin) {
        return AppSchemeHandler::dataHostFailure(request, statusCode);
    }
    return SchemeAnswer{request.url, SchemeAnswer::StatusForm{statusCode, {}}, std::nullopt};
}

} // namespace

SchemeAnswer AppSchemeHandler::handleRequest(const SchemeRequest& request) {
    const auto url = splitUrl(request.url);
    if (!url || !url->host) {
        return badRequestAnswer(request);
    }
    for (const HostEntry& entry : hostTable) {
        if (*url->host != entry.host) {
            continue;
        }
        const bool crossOrigin = entry.operation != &AppSchemeHandler::handleAssetRequest;
        try {
            return entry.operation(request, *url);
        } catch (const SchemeFailure& failure) {
            return failureAnswer(request, failure.statusCode(), crossOrigin);
        } catch (...) {
            return failureAnswer(request, failureStatus::unforeseen, crossOrigin);
        }
    }
    return badRequestAnswer(request);
}

std::vector<SchemeReplyElement> AppSchemeHandler::reply(const SchemeRequest& request) {
    return replySequence(handleRequest(request));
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
    return fields;
}

SchemeAnswer AppSchemeHandler::dataHostFailure(const SchemeRequest& request, int statusCode) {
    // The data hosts are read across origins: without the origin header the page would see a network
    // error instead of the status, and could not tell a missing file from a failed write.
    return SchemeAnswer{request.url, SchemeAnswer::StatusForm{statusCode, responseHeaders(std::nullopt, std::nullopt)},
                        std::nullopt};
}

SchemeAnswer AppSchemeHandler::badRequestAnswer(const SchemeRequest& request) {
    return SchemeAnswer{request.url, SchemeAnswer::StatusForm{400, {}}, std::nullopt};
}

} // namespace tavelmoor
