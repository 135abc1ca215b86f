#pragma once

// The message handlers of one page, under their message names, in the order of registration. The
// window registers each with its web view; tests post messages to it directly, without a page.

#include "bridge/MessageHandler.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavelmoor {

class HandlerTable {
public:
    using Entry = std::pair<std::string, std::shared_ptr<MessageHandler>>;

    void add(std::string name, std::shared_ptr<MessageHandler> handler);
    const std::vector<Entry>& entries() const { return entries_; }
    // The handler under `name`, or null.
    MessageHandler* find(const std::string& name) const;

    // Posts a message as the page would. A name with no handler gets an error reply.
    void post(const std::string& name, const MessageValue& body, ReplyBlock block) const;

private:
    std::vector<Entry> entries_;
};

} // namespace tavelmoor
