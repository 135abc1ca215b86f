#include "bridge/MessageHandler.h"

#include "platform/MainQueue.h"

#include <exception>

namespace tavelmoor {

MessageReply replyOf(const std::function<MessageReply()>& body) {
    try {
        return body();
    } catch (const std::exception& error) {
        return MessageReply::failure(error.what());
    } catch (...) {
        return MessageReply::failure(messageFailedText);
    }
}

void SynchronousHandler::didReceiveScriptMessage(const MessageValue& body, Reply reply) {
    reply(replyOf([&] { return handle(body); }));
}

void AsynchronousHandler::didReceiveScriptMessage(const MessageValue& body, Reply reply) {
    // The capture record keeps the handler, the body and the reply alive until the body has run.
    auto self = std::static_pointer_cast<AsynchronousHandler>(shared_from_this());
    mainQueue::postAhead([self, body, reply] { reply(replyOf([&] { return self->handle(body); })); });
}

} // namespace tavelmoor
