#pragma once

// The shape of the preference messages: the body is read within the entry, the work on the store
// runs on the file worker after all preference work that came before it, and the reply comes in a
// later turn of the main loop, so that no window waits for the file, however large it grows.

#include "bridge/MessageHandler.h"
#include "platform/UserDefaults.h"

#include <functional>

namespace tavelmoor {

class PreferenceHandler : public MessageHandler {
public:
    void didReceiveScriptMessage(const MessageValue& body, Reply reply) final;

protected:
    // The work on the store, on the file worker; its result is the reply's value, and what it throws
    // the reply's error text.
    using StoreWork = std::function<MessageValue(UserDefaults&)>;

    // Reads the body, on the main thread; the work it returns holds only plain values. What it throws
    // is the message's error reply, and the store is not touched.
    virtual StoreWork prepare(const MessageValue& body) = 0;
};

} // namespace tavelmoor
