#pragma once

// The one answer to a script message, and the callable through which it reaches the page.

#include "bridge/MessageValue.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavelmoor {

// The error text of a message whose handling failed with no text of its own to give.
inline constexpr const char* messageFailedText = "The message failed.";

// Either a value (null when there is nothing to return) and no error text, or an error text and no
// value. The two factories are the only way to make one, so a reply never has both or neither.
class MessageReply {
public:
    static MessageReply success(MessageValue value);
    static MessageReply failure(std::string errorText);

    // Present on success; never absent, at any depth (absent values have become null).
    const std::optional<MessageValue>& value() const { return value_; }
    const std::optional<std::string>& error() const { return error_; }

private:
    MessageReply() = default;
    std::optional<MessageValue> value_;
    std::optional<std::string> error_;
};

// What the web view gives with each message: called once with the reply's value or its error text.
using ReplyBlock = std::function<void(const MessageReply&)>;

// Gives `reply` to `block`.
void deliverReply(const ReplyBlock& block, const MessageReply& reply);

// The reply callable of one message. Copies share one reply: the first call delivers it, later calls
// do nothing, and when the last copy goes away without any call, an error reply is delivered, so
// every message gets exactly one answer.
class Reply {
public:
    explicit Reply(ReplyBlock block);

    void operator()(const MessageReply& reply) const;
    bool delivered() const;

    // The text of the reply that a message gets when it was dropped unanswered.
    static constexpr const char* droppedText = "The message was dropped without an answer.";

private:
    class State;
    std::shared_ptr<State> state_;
};

} // namespace tavelmoor
