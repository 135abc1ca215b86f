#include "shell/ScriptMessages.h"

#include "bridge/MessageJson.h"
#include "bridge/MessageReply.h"
#include "platform/CallbackBox.h"
#include "platform/Failure.h"
#include "shell/BodyRefusal.h"
#include "platform/GRef.h"
#include "shell/PageGuard.h"

namespace tavelmoor {

namespace {

using ScriptReplyRef = GRef<WebKitScriptMessageReply, webkit_script_message_reply_ref, webkit_script_message_reply_unref>;

// What a message name's signal handler holds: the name's handler, and the page's origin.
struct Registration {
    std::shared_ptr<MessageHandler> handler;
    std::shared_ptr<const PageOrigin> origin;
};

// The reply of a message whose answer could not be made into a value of the page.
constexpr const char* unconvertibleText = "The reply could not be given to the page.";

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
// reply and the script context alive until then. It gives the page exactly one answer, also when the
// conversion of the value fails: the bridge's Reply counts as delivered from the moment it calls.
ReplyBlock replyBlockFor(WebKitScriptMessageReply* reply, JSCValue* value) {
    return [reply = ScriptReplyRef::retain(reply), context = GObjectRef<JSCContext>::retain(jsc_value_get_context(value))](
               const MessageReply& answer) {
        guardedCallback(
            "The reply to a message",
            [&] {
                if (!answer.value()) {
                    webkit_script_message_reply_return_error_message(reply.get(), answer.error()->c_str());
                    return;
                }
                const std::string json = messageValueToJson(*answer.value());
                const auto result = GObjectRef<JSCValue>::adopt(jsc_value_new_from_json(context.get(), json.c_str()));
                if (result) {
                    webkit_script_message_reply_return_value(reply.get(), result.get());
                } else {
                    webkit_script_message_reply_return_error_message(reply.get(), unconvertibleText);
                }
            },
            [&] { webkit_script_message_reply_return_error_message(reply.get(), unconvertibleText); });
    };
}

// One message to the handler: answered exactly once, whatever throws. A throw before the bridge's Reply
// exists answers the page directly; after, through that Reply, which a handler may have answered or
// kept already.
gboolean received(const Registration& registration, JSCValue* value, WebKitScriptMessageReply* reply) {
    // The guard keeps the handlers from every frame of another origin; without it no frame is told apart.
    if (!registration.origin->onAppOrigin() || !pageGuard::installed()) {
        webkit_script_message_reply_return_error_message(reply, foreignPageText);
        return TRUE;
    }
    const Reply answer(replyBlockFor(reply, value));
    guardedCallback(
        "The message handler",
        [&] {
            // Refused before any conversion, which for such a body would cost out of all proportion or
            // say nothing of what is wrong with it.
            if (const auto refusal = bodyRefusal(value)) {
                answer(MessageReply::failure(*refusal));
                return;
            }
            MessageValue body;
            try {
                body = bodyOf(value);
            } catch (const std::exception& error) {
                answer(MessageReply::failure(error.what()));
                return;
            }
            registration.handler->didReceiveScriptMessage(body, answer);
        },
        [&] { answer(MessageReply::failure(messageFailedText)); });
    return TRUE;
}

} // namespace

void registerScriptMessageHandler(WebKitUserContentManager* manager, const std::string& name,
                                  std::shared_ptr<MessageHandler> handler,
                                  std::shared_ptr<const PageOrigin> origin) {
    // Connected before the name is registered, so no message can arrive unheard.
    const std::string signal = "script-message-with-reply-received::" + name;
    connectGuarded<gboolean(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*)>(
        manager, signal.c_str(), "A script message",
        [registration = Registration{std::move(handler), std::move(origin)}](
            WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply) {
            return received(registration, value, reply);
        },
        [](WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply* reply) -> gboolean {
            webkit_script_message_reply_return_error_message(reply, messageFailedText);
            return TRUE;
        });
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, name.c_str(), nullptr);
}

} // namespace tavelmoor
