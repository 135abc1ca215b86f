#pragma once

// The content rule list that stops every load of the "app" scheme made by a frame of another origin,
// but those of the app's own files. Loads that no script makes (an `<img>`, a `<script>`, a stylesheet,
// an iframe, a "no-cors" fetch) reach the scheme server with no "Origin" and no "Referer", from the
// app's own frames and from a foreign frame alike: only the view, which knows the frame that loads, can
// tell them apart. Compiled once per process, in a private folder of the user's cache.

#include <webkit/webkit.h>

#include <functional>

namespace tavelmoor::foreignLoadFilter {

// Gets the compiled filter, or null when it could not be made (the reason is logged).
using Ready = std::function<void(WebKitUserContentFilter* filter)>;

// Starts the compilation of the rule list, unless it has started already. Main thread only.
void startCompiling();

// Calls `ready` once the rule list is compiled: at once when it is, else when its compilation ends
// (which this starts, unless it has started already). Main thread only.
void whenCompiled(Ready ready);

} // namespace tavelmoor::foreignLoadFilter
