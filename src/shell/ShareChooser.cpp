#include "shell/ShareChooser.h"

#include "platform/CallbackBox.h"
#include "platform/Failure.h"
#include "platform/GRef.h"
#include "platform/Sharing.h"

#include <gtk/gtk.h>

namespace tavelmoor {

namespace {

GtkWindow* activeWindow() {
    GApplication* application = g_application_get_default();
    if (application == nullptr || !GTK_IS_APPLICATION(application)) {
        return nullptr;
    }
    return gtk_application_get_active_window(GTK_APPLICATION(application));
}

// The type by which the chooser lists applications: the file's own when it can be read, else the one
// that its name suggests, so a file that is not there yet is still offered.
std::string contentTypeOf(GFile* file, const std::string& path) {
    g_autoptr(GFileInfo) info =
        g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    if (info != nullptr && g_file_info_get_content_type(info) != nullptr) {
        return g_file_info_get_content_type(info);
    }
    g_autofree gchar* guessed = g_content_type_guess(path.c_str(), nullptr, 0, nullptr);
    return guessed;
}

void chooserResponded(GtkDialog* dialog, int response, GFile* file) {
    if (response == GTK_RESPONSE_OK) {
        g_autoptr(GAppInfo) application = gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(dialog));
        if (application != nullptr) {
            GList files{file, nullptr, nullptr};
            g_autoptr(GdkAppLaunchContext) launch =
                gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(dialog)));
            // Whether the application started is the user's to see; nobody waits for it.
            g_app_info_launch(application, &files, G_APP_LAUNCH_CONTEXT(launch), nullptr);
        }
    }
    gtk_window_destroy(GTK_WINDOW(dialog));
}

} // namespace

void showShareChooser(const std::string& path) {
    GtkWindow* window = activeWindow();
    if (window == nullptr) {
        throw Failure(sharing::noWindowText);
    }
    const auto file = GObjectRef<GFile>::adopt(g_file_new_for_path(path.c_str()));
    const std::string contentType = contentTypeOf(file.get(), path);
    // The chooser belongs to GTK's list of windows until it is answered or its window closes.
    GtkWidget* chooser =
        gtk_app_chooser_dialog_new_for_content_type(window, GTK_DIALOG_DESTROY_WITH_PARENT, contentType.c_str());
    g_autofree gchar* name = g_file_get_basename(file.get());
    g_autofree gchar* heading = g_markup_printf_escaped("Share “%s” with", name);
    gtk_app_chooser_dialog_set_heading(GTK_APP_CHOOSER_DIALOG(chooser), heading);
    // The file goes with the signal handler and is released with it. A response that fails still
    // closes the chooser.
    connectGuarded<void(GtkDialog*, int)>(
        chooser, "response", "The share chooser's response",
        [file](GtkDialog* dialog, int response) { chooserResponded(dialog, response, file.get()); },
        [](GtkDialog* dialog, int) { gtk_window_destroy(GTK_WINDOW(dialog)); });
    gtk_window_present(GTK_WINDOW(chooser));
}

} // namespace tavelmoor
