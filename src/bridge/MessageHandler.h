#pragma once

// The handler of one message name, and the two shapes in which a handler does its work.

#include "bridge/MessageReply.h"
#include "bridge/MessageValue.h"

#include <memory>

namespace tavelmoor {

class MessageHandler : public std::enable_shared_from_this<MessageHandler> {
public:
    virtual ~MessageHandler() = default;

    // The entry of every message posted to this handler's name, on the main thread. Only the body is
    // read. The message's one answer goes through `reply`.
    virtual void didReceiveScriptMessage(const MessageValue& body, Reply reply) = 0;
};

// Does its work and replies within the entry. A Failure (or any other error) thrown by the body
// becomes the message's error reply.
class SynchronousHandler : public MessageHandler {
public:
    void didReceiveScriptMessage(const MessageValue& body, Reply reply) final;

protected:
    virtual MessageReply handle(const MessageValue& body) = 0;
};

// Returns at once; the body runs in a later turn of the main loop, to its end, and then replies.
class AsynchronousHandler : public MessageHandler {
public:
    void didReceiveScriptMessage(const MessageValue& body, Reply reply) final;

protected:
    virtual MessageReply handle(const MessageValue& body) = 0;
};

// Runs `body`, turning whatever it throws into an error reply.
MessageReply replyOf(const std::function<MessageReply()>& body);

} // namespace tavelmoor
