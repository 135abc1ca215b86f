#include "platform/Launching.h"

#include <gio/gio.h>

#include <memory>

namespace tavelmoor::launching {

namespace {

using Completion = std::function<void(bool)>;

void launched(GObject*, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<Completion> completion(static_cast<Completion*>(data));
    GError* error = nullptr;
    const bool ok = g_app_info_launch_default_for_uri_finish(result, &error) != FALSE;
    if (error != nullptr) {
        g_error_free(error);
    }
    if (*completion) {
        (*completion)(ok);
    }
}

} // namespace

void openUri(const std::string& uri, std::function<void(bool launched)> completion) {
    auto pending = std::make_unique<Completion>(std::move(completion));
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, launched, pending.release());
}

} // namespace tavelmoor::launching
