#pragma once

// Posts JSON bodies to one message name of a fresh page's handlers, as the page would, and checks on
// each that exactly one reply came, within the entry or after it as the handler's shape says.

#include "TestEnvironment.h"

#include "bridge/Handlers.h"
#include "bridge/MessageJson.h"

#include <memory>
#include <string>

namespace tavelmoor::testing {

class MessagePoster {
public:
    enum class Shape { synchronous, asynchronous };

    MessagePoster(std::string name, Shape shape) : name_(std::move(name)), shape_(shape) {}

    MessageReply post(const std::string& body) const {
        SCOPED_TRACE(body);
        const PostedMessage posted = postAndWait(handlers_, name_, messageValueFromJson(body));
        EXPECT_EQ(posted.repliedWithinEntry, shape_ == Shape::synchronous);
        return theReply(posted);
    }

    // The reply's value; a failure of the test when the reply is an error.
    MessageValue succeed(const std::string& body) const {
        const MessageReply reply = post(body);
        EXPECT_EQ(reply.error(), std::nullopt) << body;
        return reply.value().value_or(MessageValue());
    }

    // The reply's error text; a failure of the test when the reply is a value.
    std::string fail(const std::string& body) const {
        const MessageReply reply = post(body);
        EXPECT_EQ(reply.value(), std::nullopt) << body;
        return reply.error().value_or("");
    }

private:
    HandlerTable handlers_ = makeHandlers(std::make_shared<Context>());
    std::string name_;
    Shape shape_;
};

} // namespace tavelmoor::testing
