#include "shell/ScriptMessages.h"

#include "bridge/MessageJson.h"
#include "platform/Failure.h"
#include "shell/BodyRefusal.h"
#include "platform/GRef.h"
#include "shell/PageGuard.h"

namespace tavelmoor {

namespace {

using ScriptReplyRef = GRef<WebKitScriptMessageReply, webkit_script_message_reply_ref, webkit_script_message_reply_unref>;

struct Registration {
    std::shared_ptr<MessageHandler> handler;
    std::shared_ptr<const PageOrigin> origin;
};

void dropRegistration(gpointer data, GClosure*) {
    delete static_cast<Registration*>(data);
}

// The body as the page sent it; absent when it has no JSON form (no body at all, a function) or is
// nested too deeply to take, which every handler that reads a body refuses and a handler that reads
// none does not notice.
MessageValue bodyOf(JSCValue* value) {
    const GCharPtr json{jsc_value_to_json(value, 0)};
    if (!json) {
        jsc_context_clear_exception(jsc_value_get_context(value));
        return MessageValue();
    }
    try {
        return messageValueFromJson(json.get());
    } catch (const Failure&) {
        return MessageValue();
    }
}

// Called once by the bridge's Reply, now or after the entry has returned; the references keep the
// reply and the script context alive until then.
ReplyBlock replyBlockFor(WebKitScriptMessageReply* reply, JSCValue* value) {
    return [reply = ScriptReplyRef::retain(reply), context = GObjectRef<JSCContext>::retain(jsc_value_get_context(value))](
               const MessageReply& answer) {
        if (answer.value()) {
            const std::string json = messageValueToJson(*answer.value());
            const auto result = GObjectRef<JSCValue>::adopt(jsc_value_new_from_json(context.get(), json.c_str()));
            if (result) {
                webkit_script_message_reply_return_value(reply.get(), result.get());
                return;
            }
            webkit_script_message_reply_return_error_message(reply.get(), "The reply could not be given to the page.");
            return;
        }
        webkit_script_message_reply_return_error_message(reply.get(), answer.error()->c_str());
    };
}

gboolean received(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    const auto& registration = *static_cast<Registration*>(data);
    // The guard keeps the handlers from every frame of another origin; without it no frame is told apart.
    if (!registration.origin->onAppOrigin() || !pageGuard::installed()) {
        webkit_script_message_reply_return_error_message(reply, foreignPageText);
        return TRUE;
    }
    Reply answer(replyBlockFor(reply, value));
    // Refused before any conversion, which for such a body would cost out of all proportion or say
    // nothing of what is wrong with it.
    if (const auto refusal = bodyRefusal(value)) {
        answer(MessageReply::failure(*refusal));
        return TRUE;
    }
    MessageValue body;
    try {
        body = bodyOf(value);
    } catch (const std::exception& error) {
        answer(MessageReply::failure(error.what()));
        return TRUE;
    }
    registration.handler->didReceiveScriptMessage(body, std::move(answer));
    return TRUE;
}

} // namespace

void registerScriptMessageHandler(WebKitUserContentManager* manager, const std::string& name,
                                  std::shared_ptr<MessageHandler> handler,
                                  std::shared_ptr<const PageOrigin> origin) {
    // Connected before the name is registered, so no message can arrive unheard.
    const std::string signal = "script-message-with-reply-received::" + name;
    g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(received),
                          new Registration{std::move(handler), std::move(origin)}, dropRegistration,
                          GConnectFlags{});
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, name.c_str(), nullptr);
}

} // namespace tavelmoor
