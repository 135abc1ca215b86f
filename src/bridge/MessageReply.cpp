/*
 * A MessageReply holds either a value or an error text. Reply wraps the web view's block in a
 * shared State. Its deliver passes on only the first reply, and its destructor sends a
 * dropped-message error when no reply was sent.
 */
#include "bridge/MessageReply.h"

namespace tavelmoor {

MessageReply MessageReply::success(MessageValue value) {
    MessageReply reply;
    // Absent values inside the value become null here, so no reply carries an absent.
    reply.value_ = toMessageValue(value);
    return reply;
}

MessageReply MessageReply::failure(std::string errorText) {
    MessageReply reply;
    reply.error_ = std::move(errorText);
    return reply;
}

void deliverReply(const ReplyBlock& block, const MessageReply& reply) {
    if (block) {
        block(reply);
    }
}

class Reply::State {
public:
    explicit State(ReplyBlock block) : block_(std::move(block)) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    // Runs when the last Reply copy goes away, so a message that was never answered still gets an
    // error.
    ~State() {
        if (!delivered_) {
            deliver(MessageReply::failure(droppedText));
        }
    }

    void deliver(const MessageReply& reply) {
        if (delivered_) {
            return;
        }
        delivered_ = true;
        // Release the block once it has been called: what it holds need not wait for the last copy.
        ReplyBlock block = std::move(block_);
        block_ = nullptr;
        deliverReply(block, reply);
    }

    bool delivered() const { return delivered_; }

private:
    ReplyBlock block_;
    bool delivered_ = false;
};

Reply::Reply(ReplyBlock block) : state_(std::make_shared<State>(std::move(block))) {}

void Reply::operator()(const MessageReply& reply) const {
    state_->deliver(reply);
}

bool Reply::delivered() const {
    return state_->delivered();
}

} // namespace tavelmoor
