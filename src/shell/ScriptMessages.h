#pragma once

// The bridge's edge in the web view: a message handler registered under its name with a page's
// user-content manager, in the page's own script world. The page's JSON-able body becomes a
// MessageValue, and the handler's one reply goes back as a value or as an error message.

#include "bridge/MessageHandler.h"
#include "shell/PageOrigin.h"

#include <webkit/webkit.h>

#include <memory>
#include <string>

namespace tavelmoor {

// Messages are answered only while `origin` says that the view's page is the app's own; any other
// page gets an error reply, and the handler never sees its message. Frames of another origin inside
// the app's page have no handlers at all (the page guard takes them away). A handler that throws
// instead of answering fails its message ("The message failed."), once, and the program goes on.
void registerScriptMessageHandler(WebKitUserContentManager* manager, const std::string& name,
                                  std::shared_ptr<MessageHandler> handler,
                                  std::shared_ptr<const PageOrigin> origin);

// The error text of a message from a page that is not the app's own.
inline constexpr const char* foreignPageText = "Messages are answered only for the app's own page.";

} // namespace tavelmoor
