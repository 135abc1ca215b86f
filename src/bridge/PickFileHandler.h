#pragma once

// "PickFile": lets the user pick one file of the body's "mimeType" through the window's Context, and
// replies later with the picked file's URL, through which the page reads it once, or null.

#include "bridge/MessageHandler.h"
#include "shell/Context.h"

#include <memory>

namespace tavelmoor {

class PickFileHandler final : public MessageHandler {
public:
    // The handler never keeps its window's Context alive: a message after the window has gone is
    // answered as a cancelled pick.
    explicit PickFileHandler(std::weak_ptr<Context> context) : context_(std::move(context)) {}

    // Returns before the reply, unless the pick ends at once (no Context, or no view yet to show it).
    void didReceiveScriptMessage(const MessageValue& body, Reply reply) override;

private:
    const std::weak_ptr<Context> context_;
};

} // namespace tavelmoor
