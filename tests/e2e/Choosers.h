#pragma once

// The dialogs that picking and sharing a file put on screen, found and answered as a person would.

#include "WindowFixture.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>

namespace tavelmoor::testing {

// The first visible toplevel window that `is` accepts, or null.
inline GtkWindow* shownToplevel(const std::function<bool(GtkWidget*)>& is) {
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        const auto window = GObjectRef<GtkWidget>::adopt(GTK_WIDGET(g_list_model_get_item(toplevels, i)));
        if (is(window.get()) && gtk_widget_get_visible(window.get())) {
            return GTK_WINDOW(window.get());
        }
    }
    return nullptr;
}

// The file chooser of a pick, or null.
inline GtkWidget* shownFileChooser() {
    return GTK_WIDGET(shownToplevel([](GtkWidget* window) { return GTK_IS_FILE_CHOOSER_DIALOG(window); }));
}

// The application chooser of "share", or null.
inline GtkWindow* shownAppChooser() {
    return shownToplevel([](GtkWidget* window) { return GTK_IS_APP_CHOOSER_DIALOG(window); });
}

// Chooses `file` in the file chooser and accepts it.
inline void chooseAndAccept(GtkWidget* chooser, const std::filesystem::path& file) {
    const auto chosen = GObjectRef<GFile>::adopt(g_file_new_for_path(file.c_str()));
    gtk_file_chooser_set_file(GTK_FILE_CHOOSER(chooser), chosen.get(), nullptr);
    // The chooser reads the file's folder first, which on a busy machine under the sanitizers takes long.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto selected = GObjectRef<GFile>::adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(chooser)));
            return selected && g_file_equal(selected.get(), chosen.get());
        },
        120s));
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
}

} // namespace tavelmoor::testing
