/*
 * Answers every GetTermsUrlType message with the fixed string "default".
 */
#include "bridge/GetTermsUrlTypeHandler.h"

namespace tavelmoor {

MessageReply GetTermsUrlTypeHandler::handle(const MessageValue&) {
    return MessageReply::success("default");
}

} // namespace tavelmoor
