#pragma once

// "FileActions": hands one of the page's temporary files, named by "tempFileName" inside the temporary
// folder, to the desktop: "show" opens it with its default application, "share" offers it to the
// other applications over the active window.

#include "bridge/MessageHandler.h"

namespace tavelmoor {

class FileActionsHandler final : public SynchronousHandler {
protected:
    MessageReply handle(const MessageValue& body) override;
};

} // namespace tavelmoor
