/*
 * Holds one request, shared with the file worker, until its single answer reaches the completion.
 * Both failures and outcomes go through give, so the once-only rule and the cancellation check
 * apply to every path. orderKeys and fileOrderKey name the window and file that the worker orders
 * work by.
 */
#include "scheme/PendingAnswer.h"

#include "platform/FileNames.h"
#include "platform/InsideFolder.h"

namespace tavelmoor {

PendingAnswer::PendingAnswer(SchemeRequest request, bool dataHost, std::shared_ptr<Cancellation> cancellation,
                             AppSchemeHandler::AnswerCompletion done)
    : request_(std::make_shared<const SchemeRequest>(std::move(request))), dataHost_(dataHost),
      cancellation_(std::move(cancellation)), done_(std::move(done)) {}

void PendingAnswer::give(SchemeAnswer answer) {
    if (given_) {
        return;
    }
    // Marked before the cancellation check, so a request given up still uses its one answer and a
    // later give is ignored.
    given_ = true;
    if (cancellation_->isCancelled()) {
        return;
    }
    guardedCallback(
        "The completion of an app scheme request", [&] { done_(std::move(answer)); },
        [&] { done_(AppSchemeHandler::failureAnswer(request_->url, AppSchemeHandler::statusFor(FailureKind::unforeseen), dataHost_)); });
}

void PendingAnswer::fail(const Failure& failure) {
    give(AppSchemeHandler::failureAnswer(request_->url, AppSchemeHandler::statusFor(failure.kind()), dataHost_));
}

void PendingAnswer::give(Outcome<SchemeAnswer> outcome) {
    if (outcome.succeeded()) {
        give(std::move(outcome.value()));
    } else {
        fail(outcome.failure());
    }
}

fileWorker::OrderKeys PendingAnswer::orderKeys(const std::string& folder, const std::string& relativePath) const {
    fileWorker::OrderKeys keys;
    // A request with no window key is ordered only by the file it touches.
    if (request_->windowKey) {
        keys.push_back(*request_->windowKey);
    }
    keys.push_back(fileOrderKey(folder, relativePath));
    return keys;
}

std::string fileOrderKey(const std::string& folder, const std::string& relativePath) {
    std::string key = "file:" + fileNames::withoutTrailingSlashes(folder);
    const auto steps = insideFolder::stepsBelow(relativePath);
    if (!steps) {
        // Refused before it touches anything; the key only has to be a key.
        return key + "/" + relativePath;
    }
    for (const std::string& step : *steps) {
        // Empty and "." steps are dropped, so steps "a", "", ".", "b" below "/d/" give
        // "file:/d/a/b".
        if (!step.empty() && step != ".") {
            key += "/" + step;
        }
    }
    return key;
}

} // namespace tavelmoor
