#pragma once

// "ProfilesStore": the doctor profiles, by "action": "query", "get-item", "set-item", "add" or
// "remove". Any other action gets "Invalid action." and opens nothing. Replies within the entry.

#include "bridge/MessageHandler.h"

namespace tavelmoor {

class ProfilesStoreHandler final : public SynchronousHandler {
protected:
    MessageReply handle(const MessageValue& body) override;
};

} // namespace tavelmoor
