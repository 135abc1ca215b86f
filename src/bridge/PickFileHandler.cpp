#include "bridge/PickFileHandler.h"

#include "bridge/BodyReader.h"
#include "platform/Failure.h"
#include "platform/FileAccessGrants.h"
#include "storage/FileTypes.h"

namespace tavelmoor {

namespace {

// The end of a pick that was not cancelled. A picked file becomes readable once through the "url"
// host, which ends the grant begun here.
MessageReply pickFileCompleted(const Context::PickOutcome& outcome) {
    if (outcome.error) {
        return MessageReply::success(MessageValue::null());
    }
    if (outcome.fileUrls.empty()) {
        throw Failure("The pick ended without a file.");
    }
    const std::string& fileUrl = outcome.fileUrls.front();
    if (!fileAccess::beginAccess(fileUrl)) {
        return MessageReply::success(MessageValue::null());
    }
    return MessageReply::success(fileUrl);
}

} // namespace

void PickFileHandler::didReceiveScriptMessage(const MessageValue& body, Reply reply) {
    try {
        const BodyReader reader(body);
        const std::string& mimeType = reader.string("mimeType");

        const std::shared_ptr<Context> context = context_.lock();
        if (!context) {
            reply(MessageReply::success(MessageValue::null()));
            return;
        }
        // The chooser could offer nothing for it, so none is shown.
        if (!utTypeForMimeType(mimeType)) {
            throw Failure("No file type is known for the MIME type: " + mimeType);
        }
        // Both ends hold the one reply; whichever runs answers the message.
        context->pickFile(
            mimeType,
            [reply](const Context::PickOutcome& outcome) {
                reply(replyOf([&] { return pickFileCompleted(outcome); }));
            },
            [reply] { reply(MessageReply::success(MessageValue::null())); });
    } catch (const std::exception& error) {
        reply(MessageReply::failure(error.what()));
    }
}

} // namespace tavelmoor
