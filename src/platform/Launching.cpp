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

bool openFile(const std::string& path) {
    g_autofree gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri == nullptr) {
        return false;
    }
    // Synchronous: it finds the file's type and its default application, then starts that
    // application without waiting for it.
    return g_app_info_launch_default_for_uri(uri, nullptr, nullptr) != FALSE;
}

} // namespace tavelmoor::launching
