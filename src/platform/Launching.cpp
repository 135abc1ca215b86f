#include "platform/Launching.h"

#include "platform/CallbackBox.h"
#include "platform/GRef.h"

#include <gio/gio.h>

namespace tavelmoor::launching {

void openUri(const std::string& uri, std::function<void(bool launched)> completion) {
    // The completion is the one thing here that can throw, and it has had its answer by then.
    GuardedAsyncReady ready(
        "The launch of a URI",
        [completion = std::move(completion)](GObject*, GAsyncResult* result) {
            GError* error = nullptr;
            const bool ok = g_app_info_launch_default_for_uri_finish(result, &error) != FALSE;
            const GErrorPtr failed(error);
            if (completion) {
                completion(ok);
            }
        },
        [] {});
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, ready.callback(), ready.release());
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
