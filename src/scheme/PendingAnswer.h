#pragma once

// One request on its way to its answer: what its host's handling carries from the main thread to the
// file worker or the network and back, and the one way out for its answer. Main thread only, except
// for the request itself, which the worker may read.

#include "platform/CallbackGuard.h"
#include "platform/Cancellation.h"
#include "platform/Failure.h"
#include "platform/FileWorker.h"
#include "platform/Outcome.h"
#include "scheme/AppSchemeHandler.h"

#include <memory>
#include <string>
#include <utility>

namespace tavelmoor {

class PendingAnswer {
public:
    PendingAnswer(SchemeRequest request, bool dataHost, std::shared_ptr<Cancellation> cancellation,
                  AppSchemeHandler::AnswerCompletion done);
    PendingAnswer(const PendingAnswer&) = delete;
    PendingAnswer& operator=(const PendingAnswer&) = delete;

    const SchemeRequest& request() const { return *request_; }
    // The request for work on the file worker, which holds it until the work is done.
    const std::shared_ptr<const SchemeRequest>& sharedRequest() const { return request_; }
    const std::shared_ptr<Cancellation>& cancellation() const { return cancellation_; }

    // The request's answer. Only the first counts; it is dropped once the request has been given up.
    // A completion that throws is given the 500 in its place.
    void give(SchemeAnswer answer);
    // The error status of the failure's kind.
    void fail(const Failure& failure);
    void give(Outcome<SchemeAnswer> outcome);

    // Runs one step of the request's handling on the main thread, guarded as a callback from C code
    // is: a step that throws Failure answers the status of its kind, one that throws anything else
    // answers 500, unless the request has its answer already.
    template <typename Step>
    void continueWith(const char* name, Step&& step) {
        guardedCallback(
            name,
            [&] {
                try {
                    std::forward<Step>(step)();
                } catch (const Failure& failure) {
                    fail(failure);
                }
            },
            [this] { fail(Failure(FailureKind::unforeseen, "The request's handling failed.")); });
    }

    // The keys that the request's work on the file worker keeps its order with: the window that asked,
    // and the file `relativePath` below `folder` that it touches.
    fileWorker::OrderKeys orderKeys(const std::string& folder, const std::string& relativePath) const;

private:
    std::shared_ptr<const SchemeRequest> request_;
    bool dataHost_;
    std::shared_ptr<Cancellation> cancellation_;
    AppSchemeHandler::AnswerCompletion done_;
    bool given_ = false;
};

// The key of the file `relativePath` below `folder`, the same however the path is spelt ("a//b",
// "a/./b", "c/../a/b"): "file:<folder>/<steps>".
std::string fileOrderKey(const std::string& folder, const std::string& relativePath);

} // namespace tavelmoor
