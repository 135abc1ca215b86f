#include "shell/ScriptMessages.h"

#include "bridge/MessageJson.h"
#include "bridge/MessageReply.h"
#include "platform/CallbackBox.h"
#include "platform/Failure.h"
#include "platform/GRef.h"
#include "shell/PageGuard.h"

#include <cmath>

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

// What the guard in the app's frames sends: one text, this run's key followed by the JSON text of the
// body the page posted (nothing after the key when it posted none).
struct GuardedMessage {
    std::string text;

    // Whether it starts with this run's key, which only the guard knows. Compared in full whatever
    // differs, so that the time taken tells a page nothing of the key.
    bool carriesKey() const {
        const std::string& key = pageGuard::messageKey();
        if (text.size() < key.size()) {
            return false;
        }
        unsigned char differs = 0;
        for (std::size_t at = 0; at < key.size(); ++at) {
            differs |= static_cast<unsigned char>(text[at] ^ key[at]);
        }
        return differs == 0;
    }

    // The body: absent when the page posted none (or nothing with a JSON form), which every handler that
    // reads a body refuses and a handler that reads none does not notice. The guard has checked it
    // already; a text that still cannot be taken fails the message.
    MessageValue body() const {
        const std::string_view json = std::string_view(text).substr(pageGuard::messageKey().size());
        return json.empty() ? MessageValue() : messageValueFromJson(json);
    }
};

// The message as the guard sends it; none for anything else (a frame where it never ran posts the
// page's own values), of which nothing more is read.
std::optional<GuardedMessage> guardedMessage(JSCValue* message) {
    if (!jsc_value_is_string(message)) {
        return std::nullopt;
    }
    const GCharPtr text{jsc_value_to_string(message)};
    GuardedMessage guarded{text ? std::string(text.get()) : std::string()};
    if (!guarded.carriesKey()) {
        return std::nullopt;
    }
    return guarded;
}

// The page's value for `value`: a single number, Boolean, null or text is made directly; anything else
// (and a text that is not valid UTF-8, whose bad bytes the JSON text replaces) through its JSON text,
// which the view takes in faster than values made one by one.
GObjectRef<JSCValue> pageValueOf(JSCContext* context, const MessageValue& value) {
    using Value = GObjectRef<JSCValue>;
    if (value.isAbsent() || value.isNull()) {
        return Value::adopt(jsc_value_new_null(context));
    }
    if (value.isBool()) {
        return Value::adopt(jsc_value_new_boolean(context, value.asBool()));
    }
    if (value.isInt()) {
        return Value::adopt(jsc_value_new_number(context, static_cast<double>(value.asInt())));
    }
    if (value.isDouble() && std::isfinite(value.asDouble())) {
        return Value::adopt(jsc_value_new_number(context, value.asDouble()));
    }
    if (value.isString() && g_utf8_validate_len(value.asString().data(), value.asString().size(), nullptr)) {
        const GBytesRef bytes = GBytesRef::adopt(g_bytes_new_static(value.asString().data(), value.asString().size()));
        return Value::adopt(jsc_value_new_string_from_bytes(context, bytes.get()));
    }
    return Value::adopt(jsc_value_new_from_json(context, messageValueToJson(value).c_str()));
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
                const auto result = pageValueOf(context.get(), *answer.value());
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
    // A frame where the guard never ran (one whose scripts are off, used by a parent of another origin)
    // has the handlers whole, but not the key.
    const auto message = guardedMessage(value);
    if (!message) {
        webkit_script_message_reply_return_error_message(reply, foreignPageText);
        return TRUE;
    }
    const Reply answer(replyBlockFor(reply, value));
    guardedCallback(
        "The message handler",
        [&] {
            MessageValue body;
            try {
                body = message->body();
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
