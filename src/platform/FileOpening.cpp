#include "platform/FileOpening.h"

#include <gio/gio.h>

namespace tavelmoor::launching {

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
