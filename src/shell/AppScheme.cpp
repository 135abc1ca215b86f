#include "shell/AppScheme.h"

#include "platform/Cancellation.h"
#include "scheme/AppSchemeHandler.h"
#include "shell/ContentView.h"
#include "platform/GRef.h"
#include "shell/SchemeGate.h"

#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>

#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <string>

namespace tavelmoor {

namespace {

constexpr const char* registeredKey = "tavelmoor-app-scheme";

// What one read of a request body takes at a time: large enough that a big upload takes few turns of
// the loop, small enough that each turn is short.
constexpr gsize bodyChunk = 1024 * 1024;

// One request of a view, from its arrival until its answer finishes it or its view gives it up.
class InFlight {
public:
    InFlight(WebKitURISchemeRequest* request, WebKitWebView* view, SchemeRequest adapted)
        : request(GObjectRef<WebKitURISchemeRequest>::retain(request)), viewKey(view), adapted(std::move(adapted)) {
        g_weak_ref_init(&view_, view);
    }
    ~InFlight() { g_weak_ref_clear(&view_); }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

    // Whether the view that asked is still there (a request that came without a view counts as there).
    bool viewIsThere() {
        if (viewKey == nullptr) {
            return true;
        }
        const auto view = GObjectRef<GObject>::adopt(static_cast<GObject*>(g_weak_ref_get(&view_)));
        return static_cast<bool>(view);
    }

    GObjectRef<WebKitURISchemeRequest> request;
    const WebKitWebView* viewKey; // which view asked; compared, never followed
    SchemeRequest adapted;
    std::string body;
    GObjectRef<GCancellable> bodyReading = GObjectRef<GCancellable>::adopt(g_cancellable_new());
    bool ready = false; // the body, if any, has been read
    std::shared_ptr<Cancellation> cancellation = std::make_shared<Cancellation>();

private:
    GWeakRef view_;
};

using InFlightRef = std::shared_ptr<InFlight>;

// Every request between its arrival and its end, for giving up those of a view that closes. Main
// thread only, as is everything here. Never destroyed: a request still open when the process ends is
// not released after the web view's libraries have shut down.
std::list<InFlightRef>& inFlight() {
    static auto* const requests = new std::list<InFlightRef>();
    return *requests;
}

// The requests not yet handed to the scheme server, in the order they came: a request whose body is
// still being read holds back those after it, so an upload and a later read of the same file keep
// their order.
std::deque<InFlightRef>& waiting() {
    static auto* const requests = new std::deque<InFlightRef>();
    return *requests;
}

void forget(const InFlightRef& item) {
    inFlight().remove(item);
}

SchemeRequest schemeRequestOf(WebKitURISchemeRequest* request) {
    SchemeRequest adapted;
    adapted.url = webkit_uri_scheme_request_get_uri(request);
    if (const char* method = webkit_uri_scheme_request_get_http_method(request)) {
        adapted.method = method;
    }
    return adapted;
}

// The request's "Origin" header field: the origin of the document that sent it, when the view says.
std::optional<std::string> originOf(WebKitURISchemeRequest* request) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    return origin != nullptr ? std::optional<std::string>(origin) : std::nullopt;
}

// The body's bytes, handed to the view without a copy: the stream owns them until the view has read them.
GObjectRef<GInputStream> streamOf(std::optional<std::string> body) {
    auto* owned = new std::string(body ? std::move(*body) : std::string());
    const auto bytes = GBytesRef::adopt(g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned));
    return GObjectRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
}

// A large body, read from its file as the page takes it, so that it is never in memory whole. The stream
// owns the descriptor and closes it when the view lets go of it, read to its end or given up. A file
// that shrinks meanwhile ends the stream early, and the view reports the short body.
GObjectRef<GInputStream> streamOf(OpenFile file) {
    return GObjectRef<GInputStream>::adopt(g_unix_input_stream_new(file.descriptor.release(), TRUE));
}

GObjectRef<WebKitURISchemeResponse> responseOf(SchemeAnswer answer) {
    const auto length = static_cast<gint64>(answer.bodyFile ? answer.bodyFile->size
                                            : answer.body   ? answer.body->size()
                                                            : 0);
    const auto stream = answer.bodyFile ? streamOf(std::move(*answer.bodyFile)) : streamOf(std::move(answer.body));
    auto response = GObjectRef<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));

    if (const auto* status = std::get_if<SchemeAnswer::StatusForm>(&answer.response)) {
        webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status->statusCode),
                                              soup_status_get_phrase(static_cast<guint>(status->statusCode)));
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : status->headerFields) {
            soup_message_headers_append(headers, name.c_str(), value.c_str());
            // The view takes a body's kind from the content type alone, not from the header field.
            if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
                webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
            }
        }
        // The response takes over the headers.
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    } else {
        const auto& plain = std::get<SchemeAnswer::PlainForm>(answer.response);
        if (plain.mimeType) {
            std::string contentType = *plain.mimeType;
            if (!plain.textEncodingName.empty()) {
                contentType += "; charset=" + plain.textEncodingName;
            }
            webkit_uri_scheme_response_set_content_type(response.get(), contentType.c_str());
        }
    }
    return response;
}

void finish(WebKitURISchemeRequest* request, SchemeAnswer answer) {
    webkit_uri_scheme_request_finish_with_response(request, responseOf(std::move(answer)).get());
}

// The answer has come: it finishes the request, unless the view that asked has gone, in which case
// there is no one left to tell.
void answered(const InFlightRef& item, SchemeAnswer answer) {
    forget(item);
    if (item->viewIsThere()) {
        finish(item->request.get(), std::move(answer));
    }
}

// Hands the requests that are ready to the scheme server, in the order they came.
void handOverReady() {
    auto& queue = waiting();
    while (!queue.empty() && (queue.front()->ready || queue.front()->cancellation->isCancelled())) {
        const InFlightRef item = std::move(queue.front());
        queue.pop_front();
        if (item->cancellation->isCancelled()) {
            continue;
        }
        AppSchemeHandler::answerRequest(std::move(item->adapted), item->cancellation,
                                        [item](SchemeAnswer answer) { answered(item, std::move(answer)); });
    }
}

void readBodyChunk(const InFlightRef& item, GInputStream* stream);

// The body is read whole: the request is ready for its host.
void bodyRead(const InFlightRef& item) {
    item->adapted.body = std::move(item->body);
    item->ready = true;
    handOverReady();
}

// A body that cannot be read counts as none, which the hosts that need one answer as a failure.
void bodyUnreadable(const InFlightRef& item) {
    item->adapted.body.reset();
    item->ready = true;
    handOverReady();
}

enum class Drained { whole, more, failed };

// Takes what the stream holds at once, up to `budget` bytes, so that a small body needs no further
// turn of the loop and a large one never holds a turn for long.
Drained drainAvailable(const InFlightRef& item, GInputStream* stream, gsize budget) {
    if (!G_IS_POLLABLE_INPUT_STREAM(stream) || !g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(stream))) {
        return Drained::more;
    }
    char buffer[64 * 1024];
    for (gsize taken = 0; taken < budget;) {
        GError* rawError = nullptr;
        const gssize count = g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(stream), buffer,
                                                                      sizeof buffer, nullptr, &rawError);
        const GErrorPtr error(rawError);
        if (count < 0) {
            return g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK) ? Drained::more : Drained::failed;
        }
        if (count == 0) {
            return Drained::whole;
        }
        item->body.append(buffer, static_cast<std::size_t>(count));
        taken += static_cast<gsize>(count);
    }
    return Drained::more;
}

void bodyChunkRead(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<InFlightRef> box(static_cast<InFlightRef*>(data));
    const InFlightRef item = *box;
    GError* rawError = nullptr;
    const auto chunk = GBytesRef::adopt(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &rawError));
    const GErrorPtr error(rawError);
    if (item->cancellation->isCancelled()) {
        return;
    }
    if (!chunk) {
        bodyUnreadable(item);
        return;
    }
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk.get(), &size));
    if (size == 0) {
        bodyRead(item);
        return;
    }
    item->body.append(bytes, size);
    readBodyChunk(item, G_INPUT_STREAM(source));
}

void readBodyChunk(const InFlightRef& item, GInputStream* stream) {
    g_input_stream_read_bytes_async(stream, bodyChunk, G_PRIORITY_DEFAULT, item->bodyReading.get(), bodyChunkRead,
                                    new InFlightRef(item));
}

// Reads the request's body: what is there at once now, the rest on the loop's events.
void readBody(const InFlightRef& item, GInputStream* stream) {
    switch (drainAvailable(item, stream, bodyChunk)) {
    case Drained::whole:
        bodyRead(item);
        return;
    case Drained::failed:
        bodyUnreadable(item);
        return;
    case Drained::more:
        readBodyChunk(item, stream);
        return;
    }
}

void answer(WebKitURISchemeRequest* request, gpointer) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const bool fromAppPage = view != nullptr && ContentView::isOnAppOrigin(view);
    SchemeRequest adapted = schemeRequestOf(request);
    // Refused at once: nothing of a refused request is read, and no host is asked.
    if (auto refused = refusedSchemeRequest(adapted, fromAppPage, originOf(request))) {
        finish(request, std::move(*refused));
        return;
    }

    const auto item = std::make_shared<InFlight>(request, view, std::move(adapted));
    inFlight().push_back(item);
    waiting().push_back(item);
    // The body comes through a stream that may hold a large upload: it is read on the loop's events.
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
        const auto stream = GObjectRef<GInputStream>::adopt(body);
        readBody(item, stream.get());
    } else {
        item->ready = true;
        handOverReady();
    }
}

} // namespace

void registerAppScheme(WebKitWebContext* context) {
    if (g_object_get_data(G_OBJECT(context), registeredKey) != nullptr) {
        return;
    }
    g_object_set_data(G_OBJECT(context), registeredKey, GINT_TO_POINTER(1));
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure, so the page is a secure context; CORS-enabled, or the view does not hand top-level
    // navigations of a custom scheme to its handler.
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
    webkit_web_context_register_uri_scheme(context, "app", answer, nullptr, nullptr);
}

void cancelSchemeRequestsOf(WebKitWebView* view) {
    std::list<InFlightRef> givenUp;
    auto& requests = inFlight();
    for (auto it = requests.begin(); it != requests.end();) {
        const auto next = std::next(it);
        if ((*it)->viewKey == view) {
            givenUp.splice(givenUp.end(), requests, it);
        }
        it = next;
    }
    for (const InFlightRef& item : givenUp) {
        item->cancellation->cancel();
        g_cancellable_cancel(item->bodyReading.get());
        // The view is still there: the request ends now, rather than being left open in it.
        GError* cancelled = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "The window has closed.");
        webkit_uri_scheme_request_finish_error(item->request.get(), cancelled);
        g_error_free(cancelled);
    }
    handOverReady();
}

} // namespace tavelmoor
