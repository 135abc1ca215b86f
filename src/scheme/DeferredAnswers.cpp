// Answering the page's requests without holding the main loop: a read of an http URL waits for the
// network on the loop's own events, and the file work of the data hosts runs on the file worker. The
// answers are the ones that handleRequest gives.

#include "platform/FileWorker.h"
#include "platform/HttpReader.h"
#include "scheme/AppSchemeHandler.h"
#include "scheme/FileBody.h"
#include "scheme/SchemeFailure.h"
#include "scheme/UrlRead.h"
#include "storage/Paths.h"

#include <sys/stat.h>

#include <utility>

namespace tavelmoor {

namespace {

using Completion = AppSchemeHandler::AnswerCompletion;

// `done`, unless the request has been given up by the time its answer is there.
Completion unlessCancelled(std::shared_ptr<Cancellation> cancellation, Completion done) {
    return [cancellation = std::move(cancellation), done = std::move(done)](SchemeAnswer answer) {
        if (!cancellation->isCancelled()) {
            done(std::move(answer));
        }
    };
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

// A data file small enough to be read on the main thread: reading it costs less than handing it to the
// worker. A larger one is only opened, on the worker.
bool isSmallFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= largestBodyInMemory;
}

// "website-data" and "temp-file": the whole host operation runs on the file worker. Its folder root is
// found (and made) here on the main thread first, so that the worker only reads it.
void answerOnFileWorker(SchemeRequest request, const UrlParts& url, const Completion& done) {
    const bool data = url.host == "website-data";
    try {
        if (data) {
            Paths::appSupport();
        } else {
            Paths::temp();
        }
    } catch (...) {
        // The root cannot be made: the host fails as it does without the worker, at once. An upload
        // still arriving fails without it: its body is taken only on the worker.
        if (request.bodyStream) {
            request.bodyStream->abandon();
            done(AppSchemeHandler::dataHostFailure(request, failureStatus::unforeseen));
            return;
        }
        done(AppSchemeHandler::handleRequest(request));
        return;
    }
    // A read of a small data file, with no file work still queued before it, is answered at once: the
    // hand-over would cost more than the read. (The size only chooses the thread; the host's own
    // checks decide the answer.)
    if (data && request.method == "GET" && !fileWorker::hasPendingWork({}) &&
        isSmallFile(Paths::websiteData() + url.path)) {
        done(AppSchemeHandler::handleRequest(request));
        return;
    }
    const auto shared = std::make_shared<const SchemeRequest>(std::move(request));
    fileWorker::run<SchemeAnswer>({},
        [shared] {
            // An upload whose host is done with it, having taken its body or not, wants no more of it.
            const BodyDone bodyDone(shared->bodyStream);
            return AppSchemeHandler::handleRequest(*shared);
        },
        done, [shared, done] { done(AppSchemeHandler::dataHostFailure(*shared, failureStatus::unforeseen)); });
}

struct FileOutcome {
    std::optional<FileBody> body;
    int failureStatus = failureStatus::unforeseen;
};

// "url": the plan and the answer on the main thread, the read on the worker or on the network.
void answerUrl(SchemeRequest request, const UrlParts& url, const std::shared_ptr<Cancellation>& cancellation,
               const Completion& done) {
    UrlReadPlan plan;
    try {
        plan = planUrlRead(url);
    } catch (const SchemeFailure& failure) {
        done(AppSchemeHandler::dataHostFailure(request, failure.statusCode()));
        return;
    } catch (...) {
        done(AppSchemeHandler::dataHostFailure(request, failureStatus::unforeseen));
        return;
    }
    // Runs also when no one waits for the answer any more, so a failed read gives its grant back.
    const auto shared = std::make_shared<const SchemeRequest>(std::move(request));
    auto finish = [shared, plan, done](std::optional<FileBody> body, int failureStatus) {
        if (!body) {
            urlReadFailed(plan);
            done(AppSchemeHandler::dataHostFailure(*shared, failureStatus));
            return;
        }
        done(urlReadAnswer(*shared, std::move(*body)));
    };

    if (plan.source == UrlReadPlan::Source::localFile) {
        fileWorker::run<FileOutcome>({},
            [plan] {
                FileOutcome outcome;
                try {
                    outcome.body = readPlannedFile(plan);
                } catch (const SchemeFailure& failure) {
                    outcome.failureStatus = failure.statusCode();
                } catch (...) {
                }
                return outcome;
            },
            [finish](FileOutcome outcome) { finish(std::move(outcome.body), outcome.failureStatus); },
            [finish] { finish(std::nullopt, failureStatus::unforeseen); });
        return;
    }
    readHttpUrlAsync(plan.target, httpReadLimits(), cancellation,
                     [finish](HttpReadResult result) { finish(std::move(result.body), failureStatus::readFailed); });
}

} // namespace

void AppSchemeHandler::answerRequest(SchemeRequest request, const std::shared_ptr<Cancellation>& cancellation,
                                     AnswerCompletion done) {
    const Completion completion = unlessCancelled(cancellation, std::move(done));
    const auto url = splitUrl(request.url);
    const std::optional<std::string> host = url ? url->host : std::nullopt;
    if (host == "url") {
        answerUrl(std::move(request), *url, cancellation, completion);
    } else if (host == "website-data" || host == "temp-file") {
        answerOnFileWorker(std::move(request), *url, completion);
    } else {
        // The app's own files (small, from the program's folder) and every request answered 400.
        completion(handleRequest(request));
    }
}

} // namespace tavelmoor
