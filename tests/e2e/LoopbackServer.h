#pragma once

// Puts a test's http server on a free port of 127.0.0.1, the only address the tests send to.

#include "platform/GRef.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <string>

namespace tavelmoor::testing {

// Starts `server` listening and gives its address, "http://127.0.0.1:<port>/" (empty when it could not).
inline std::string listenOnLoopback(SoupServer* server) {
    GError* error = nullptr;
    soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
    const GErrorPtr failed(error);
    EXPECT_FALSE(failed) << (failed ? failed->message : "");
    std::string url;
    GSList* uris = soup_server_get_uris(server);
    if (uris != nullptr) {
        const GCharPtr text{g_uri_to_string(static_cast<GUri*>(uris->data))};
        url = text.get();
    }
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    return url;
}

} // namespace tavelmoor::testing
