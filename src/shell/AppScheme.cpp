#include "shell/AppScheme.h"

#include "shell/ContentView.h"
#include "shell/GRef.h"
#include "shell/SchemeGate.h"

#include <libsoup/soup.h>

#include <optional>
#include <string>

namespace tavelmoor {

namespace {

constexpr const char* registeredKey = "tavelmoor-app-scheme";

// The whole request body; none when the view sent none. A body that cannot be read counts as none,
// which the hosts that need one answer as a failure.
std::optional<std::string> readBody(WebKitURISchemeRequest* request) {
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (stream == nullptr) {
        return std::nullopt;
    }
    const auto owned = GObjectRef<GInputStream>::adopt(stream);
    std::string body;
    char buffer[64 * 1024];
    for (;;) {
        gsize read = 0;
        GError* rawError = nullptr;
        const gboolean ok = g_input_stream_read_all(owned.get(), buffer, sizeof buffer, &read, nullptr, &rawError);
        const GErrorPtr error(rawError);
        if (!ok) {
            return std::nullopt;
        }
        body.append(buffer, read);
        if (read < sizeof buffer) {
            return body;
        }
    }
}

SchemeRequest schemeRequestOf(WebKitURISchemeRequest* request) {
    SchemeRequest adapted;
    adapted.url = webkit_uri_scheme_request_get_uri(request);
    if (const char* method = webkit_uri_scheme_request_get_http_method(request)) {
        adapted.method = method;
    }
    adapted.body = readBody(request);
    return adapted;
}

// The body's bytes, handed to the view without a copy: the stream owns them until the view has read them.
GObjectRef<GInputStream> streamOf(std::optional<std::string> body) {
    auto* owned = new std::string(body ? std::move(*body) : std::string());
    const auto bytes = GBytesRef::adopt(g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned));
    return GObjectRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
}

GObjectRef<WebKitURISchemeResponse> responseOf(SchemeAnswer answer) {
    const auto length = static_cast<gint64>(answer.body ? answer.body->size() : 0);
    const auto stream = streamOf(std::move(answer.body));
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

void answer(WebKitURISchemeRequest* request, gpointer) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const bool fromAppPage = view != nullptr && ContentView::isOnAppOrigin(view);
    const auto response = responseOf(answerSchemeRequest(schemeRequestOf(request), fromAppPage));
    webkit_uri_scheme_request_finish_with_response(request, response.get());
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

} // namespace tavelmoor
