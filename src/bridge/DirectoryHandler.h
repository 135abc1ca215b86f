#pragma once

// "Directory": makes, tests and removes folders and files of the web application's data folder, named
// by "path" relative to it. Asynchronous: the work runs in a later turn of the main loop.

#include "bridge/MessageHandler.h"

namespace tavelmoor {

class DirectoryHandler final : public AsynchronousHandler {
protected:
    MessageReply handle(const MessageValue& body) override;
};

} // namespace tavelmoor
