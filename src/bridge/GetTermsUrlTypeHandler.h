#pragma once

// "GetTermsUrlType": always "default"; the body is not read.

#include "bridge/MessageHandler.h"

namespace tavelmoor {

class GetTermsUrlTypeHandler final : public AsynchronousHandler {
protected:
    MessageReply handle(const MessageValue& body) override;
};

} // namespace tavelmoor
