#pragma once

// The part of the program that runs inside the web view's own processes (src/webprocess): it takes the
// message handlers away from every frame that is not of the app's origin, keeps the body check of the
// app's frames where the page cannot lose it, and marks the request bodies that the page's own fetch
// and XMLHttpRequest turned into plain bytes. Here: handing it to the web context, and reading its mark.

#include <webkit/webkit.h>

#include <string>

namespace tavelmoor::pageGuard {

// Makes every web process of `context` load the guard with this run's settings. Call once, before the
// context's first view is made. Without the guard (not found beside the program nor where it is
// installed) no message is answered and no request body is read.
void install(WebKitWebContext* context);

// Whether the guard was handed to the web context.
bool installed();

// Takes the guard's mark off the end of the query of `url`, so that the hosts see the URL the page
// named, and says whether it vouches for the request's body: the page's own origin made the body into
// plain bytes, so reading it cannot make the view resolve a file or blob in this process. A mark
// vouches once: a second request that shows it again is not vouched for.
bool takeBodyMark(std::string& url);

} // namespace tavelmoor::pageGuard
