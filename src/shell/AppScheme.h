#pragma once

// The "app" scheme in the web view: registered once for each web context (a scheme belongs to the
// context, not to a page), marked secure and CORS-enabled, and answered for every window by the
// scheme server, through the gate of the asking view's page.

#include <webkit/webkit.h>

namespace tavelmoor {

// Registers the scheme with `context` unless it is there already. Call before the first load.
void registerAppScheme(WebKitWebContext* context);

} // namespace tavelmoor
