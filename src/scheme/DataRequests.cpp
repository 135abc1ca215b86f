// The hosts "website-data" and "temp-file": the page's files in its data folder and its uploads of
// temporary files, read and written on the file worker.

#include "platform/Failure.h"
#include "platform/FileWorker.h"
#include "platform/InsideFolder.h"
#include "scheme/AppSchemeHandler.h"
#include "scheme/FileBody.h"
#include "scheme/PendingAnswer.h"
#include "storage/FileTypes.h"
#include "storage/PathWalk.h"
#include "storage/Paths.h"

#include <utility>

namespace tavelmoor {

namespace {

void requireInsideFolder(const std::string& urlPath) {
    if (!staysInsideFolder(urlPath)) {
        throw Failure(FailureKind::refused, "The path leaves its folder: " + urlPath);
    }
}

void requireBody(const SchemeRequest& request) {
    if (!request.body && !request.bodyStream) {
        throw Failure(FailureKind::malformed, "The request has no body.");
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
    AppSchemeHandler::failingAs(FailureKind::writeFailed, [&] { insideFolder::writeFile(folder, urlPath, piecesOf(request)); });
}

SchemeAnswer stored(const SchemeRequest& request) {
    return SchemeAnswer{request.url,
                        SchemeAnswer::StatusForm{200, AppSchemeHandler::responseHeaders(std::nullopt, std::nullopt)},
                        std::nullopt};
}

// Closes an upload's body stream when its host is done, however the host ends: the main thread then
// stops reading a body that no one will take.
class BodyDone {
public:
    explicit BodyDone(std::shared_ptr<BodyStream> stream) : stream_(std::move(stream)) {}
    ~BodyDone() {
        if (stream_) {
            stream_->abandon();
        }
    }
    BodyDone(const BodyDone&) = delete;
    BodyDone& operator=(const BodyDone&) = delete;

private:
    std::shared_ptr<BodyStream> stream_;
};

// A read of the data file that `url` names in `folder`, the data folder as it stands now. It fails as
// the file system failed it: 404 only when nothing is there, so that a page never takes a file that it
// could not open (no descriptor left, no permission) for one to write anew.
SchemeAnswer dataFileAnswer(const SchemeRequest& request, const UrlParts& url, const std::string& folder) {
    requireInsideFolder(url.path);
    const std::string shown = folder + url.path;
    return fileAnswer(request, mimeTypeForPath(shown), fileBodyOf(insideFolder::openFile(folder, url.path), shown));
}

} // namespace

SchemeAnswer AppSchemeHandler::handleDataRequest(const SchemeRequest& request, const UrlParts& url) {
    if (request.method != "GET" && request.method != "POST") {
        return badRequestAnswer(request.url);
    }
    requireInsideFolder(url.path);
    const std::string folder = Paths::websiteData();

    if (*request.method == "GET") {
        return dataFileAnswer(request, url, folder);
    }

    writeUpload(folder, url.path, request);
    return stored(request);
}

SchemeAnswer AppSchemeHandler::handleTempFileRequest(const SchemeRequest& request, const UrlParts& url) {
    if (request.method != "POST") {
        return badRequestAnswer(request.url);
    }
    requireInsideFolder(url.path);
    writeUpload(Paths::temp(), url.path, request);
    return stored(request);
}

void AppSchemeHandler::answerOnFileWorker(const std::shared_ptr<PendingAnswer>& answer, const UrlParts& url,
                                          FileHostOperation operation, FileHostFolder root) {
    const SchemeRequest& request = answer->request();
    const auto runHere = [&] { answer->give(Outcome<SchemeAnswer>::of([&] { return operation(request, url); })); };
    // The folder root is found (and made) here on the main thread first, so that the worker only reads it.
    const bool data = root == FileHostFolder::websiteData;
    const bool read = data && request.method == "GET";
    std::string folder;
    try {
        if (read) {
            // A read looks at the root only when it fails (see below); the worker's reads look first.
            folder = Paths::websiteDataAsMade();
        } else if (data) {
            folder = Paths::websiteData();
        } else {
            folder = Paths::temp();
        }
    } catch (...) {
        // The root cannot be made: the host fails as it would on the worker, at once. An upload still
        // arriving fails without it: its body is taken only on the worker.
        if (request.bodyStream) {
            request.bodyStream->abandon();
            answer->fail(Failure(FailureKind::unforeseen, "The folder of the request cannot be made."));
            return;
        }
        runHere();
        return;
    }
    const fileWorker::OrderKeys keys = answer->orderKeys(folder, url.path);
    // A read of a data file, with no file work of its window or its file still queued before it, is
    // answered at once: opening the file costs less than the hand-over, and a file too large to hold
    // is answered with the open file, which the view reads as the page takes it.
    if (read && !fileWorker::hasPendingWork(keys)) {
        answer->give(Outcome<SchemeAnswer>::of([&] {
            try {
                return dataFileAnswer(request, url, folder);
            } catch (const Failure&) {
                // The root may be gone: it is made again now, at this use. The answer stays: a root made
                // anew holds no data folder.
                Paths::websiteData();
                throw;
            }
        }));
        return;
    }
    fileWorker::run<Outcome<SchemeAnswer>>(
        keys,
        [request = answer->sharedRequest(), url, operation] {
            // An upload whose host is done with it, having taken its body or not, wants no more of it.
            const BodyDone bodyDone(request->bodyStream);
            return Outcome<SchemeAnswer>::of([&] { return operation(*request, url); });
        },
        [answer](Outcome<SchemeAnswer> outcome) {
            answer->continueWith("The file work of an app scheme request", [&] { answer->give(std::move(outcome)); });
        },
        [answer] { answer->fail(Failure(FailureKind::unforeseen, "The file work of the request failed.")); });
}

} // namespace tavelmoor
