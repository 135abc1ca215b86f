// The hosts "website-data" and "temp-file": the page's files in its data folder and its uploads of
// temporary files.

#include "platform/Failure.h"
#include "platform/InsideFolder.h"
#include "scheme/AppSchemeHandler.h"
#include "scheme/FileBody.h"
#include "scheme/SchemeFailure.h"
#include "storage/FileTypes.h"
#include "storage/PathWalk.h"
#include "storage/Paths.h"

namespace tavelmoor {

namespace {

void requireInsideFolder(const std::string& urlPath) {
    if (!staysInsideFolder(urlPath)) {
        throw SchemeFailure(failureStatus::refused, "The path leaves its folder: " + urlPath);
    }
}

void requireBody(const SchemeRequest& request) {
    if (!request.body && !request.bodyStream) {
        throw SchemeFailure(failureStatus::malformed, "The request has no body.");
    }
}

// The body's pieces as the upload brings them, or the whole body as one.
NextPiece piecesOf(const SchemeRequest& request) {
    if (!request.bodyStream) {
        return onePiece(*request.body);
    }
    return request.bodyStream->pieces();
}

// Replaces the file whole, so that a crash or a full disk never leaves half of it in place of the old
// one; a failure is the request's error status, never a success. No folder is made, and no link in the
// folder is followed.
void writeUpload(const std::string& folder, const std::string& urlPath, const SchemeRequest& request) {
    requireBody(request);
    try {
        insideFolder::writeFile(folder, urlPath, piecesOf(request));
    } catch (const insideFolder::LeavesFolder& failure) {
        throw SchemeFailure(failureStatus::refused, failure.what());
    } catch (const Failure& failure) {
        throw SchemeFailure(failureStatus::writeFailed, failure.what());
    }
}

SchemeAnswer stored(const SchemeRequest& request) {
    return SchemeAnswer{request.url,
                        SchemeAnswer::StatusForm{200, AppSchemeHandler::responseHeaders(std::nullopt, std::nullopt)},
                        std::nullopt};
}

} // namespace

SchemeAnswer AppSchemeHandler::handleDataRequest(const SchemeRequest& request, const UrlParts& url) {
    if (request.method != "GET" && request.method != "POST") {
        return badRequestAnswer(request);
    }
    requireInsideFolder(url.path);
    const std::string folder = Paths::websiteData();

    if (*request.method == "GET") {
        const std::string shown = folder + url.path;
        try {
            return fileAnswer(request, mimeTypeForPath(shown), fileBodyOf(insideFolder::openFile(folder, url.path), shown));
        } catch (const insideFolder::LeavesFolder& failure) {
            throw SchemeFailure(failureStatus::refused, failure.what());
        } catch (const Failure& failure) {
            throw SchemeFailure(failureStatus::notFound, failure.what());
        }
    }

    writeUpload(folder, url.path, request);
    return stored(request);
}

SchemeAnswer AppSchemeHandler::handleTempFileRequest(const SchemeRequest& request, const UrlParts& url) {
    if (request.method != "POST") {
        return badRequestAnswer(request);
    }
    requireInsideFolder(url.path);
    writeUpload(Paths::temp(), url.path, request);
    return stored(request);
}

} // namespace tavelmoor
