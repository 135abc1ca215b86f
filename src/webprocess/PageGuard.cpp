// Loaded into every web process of the program's views. It keeps the message handlers and the request
// bodies that the main process must not read away from what the page's own origin did not write:
// - a frame of any other origin (a page elsewhere, a "data:" or sandboxed frame, or a blank frame
//   such a frame made), and a frame of the app's origin with such a frame above it, has no
//   `window.webkit` at all, from before its first script runs;
// - a frame of the app's origin gets the guard (app-frame.js): its messages carry the run's key, without
//   which the main process answers none, and its requests to the app hand the engine only bytes the
//   guard made, each arming the mark that lets the main process read that one body.
//
// The main process hands over, when the process starts: the app's origin, one message name (any
// handler of the page leads to the shared prototype), the run's secret (which signs armed marks) and the
// run's message key.

#include "platform/GRef.h"
#include "platform/GuardMark.h"

#include "app-frame.js.h"
#include "foreign-frame.js.h"

#include <webkit/webkit-web-process-extension.h>

#include <initializer_list>
#include <string>

namespace {

namespace guardMark = tavelmoor::guardMark;
using tavelmoor::GCharPtr;
using tavelmoor::GObjectRef;

struct Settings {
    WebKitWebProcessExtension* extension = nullptr;
    std::string appOrigin;
    std::string handlerName;
    std::string secret;
    std::string messageKey;
};

Settings& settings() {
    static Settings* const held = new Settings();
    return *held;
}

// Marks armed and not yet seen on a request, each saying whether its body is empty; the oldest go once
// there are this many.
guardMark::MarkSet& armedMarks() {
    static auto* const marks = new guardMark::MarkSet(4096);
    return *marks;
}

bool isAppUri(const char* uri) {
    return uri != nullptr && g_ascii_strncasecmp(uri, "app:", 4) == 0;
}

// Every request the page sends, before it leaves: a mark that the guard armed, seen for the first time
// and not on a redirect, is signed; any other stays unsigned, and the main process reads no body on its
// word.
gboolean sendRequest(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse* redirectedResponse, gpointer) {
    const char* uri = webkit_uri_request_get_uri(request);
    if (!isAppUri(uri)) {
        return FALSE;
    }
    std::string text = uri;
    const auto place = guardMark::find(text);
    if (!place) {
        return FALSE;
    }
    const std::string mark = text.substr(place->valueStart, place->valueEnd - place->valueStart);
    const auto empty = armedMarks().take(mark);
    if (!empty || redirectedResponse != nullptr) {
        return FALSE;
    }
    // The main process cannot see which marks were armed here; what it can check is that a mark was
    // signed with the run's secret, which no page knows.
    text.replace(place->valueStart, place->valueEnd - place->valueStart,
                 guardMark::signedMark(settings().secret, mark, *empty));
    webkit_uri_request_set_uri(request, text.c_str());
    return FALSE;
}

void pageCreated(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "send-request", G_CALLBACK(sendRequest), nullptr);
}

void reportException(JSCContext* context, const char* what) {
    if (JSCException* thrown = jsc_context_get_exception(context)) {
        g_warning("%s: %s", what, jsc_exception_get_message(thrown));
        jsc_context_clear_exception(context);
    }
}

using JscValue = GObjectRef<JSCValue>;

// Calls the function that `script` evaluates to with `arguments`.
void callScript(JSCContext* context, const char* script, std::initializer_list<JSCValue*> arguments) {
    const auto function = JscValue::adopt(jsc_context_evaluate(context, script, -1));
    if (!function || !jsc_value_is_function(function.get())) {
        return;
    }
    GPtrArray* list = g_ptr_array_new();
    for (JSCValue* argument : arguments) {
        g_ptr_array_add(list, argument);
    }
    JscValue::adopt(jsc_value_function_callv(function.get(), list->len, reinterpret_cast<JSCValue**>(list->pdata)));
    g_ptr_array_free(list, TRUE);
}

// Tells the page's view that the page aborted the upload marked `mark`, which the engine may already
// have handed to the main process: there only the view's own upload of that mark is given up. The page
// is looked up by its id, since a frame's script can outlive the page object it was set up for.
void sendAborted(const char* mark, gpointer pageId) {
    WebKitWebPage* page = webkit_web_process_extension_get_page(settings().extension, *static_cast<guint64*>(pageId));
    if (mark == nullptr || page == nullptr) {
        return;
    }
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(guardMark::abortedMessageName, g_variant_new_string(mark)), nullptr, nullptr, nullptr);
}

// Whether `value` is a string equal to the app's origin.
bool isAppOrigin(JSCValue* value) {
    const GCharPtr text{value != nullptr && jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr};
    return text && settings().appOrigin == text.get();
}

// Whether the frame and every frame above it are of the app's origin. A frame of the app inside a frame
// elsewhere is the other page's tool: it could lay the app's controls under its own and lead clicks
// into them, so it counts as a foreign frame. The ancestors' origins are known from the frame's first
// moment; a list that cannot be read counts as foreign.
bool isAppsOwnFrame(JSCContext* context) {
    const auto origin = JscValue::adopt(jsc_context_evaluate(context, "self.origin", -1));
    if (!isAppOrigin(origin.get())) {
        return false;
    }
    const auto ancestors = JscValue::adopt(jsc_context_evaluate(context, "location.ancestorOrigins", -1));
    if (!ancestors || !jsc_value_is_object(ancestors.get())) {
        return false;
    }
    const auto length = JscValue::adopt(jsc_value_object_get_property(ancestors.get(), "length"));
    if (!length || !jsc_value_is_number(length.get())) {
        return false;
    }
    const gint32 count = jsc_value_to_int32(length.get());
    for (gint32 index = 0; index < count; ++index) {
        const auto ancestor = JscValue::adopt(jsc_value_object_get_property_at_index(ancestors.get(), static_cast<guint>(index)));
        if (!isAppOrigin(ancestor.get())) {
            return false;
        }
    }
    return true;
}

void guardFrame(JSCContext* context, WebKitWebPage* page) {
    const bool appsOwn = isAppsOwnFrame(context);
    reportException(context, "The origins of a frame could not be read");
    const auto name = JscValue::adopt(jsc_value_new_string(context, settings().handlerName.c_str()));

    if (!appsOwn) {
        callScript(context, foreignFrameScript, {name.get()});
        reportException(context, "The message handlers could not be taken from a frame of another origin");
        return;
    }

    // What the guard asks of this process: a fresh mark for a request, arming it at the moment the
    // guard hands its own bytes over, and word to the view when the page aborts it after that.
    const auto native = JscValue::adopt(jsc_value_new_object(context, nullptr, nullptr));
    const auto mark = JscValue::adopt(jsc_value_new_function(
        context, "mark", G_CALLBACK(+[]() -> char* { return g_strdup(guardMark::randomHex(16).c_str()); }), nullptr,
        nullptr, G_TYPE_STRING, 0));
    const auto arm = JscValue::adopt(jsc_value_new_function(context, "arm", G_CALLBACK(+[](const char* armed, gboolean empty) {
                                                                if (armed != nullptr) {
                                                                    armedMarks().add(armed, empty != FALSE);
                                                                }
                                                            }),
                                                            nullptr, nullptr, G_TYPE_NONE, 2, G_TYPE_STRING, G_TYPE_BOOLEAN));
    jsc_value_object_set_property(native.get(), "mark", mark.get());
    const auto abort = JscValue::adopt(jsc_value_new_function(
        context, "abort", G_CALLBACK(sendAborted), new guint64(webkit_web_page_get_id(page)),
        [](gpointer pageId) { delete static_cast<guint64*>(pageId); }, G_TYPE_NONE, 1, G_TYPE_STRING));
    jsc_value_object_set_property(native.get(), "arm", arm.get());
    jsc_value_object_set_property(native.get(), "abort", abort.get());
    const auto key = JscValue::adopt(jsc_value_new_string(context, settings().messageKey.c_str()));
    callScript(context, appFrameScript, {name.get(), key.get(), native.get()});
    reportException(context, "The page guard could not be set up in a frame of the app");
}

void windowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    const auto context = GObjectRef<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
    if (context) {
        guardFrame(context.get(), page);
    }
}

} // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(WebKitWebProcessExtension* extension,
                                                                                       const GVariant* data) {
    const gchar* origin = nullptr;
    const gchar* handler = nullptr;
    const gchar* secret = nullptr;
    const gchar* key = nullptr;
    if (data == nullptr || !g_variant_is_of_type(const_cast<GVariant*>(data), G_VARIANT_TYPE("(ssss)"))) {
        g_warning("The page guard was started without its settings.");
        return;
    }
    g_variant_get(const_cast<GVariant*>(data), "(&s&s&s&s)", &origin, &handler, &secret, &key);
    settings() = Settings{extension, origin, handler, secret, key};
    g_signal_connect(extension, "page-created", G_CALLBACK(pageCreated), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(windowObjectCleared), nullptr);
}
