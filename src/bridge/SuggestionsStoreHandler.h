#pragma once

// "SuggestionsStore": one of the two lists of drug-name suggestions, picked by "store" ("default-drug"
// or "custom-drug", else "Invalid store."), by "action": "query", "put" or "remove" (else
// "Invalid action.").

#include "bridge/MessageHandler.h"

namespace tavelmoor {

class SuggestionsStoreHandler final : public AsynchronousHandler {
protected:
    MessageReply handle(const MessageValue& body) override;
};

} // namespace tavelmoor
