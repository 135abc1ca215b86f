#pragma once

// An ordinary "http" server on 127.0.0.1 that keeps what each request to a path brought (its method,
// content type and body bytes) and answers any origin: the engine's own behaviour, which the app's
// hosts are compared with. A GET answers the last body stored at its path, as a data host would.

#include "LoopbackServer.h"
#include "platform/GRef.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <map>
#include <string>

namespace tavelmoor::testing {

class RecordingSite {
public:
    struct Received {
        std::string method;
        std::string contentType;
        std::string bytes;
    };

    RecordingSite() : server_(GObjectRef<SoupServer>::adopt(soup_server_new(nullptr, nullptr))) {
        soup_server_add_handler(server_.get(), nullptr, serve, this, nullptr);
        url_ = listenOnLoopback(server_.get());
    }

    // "http://127.0.0.1:<port>/"
    const std::string& url() const { return url_; }
    // What the last request that brought a body to `path` ("/name") brought; none when none came.
    const Received* received(const std::string& path) const {
        const auto found = received_.find(path);
        return found == received_.end() ? nullptr : &found->second;
    }

private:
    static void serve(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
        auto& site = *static_cast<RecordingSite*>(data);
        SoupMessageHeaders* answer = soup_server_message_get_response_headers(message);
        soup_message_headers_replace(answer, "Access-Control-Allow-Origin", "*");
        soup_message_headers_replace(answer, "Cache-Control", "no-store");
        const std::string method = soup_server_message_get_method(message);
        if (method == "OPTIONS") {
            soup_message_headers_replace(answer, "Access-Control-Allow-Methods", "GET, POST, PUT");
            soup_message_headers_replace(answer, "Access-Control-Allow-Headers", "*");
            soup_server_message_set_status(message, 204, nullptr);
            return;
        }
        if (method == "GET") {
            const Received* stored = site.received(path);
            soup_server_message_set_status(message, stored != nullptr ? 200 : 404, nullptr);
            if (stored != nullptr) {
                soup_server_message_set_response(message, "application/octet-stream", SOUP_MEMORY_COPY,
                                                 stored->bytes.data(), stored->bytes.size());
            }
            return;
        }
        SoupMessageBody* body = soup_server_message_get_request_body(message);
        const auto whole = GBytesRef::adopt(soup_message_body_flatten(body));
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_bytes_get_data(whole.get(), &size));
        const char* type = soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Content-Type");
        site.received_[path] = Received{method, type != nullptr ? type : "", std::string(bytes == nullptr ? "" : bytes, size)};
        soup_server_message_set_status(message, 200, nullptr);
    }

    GObjectRef<SoupServer> server_;
    std::string url_;
    std::map<std::string, Received> received_;
};

} // namespace tavelmoor::testing
