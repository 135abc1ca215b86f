#pragma once

// The part of the program that runs inside the web view's own processes (src/webprocess): it takes the
// message handlers away from every frame that is not of the app's origin, sends the app's messages with
// the run's key, and marks the request bodies that it made into plain bytes itself. Here: handing it to
// the web context, its key, and reading its mark.

#include <webkit/webkit.h>

#include <optional>
#include <string>

namespace tavelmoor::pageGuard {

// Makes every web process of `context` load the guard with this run's settings. Call once, before the
// context's first view is made. Without the guard (not found beside the program nor where it is
// installed) no message is answered and no request body is read.
void install(WebKitWebContext* context);

// Whether the guard was handed to the web context.
bool installed();

// What the guard's mark on a request says of its body.
enum class BodyVouch {
    none,  // no mark, or one the guard did not arm: the body is not read
    bytes, // the guard handed the engine bytes it made (or no body at all)
    empty, // the guard sent an empty body, which the view hands over as none
};

// What the guard's mark on a request says, and which mark vouches (empty when none does): the page's
// abort of the upload names it.
struct BodyMark {
    BodyVouch vouch = BodyVouch::none;
    std::string mark;
};

// Takes the guard's mark off the end of the query of `url`, so that the hosts see the URL the page
// named, and says what it vouches for. A mark vouches once: a second request that shows it again is
// not vouched for.
BodyMark takeBodyMark(std::string& url);

// The mark of the upload that the page aborted, when `message` is the guard's word of it; none for any
// other message of the view.
std::optional<std::string> abortedMarkOf(WebKitUserMessage* message);

// The key that the guard in the app's frames sends with every message; a message without it was not
// sent through the guard (a frame where it never ran) and is not answered.
const std::string& messageKey();

} // namespace tavelmoor::pageGuard
