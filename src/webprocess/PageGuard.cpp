// Loaded into every web process of the program's views. It keeps the message handlers and the request
// bodies that the main process must not read away from what the page's own origin did not write:
// - a frame of any other origin (a page elsewhere, a "data:" or sandboxed frame, or a blank frame
//   such a frame made) has no `window.webkit` at all, from before its first script runs;
// - a frame of the app's origin gets the body check on the handlers' shared prototype, which lasts as
//   long as the frame's window does;
// - a request body that the main process would have to resolve (a Blob, a File, a FormData holding
//   one) is read into plain bytes by the page's own fetch and XMLHttpRequest before it leaves, and only
//   requests whose bodies were made so carry the mark that lets the main process read them.
//
// The main process hands over, when the process starts: the app's origin, one message name (any
// handler of the page leads to the shared prototype), the body check's script and the run's secret.

#include "platform/GuardMark.h"

#include <webkit/webkit-web-process-extension.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

namespace guardMark = tavelmoor::guardMark;

struct Settings {
    std::string appOrigin;
    std::string handlerName;
    std::string bodyCheck;
    std::string secret;
};

Settings& settings() {
    static Settings* const held = new Settings();
    return *held;
}

// Marks handed out and not yet seen on a request; the oldest go once there are this many.
guardMark::MarkSet& outstandingMarks() {
    static auto* const marks = new guardMark::MarkSet(4096);
    return *marks;
}

std::string newMark() {
    std::string mark = guardMark::randomHex(16);
    outstandingMarks().add(mark);
    return mark;
}

bool isAppUri(const char* uri) {
    return uri != nullptr && g_ascii_strncasecmp(uri, "app:", 4) == 0;
}

// Every request the page sends, before it leaves: a mark handed out to the page's own fetch or
// XMLHttpRequest, seen for the first time and not on a redirect, is signed; any other stays unsigned,
// and the main process reads no body on its word.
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
    if (!outstandingMarks().remove(mark) || redirectedResponse != nullptr) {
        return FALSE;
    }
    // The main process cannot see which marks were handed out here; what it can check is that a mark
    // was signed with the run's secret, which no page knows.
    text.replace(place->valueStart, place->valueEnd - place->valueStart, guardMark::signedMark(settings().secret, mark));
    webkit_uri_request_set_uri(request, text.c_str());
    return FALSE;
}

void pageCreated(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "send-request", G_CALLBACK(sendRequest), nullptr);
}

// For a frame elsewhere: the page's handlers are taken away before any of its scripts runs. `webkit`
// itself cannot be removed from a window, so what leads from it to a handler goes: the handlers'
// `postMessage`, and `messageHandlers` on the namespace and its prototypes, none of which can be put
// back from inside the frame.
constexpr const char* withoutHandlers = R"((function (handlerName) {
    "use strict";
    const namespace = globalThis.webkit;
    if (!namespace) return;
    const gone = { value: undefined, writable: false, configurable: false, enumerable: false };
    const handler = namespace.messageHandlers?.[handlerName];
    if (handler) Object.defineProperty(Object.getPrototypeOf(handler), "postMessage", gone);
    for (let target = Object.getPrototypeOf(namespace); target && target !== Object.prototype; target = Object.getPrototypeOf(target))
        if (Object.getOwnPropertyDescriptor(target, "messageHandlers")) Object.defineProperty(target, "messageHandlers", gone);
    Object.defineProperty(namespace, "messageHandlers", gone);
}))";

// For a frame of the app's origin: the body check on the prototype that every handler of the frame
// shares (a property on a handler object itself is lost when the engine remakes it), and request
// bodies read into bytes before they go to an "app" URL.
constexpr const char* guardScript = R"((function (refusalOf, handlerName, mark) {
    "use strict";
    const handler = globalThis.webkit?.messageHandlers?.[handlerName];
    if (handler) {
        const prototype = Object.getPrototypeOf(handler);
        const post = prototype.postMessage;
        Object.defineProperty(prototype, "postMessage", {
            value: function postMessage(body) {
                const refusal = refusalOf(body);
                return refusal === null ? post.call(this, body) : Promise.reject(new Error(refusal));
            },
            writable: false, configurable: false, enumerable: true,
        });
    }

    const isAppUrl = (url) => /^app:/i.test(url);
    const marked = (url) => {
        const hash = url.indexOf("#");
        const head = hash < 0 ? url : url.slice(0, hash);
        const tail = hash < 0 ? "" : url.slice(hash);
        return head + (head.includes("?") ? "&" : "?") + "tavelmoor-body=" + mark() + tail;
    };
    const takesNoBody = (method) => /^(GET|HEAD)$/i.test(method);

    // A form's entries in the multipart form the page would send, with a boundary of its own. The view
    // cannot read the files of a FormData into bytes itself ("Unable to read form data blob").
    const FormDataOf = globalThis.FormData;
    const BlobOf = globalThis.Blob;
    const lineBreaks = (text) => text.replace(/\r\n|\r|\n/g, "\r\n");
    const quoted = (text) => lineBreaks(text).replace(/\r/g, "%0D").replace(/\n/g, "%0A").replace(/"/g, "%22");
    const multipartOf = async (form) => {
        const random = crypto.getRandomValues(new Uint8Array(12));
        const boundary = "----TavelmoorFormBoundary" + Array.from(random, (byte) => byte.toString(16).padStart(2, "0")).join("");
        const parts = [];
        for (const [name, value] of form) {
            let head = `--${boundary}\r\nContent-Disposition: form-data; name="${quoted(name)}"`;
            if (typeof value === "string") {
                parts.push(head + "\r\n\r\n" + lineBreaks(value) + "\r\n");
                continue;
            }
            head += `; filename="${quoted(value.name)}"\r\nContent-Type: ${value.type || "application/octet-stream"}\r\n\r\n`;
            parts.push(head, await value.arrayBuffer(), "\r\n");
        }
        parts.push(`--${boundary}--\r\n`);
        return { bytes: await new BlobOf(parts).arrayBuffer(), type: `multipart/form-data; boundary=${boundary}` };
    };

    // Requests to the app leave in the order the page made them, even while an earlier one waits for
    // its body's bytes: an upload and a read of the same file right after it must not change places.
    let sentSoFar = Promise.resolve();
    const inTurn = (ready, send) => {
        const sent = sentSoFar.then(() => ready).then((value) => ({ response: send(value) }));
        sentSoFar = sent.then(() => undefined, () => undefined);
        return sent.then((held) => held.response);
    };

    const fetchAlone = globalThis.fetch;
    if (typeof fetchAlone === "function") {
        const RequestOf = globalThis.Request;
        Object.defineProperty(globalThis, "fetch", {
            value: function fetch(input, init) {
                // Read without making a Request of the page's own, which would use up its body.
                const isRequest = input instanceof RequestOf;
                const url = isRequest ? input.url : new URL(String(input), document.baseURI).href;
                const method = String(init?.method ?? (isRequest ? input.method : "GET"));
                if (!isAppUrl(url)) return fetchAlone.call(this, input, init);
                if (takesNoBody(method)) return inTurn(null, () => fetchAlone.call(this, input, init));
                const form = init?.body instanceof FormDataOf ? init.body : null;
                const request = new RequestOf(input, form ? { ...init, body: null } : init);
                const ready = form ? multipartOf(form) : request.body === null ? null : request.arrayBuffer().then((bytes) => ({ bytes }));
                return inTurn(ready, (body) => {
                    const headers = new Headers(request.headers);
                    if (body?.type) headers.set("Content-Type", body.type);
                    return fetchAlone.call(this, marked(request.url), {
                    method: request.method, headers, body: body ? body.bytes : null, mode: request.mode,
                    credentials: request.credentials, cache: request.cache, redirect: request.redirect,
                    referrer: request.referrer, referrerPolicy: request.referrerPolicy,
                    integrity: request.integrity, keepalive: request.keepalive, signal: request.signal,
                    });
                });
            },
            writable: true, configurable: true, enumerable: true,
        });
    }

    const Xhr = globalThis.XMLHttpRequest;
    if (typeof Xhr === "function") {
        const open = Xhr.prototype.open;
        const send = Xhr.prototype.send;
        const setHeader = Xhr.prototype.setRequestHeader;
        const opened = new WeakMap();
        Object.defineProperty(Xhr.prototype, "open", {
            value: function open_(method, url, ...rest) {
                const target = new URL(String(url), document.baseURI).href;
                const vouched = isAppUrl(target) && !takesNoBody(String(method));
                opened.set(this, { vouched, waits: rest.length === 0 || rest[0] !== false, headers: [] });
                return open.call(this, method, vouched ? marked(target) : url, ...rest);
            },
            writable: true, configurable: true, enumerable: true,
        });
        Object.defineProperty(Xhr.prototype, "setRequestHeader", {
            value: function setRequestHeader(name, value) {
                opened.get(this)?.headers.push(String(name).toLowerCase());
                return setHeader.call(this, name, value);
            },
            writable: true, configurable: true, enumerable: true,
        });
        Object.defineProperty(Xhr.prototype, "send", {
            value: function send_(body) {
                const state = opened.get(this);
                const resolved = body instanceof BlobOf || body instanceof FormDataOf;
                if (!state || !state.vouched || !resolved) return send.call(this, body);
                // A file's bytes can only be had later: a request that waits for nothing cannot send them.
                if (!state.waits) throw new DOMException("A synchronous request cannot send a file to the app.", "InvalidAccessError");
                const ready = body instanceof FormDataOf ? multipartOf(body)
                    : body.arrayBuffer().then((bytes) => ({ bytes, type: body.type }));
                inTurn(ready, ({ bytes, type }) => {
                    if (type && !state.headers.includes("content-type")) setHeader.call(this, "Content-Type", type);
                    send.call(this, bytes);
                }).catch(() => this.abort());
            },
            writable: true, configurable: true, enumerable: true,
        });
    }
}))";

void reportException(JSCContext* context, const char* what) {
    if (JSCException* thrown = jsc_context_get_exception(context)) {
        g_warning("%s: %s", what, jsc_exception_get_message(thrown));
        jsc_context_clear_exception(context);
    }
}

void guardFrame(JSCContext* context) {
    auto* origin = jsc_context_evaluate(context, "self.origin", -1);
    gchar* text = origin != nullptr && jsc_value_is_string(origin) ? jsc_value_to_string(origin) : nullptr;
    const bool appsOwn = text != nullptr && settings().appOrigin == text;
    g_free(text);
    if (origin != nullptr) {
        g_object_unref(origin);
    }

    if (!appsOwn) {
        auto* remove = jsc_context_evaluate(context, withoutHandlers, -1);
        if (remove != nullptr && jsc_value_is_function(remove)) {
            auto* name = jsc_value_new_string(context, settings().handlerName.c_str());
            auto* result = jsc_value_function_call(remove, JSC_TYPE_VALUE, name, G_TYPE_NONE);
            if (result != nullptr) {
                g_object_unref(result);
            }
            g_object_unref(name);
        }
        if (remove != nullptr) {
            g_object_unref(remove);
        }
        reportException(context, "The message handlers could not be taken from a frame of another origin");
        return;
    }

    auto* check = jsc_context_evaluate(context, settings().bodyCheck.c_str(), -1);
    auto* install = jsc_context_evaluate(context, guardScript, -1);
    auto* mark = jsc_value_new_function(context, "mark", G_CALLBACK(+[]() -> char* { return g_strdup(newMark().c_str()); }),
                                        nullptr, nullptr, G_TYPE_STRING, 0);
    if (check != nullptr && install != nullptr && jsc_value_is_function(install)) {
        auto* name = jsc_value_new_string(context, settings().handlerName.c_str());
        auto* result = jsc_value_function_call(install, JSC_TYPE_VALUE, check, JSC_TYPE_VALUE, name, JSC_TYPE_VALUE,
                                               mark, G_TYPE_NONE);
        if (result != nullptr) {
            g_object_unref(result);
        }
        g_object_unref(name);
    }
    for (auto* value : {check, install, mark}) {
        if (value != nullptr) {
            g_object_unref(value);
        }
    }
    reportException(context, "The page guard could not be set up in a frame of the app");
}

void windowObjectCleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    if (context == nullptr) {
        return;
    }
    guardFrame(context);
    g_object_unref(context);
}

} // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(WebKitWebProcessExtension* extension,
                                                                                       const GVariant* data) {
    const gchar* origin = nullptr;
    const gchar* handler = nullptr;
    const gchar* check = nullptr;
    const gchar* secret = nullptr;
    if (data == nullptr || !g_variant_is_of_type(const_cast<GVariant*>(data), G_VARIANT_TYPE("(ssss)"))) {
        g_warning("The page guard was started without its settings.");
        return;
    }
    g_variant_get(const_cast<GVariant*>(data), "(&s&s&s&s)", &origin, &handler, &check, &secret);
    settings() = Settings{origin, handler, check, secret};
    g_signal_connect(extension, "page-created", G_CALLBACK(pageCreated), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(windowObjectCleared), nullptr);
}
