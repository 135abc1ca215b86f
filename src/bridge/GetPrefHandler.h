#pragma once

// "GetPref": the string preference under "key", or null.

#include "bridge/MessageHandler.h"

namespace tavelmoor {

class GetPrefHandler final : public SynchronousHandler {
protected:
    MessageReply handle(const MessageValue& body) override;
};

} // namespace tavelmoor
