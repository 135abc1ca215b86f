#pragma once

// The "app" scheme in the web view: registered once for each web context (a scheme belongs to the
// context, not to a page), marked secure and CORS-enabled, and answered for every window by the
// scheme server, through the gate of the asking view's page. No request holds the main loop: a body
// is read and a request answered on the loop's own events, and the answer finishes the request
// later, in the order the requests came as far as the data files go.

#include <webkit/webkit.h>

#include <string>

namespace tavelmoor {

// Registers the scheme with `context` unless it is there already. Call before the first load.
void registerAppScheme(WebKitWebContext* context);

// Gives up every request of `view` still waiting for its answer: reads of the network stop, answers
// still to come are dropped, and each request ends as cancelled. For a view whose window closes. An
// upload's body is still read to its end and written: what the page began to write is not cut short.
void cancelSchemeRequestsOf(WebKitWebView* view);

// The page of `view` has aborted the upload that the guard marked `mark`: nothing of it is written
// unless its whole body has been taken for writing already, and the request ends as cancelled. An
// upload of another view is never touched.
void abandonUpload(WebKitWebView* view, const std::string& mark);

// Whether the body of an upload is still being read on the main loop, which must then turn until it is
// done before the program waits for the file worker.
bool uploadsBeingRead();

} // namespace tavelmoor
