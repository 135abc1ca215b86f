#pragma once

// "SetPref": stores the string "value" under "key", or removes the key when "value" is null.

#include "bridge/MessageHandler.h"

namespace tavelmoor {

class SetPrefHandler final : public SynchronousHandler {
protected:
    MessageReply handle(const MessageValue& body) override;
};

} // namespace tavelmoor
