/*
 * Keeps name and handler pairs in a vector and finds a handler by a linear scan. A message is
 * posted by wrapping its block in a Reply before dispatch.
 */
#include "bridge/HandlerTable.h"

namespace tavelmoor {

void HandlerTable::add(std::string name, std::shared_ptr<MessageHandler> handler) {
    entries_.emplace_back(std::move(name), std::move(handler));
}

// When a name is added twice, the entry registered first wins.
MessageHandler* HandlerTable::find(const std::string& name) const {
    for (const auto& [entryName, handler] : entries_) {
        if (entryName == name) {
            return handler.get();
        }
    }
    return nullptr;
}

void HandlerTable::post(const std::string& name, const MessageValue& body, ReplyBlock block) const {
    Reply reply(std::move(block));
    if (MessageHandler* handler = find(name)) {
        handler->didReceiveScriptMessage(body, reply);
    } else {
        reply(MessageReply::failure("No handler for the message " + name + "."));
    }
}

} // namespace tavelmoor
