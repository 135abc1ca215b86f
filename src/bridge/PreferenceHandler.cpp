/*
 * Sends the store work of each preference message to the file worker, queued under the preference
 * order keys. Its result, its error or a failed run becomes the reply.
 */
#include "bridge/PreferenceHandler.h"

#include "platform/FileWorker.h"
#include "storage/Prefs.h"

#include <exception>

namespace tavelmoor {

void PreferenceHandler::didReceiveScriptMessage(const MessageValue& body, Reply reply) {
    try {
        // A throw from prepare lands in the catch below before the store is fetched.
        StoreWork work = prepare(body);
        // The store is kept for the life of the process.
        UserDefaults& store = Prefs::defaults();
        fileWorker::run<MessageReply>(
            Prefs::orderKeys(),
            [&store, work = std::move(work)] { return replyOf([&] { return MessageReply::success(work(store)); }); },
            [reply](MessageReply answer) { reply(answer); },
            [reply] { reply(MessageReply::failure(messageFailedText)); });
    } catch (const std::exception& error) {
        reply(MessageReply::failure(error.what()));
    }
}

} // namespace tavelmoor
