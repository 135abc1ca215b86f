#pragma once

// "PrescriptionsStore": one profile's prescriptions, by "profileId" and "action": "delete-store",
// "query", "get", "add", "edit" or "remove". Any other action gets "Invalid action.".

#include "bridge/MessageHandler.h"

namespace tavelmoor {

class PrescriptionsStoreHandler final : public AsynchronousHandler {
protected:
    MessageReply handle(const MessageValue& body) override;
};

} // namespace tavelmoor
