#include "shell/AppScheme.h"

#include "platform/BodyStream.h"
#include "platform/CallbackBox.h"
#include "platform/CallbackGuard.h"
#include "platform/Cancellation.h"
#include "platform/GRef.h"
#include "platform/MainQueue.h"
#include "scheme/AppSchemeHandler.h"
#include "scheme/SchemeEntry.h"
#include "shell/ContentView.h"
#include "shell/PageGuard.h"

#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cstdio>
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
// What of a body may wait for the file worker: the rest stays in the view until the worker has written
// what came before it, so an upload costs this much besides the view's own copies.
constexpr std::size_t mostBodyHeld = 8 * bodyChunk;

// One request of a view, from its arrival until its answer finishes it or its view gives it up.
class InFlight {
public:
    InFlight(WebKitURISchemeRequest* request, WebKitWebView* view, std::string url)
        : request(GObjectRef<WebKitURISchemeRequest>::retain(request)), viewKey(view), url(std::move(url)) {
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
    std::string url;              // as the hosts see it, without the guard's mark
    std::string mark;             // the guard's mark that vouched for its body; empty when none did
    bool finished = false;        // the request has had its one answer
    // An upload's body as the view gives it, and on its way to the file worker.
    GObjectRef<GInputStream> bodySource;
    std::shared_ptr<BodyStream> body;
    bool readingBody = false; // a read of the source is under way
    GObjectRef<GCancellable> bodyReading; // made with `body`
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

void forget(const InFlightRef& item) {
    inFlight().remove(item);
}

// The text that tells the asking view's windows apart: its address, never followed.
std::optional<std::string> windowKeyOf(const WebKitWebView* view) {
    if (view == nullptr) {
        return std::nullopt;
    }
    char key[32];
    std::snprintf(key, sizeof key, "window:%p", static_cast<const void*>(view));
    return std::string(key);
}

SchemeRequest schemeRequestOf(WebKitURISchemeRequest* request, const WebKitWebView* view) {
    SchemeRequest adapted;
    adapted.url = webkit_uri_scheme_request_get_uri(request);
    if (const char* method = webkit_uri_scheme_request_get_http_method(request)) {
        adapted.method = method;
    }
    adapted.windowKey = windowKeyOf(view);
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

// The uploads whose bodies are still being read, also those whose windows have closed: what a page
// began to write is written whole (the view holds the whole body already), and the program does not
// end before. Main thread only; never destroyed, as inFlight().
std::list<InFlightRef>& bodiesBeingRead() {
    static auto* const requests = new std::list<InFlightRef>();
    return *requests;
}

// Stops reading the request's body: its answer has come, so its host wants no more of it.
void stopReadingBody(const InFlightRef& item) {
    if (item->body) {
        item->body->abandon();
        bodiesBeingRead().remove(item);
    }
    if (item->bodyReading) {
        g_cancellable_cancel(item->bodyReading.get());
    }
}

// The answer has come: it finishes the request, unless the view that asked has gone, in which case
// there is no one left to tell. Only the first answer finishes it.
void answered(const InFlightRef& item, SchemeAnswer answer) {
    if (item->finished) {
        return;
    }
    forget(item);
    stopReadingBody(item);
    if (item->viewIsThere()) {
        finish(item->request.get(), std::move(answer));
    }
    item->finished = true;
}

// The answer through which a request that failed unforeseen still finishes, once.
void answeredUnforeseen(const InFlightRef& item) {
    answered(item, AppSchemeHandler::unforeseenAnswer(item->url));
}

// Ends the request as the page's view has ended it already, with the view's own error for a load it gave up.
void finishAsAborted(WebKitURISchemeRequest* request) {
    GError* aborted = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "The page aborted the upload.");
    webkit_uri_scheme_request_finish_error(request, aborted);
    g_error_free(aborted);
}

void readBody(const InFlightRef& item);

// A body whose reading threw is no body: its host fails the request.
void abandonBody(const InFlightRef& item) {
    item->body->abandon();
    bodiesBeingRead().remove(item);
}

void bodyChunkRead(const InFlightRef& item, GObject* source, GAsyncResult* result) {
    GError* rawError = nullptr;
    const auto chunk = GBytesRef::adopt(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &rawError));
    const GErrorPtr error(rawError);
    item->readingBody = false;
    if (g_cancellable_is_cancelled(item->bodyReading.get())) {
        return;
    }
    gsize size = 0;
    const auto* bytes = chunk ? static_cast<const char*>(g_bytes_get_data(chunk.get(), &size)) : nullptr;
    if (!chunk) {
        // A body that cannot be read whole is no body: its host fails the request.
        item->body->abandon();
    } else if (size == 0) {
        item->body->end();
        bodiesBeingRead().remove(item);
    } else {
        // The bytes are copied once, out of the view's buffer.
        item->body->add(std::string(bytes, size));
        readBody(item);
    }
}

enum class Drained { whole, more, failed };

// Takes what the source holds at once, up to a chunk, so that a small body needs no further turn of
// the loop.
Drained drainAvailable(const InFlightRef& item) {
    GInputStream* source = item->bodySource.get();
    if (!G_IS_POLLABLE_INPUT_STREAM(source) || !g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(source))) {
        return Drained::more;
    }
    std::string piece(bodyChunk, '\0');
    GError* rawError = nullptr;
    const gssize count = g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(source), piece.data(),
                                                                  piece.size(), nullptr, &rawError);
    const GErrorPtr error(rawError);
    if (count < 0) {
        return g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK) ? Drained::more : Drained::failed;
    }
    if (count == 0) {
        return Drained::whole;
    }
    piece.resize(static_cast<std::size_t>(count));
    item->body->add(std::move(piece));
    return Drained::more;
}

// Reads the body on, a chunk at a time, while the file worker has room for it: what the source holds
// at once now, the rest on the loop's events. The worker's taking of a piece from a full stream starts
// it again.
void readBody(const InFlightRef& item) {
    if (item->body->closed()) {
        bodiesBeingRead().remove(item);
        return;
    }
    if (item->readingBody || g_cancellable_is_cancelled(item->bodyReading.get())) {
        return;
    }
    if (item->body->full()) {
        return;
    }
    switch (drainAvailable(item)) {
    case Drained::whole:
        item->body->end();
        bodiesBeingRead().remove(item);
        return;
    case Drained::failed:
        item->body->abandon();
        return;
    case Drained::more:
        break;
    }
    if (!item->body->full()) {
        item->readingBody = true;
        GuardedAsyncReady read(
            "A read of an upload's body",
            [item](GObject* source, GAsyncResult* result) { bodyChunkRead(item, source, result); },
            [item] {
                item->readingBody = false;
                abandonBody(item);
            });
        g_input_stream_read_bytes_async(item->bodySource.get(), bodyChunk, G_PRIORITY_DEFAULT,
                                        item->bodyReading.get(), read.callback(), read.release());
    }
}

// The stream that an upload's body is read into, for its host to take it from on the file worker; none
// when the request has no body.
std::shared_ptr<BodyStream> openBody(const InFlightRef& item) {
    GInputStream* source = webkit_uri_scheme_request_get_http_body(item->request.get());
    if (source == nullptr) {
        return nullptr;
    }
    item->bodySource = GObjectRef<GInputStream>::adopt(source);
    item->body = std::make_shared<BodyStream>(mostBodyHeld);
    item->bodyReading = GObjectRef<GCancellable>::adopt(g_cancellable_new());
    bodiesBeingRead().push_back(item);
    item->body->onRoom([weak = std::weak_ptr<InFlight>(item)] {
        mainQueue::post([weak] {
            if (const auto item = weak.lock()) {
                guardedCallback("A read of an upload's body", [&] { readBody(item); }, [&] { abandonBody(item); });
            }
        });
    });
    return item->body;
}

// Everything here is WebKit's side of a request: what is decided about it is decided by the one entry,
// in plain values.
void answer(WebKitURISchemeRequest* request, gpointer) {
    InFlightRef item;
    guardedCallback(
        "The answer of an app scheme request",
        [&] {
            WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
            PageRequest page{schemeRequestOf(request, view), view != nullptr && ContentView::isOnAppOrigin(view),
                             originOf(request), false};
            // The hosts see the URL that the page named, without the guard's mark.
            pageGuard::BodyMark vouch = pageGuard::takeBodyMark(page.request.url);
            page.bodyVouched = vouch.vouch != pageGuard::BodyVouch::none;
            page.bodyEmpty = vouch.vouch == pageGuard::BodyVouch::empty;
            item = std::make_shared<InFlight>(request, view, page.request.url);
            item->mark = std::move(vouch.mark);
            inFlight().push_back(item);
            const InFlightRef asked = item;
            answerPageRequest(
                std::move(page), item->cancellation,
                [asked](SchemeAnswer answer) {
                    guardedCallback(
                        "The finish of an app scheme request", [&] { answered(asked, std::move(answer)); },
                        [&] { answeredUnforeseen(asked); });
                },
                [asked] { return openBody(asked); });
            if (item->body) {
                readBody(item);
            }
        },
        [&] {
            if (item) {
                answeredUnforeseen(item);
            } else {
                finish(request, AppSchemeHandler::unforeseenAnswer(webkit_uri_scheme_request_get_uri(request)));
            }
        });
}

} // namespace

void registerAppScheme(WebKitWebContext* context) {
    if (g_object_get_data(G_OBJECT(context), registeredKey) != nullptr) {
        return;
    }
    g_object_set_data(G_OBJECT(context), registeredKey, GINT_TO_POINTER(1));
    // Before the context's first view, so that its first web process already has the guard.
    pageGuard::install(context);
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
        item->finished = true;
        item->cancellation->cancel();
        // An upload's body is still read to its end: the page began the write, and its host writes it.
        // The view is still there: the request ends now, rather than being left open in it.
        GError* cancelled = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "The window has closed.");
        webkit_uri_scheme_request_finish_error(item->request.get(), cancelled);
        g_error_free(cancelled);
    }
}

void abandonUpload(WebKitWebView* view, const std::string& mark) {
    if (mark.empty()) {
        return;
    }
    const auto& requests = inFlight();
    const auto found = std::find_if(requests.begin(), requests.end(), [&](const InFlightRef& item) {
        return item->viewKey == view && item->mark == mark;
    });
    // None when it has been answered (its body written whole): the view hands the request over before
    // any word of the page that comes after the engine took it, on the same channel.
    if (found == requests.end()) {
        return;
    }
    const InFlightRef item = *found;
    forget(item);
    item->finished = true;
    // Its host's answer, which can only be a failure now, goes nowhere: the page has had its abort.
    item->cancellation->cancel();
    // The write then fails at its next piece and leaves the file as it was, unless it has taken the
    // body's end already: then the body had reached the program whole, and it stands.
    stopReadingBody(item);
    finishAsAborted(item->request.get());
}

bool uploadsBeingRead() {
    return !bodiesBeingRead().empty();
}

} // namespace tavelmoor
