#include "platform/HttpReader.h"

#include "platform/Failure.h"

#include <libsoup/soup.h>

#include <memory>
#include <string_view>

namespace tavelmoor {

namespace {

struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

struct GBytesDeleter {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};

struct GUriDeleter {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};

struct GErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};

} // namespace

std::string readHttpUrl(const std::string& url) {
    // libsoup takes any absolute URI; only the two web schemes are ours to read.
    // g_uri_peek_scheme gives an interned, lowercased string that is not ours to free.
    const char* scheme = g_uri_peek_scheme(url.c_str());
    if (scheme == nullptr || (std::string_view(scheme) != "http" && std::string_view(scheme) != "https")) {
        throw Failure("Not an http or https URL: " + url);
    }
    // libsoup takes an http URL without a host ("http:///x") for a caller's mistake and complains
    // through an assertion; the URL is the page's, so it is refused here first.
    GUri* rawUri = g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
    const std::unique_ptr<GUri, GUriDeleter> uri(rawUri);
    if (!uri || g_uri_get_host(uri.get()) == nullptr || *g_uri_get_host(uri.get()) == '\0') {
        throw Failure("Not a URL that can be read: " + url);
    }
    GObjectPtr<SoupMessage> message(soup_message_new_from_uri(SOUP_METHOD_GET, uri.get()));
    if (!message) {
        throw Failure("Not a URL that can be read: " + url);
    }
    // A session per read: the scheme server keeps nothing between requests.
    GObjectPtr<SoupSession> session(soup_session_new());
    GError* rawError = nullptr;
    std::unique_ptr<GBytes, GBytesDeleter> body(
        soup_session_send_and_read(session.get(), message.get(), nullptr, &rawError));
    const std::unique_ptr<GError, GErrorDeleter> error(rawError);
    if (!body) {
        throw Failure("Cannot read " + url + ": " + (error ? error->message : "unknown error"));
    }
    const guint status = soup_message_get_status(message.get());
    if (!SOUP_STATUS_IS_SUCCESSFUL(status)) {
        throw Failure("Cannot read " + url + ": the server answered " + std::to_string(status));
    }
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(body.get(), &size));
    return std::string(data == nullptr ? "" : data, size);
}

} // namespace tavelmoor
